// What the editor reads at start-up from files a crash, a full disk or another program may
// have damaged: "lastSaved.jpg" from the documents folder and the preference file. The input's
// first byte chooses which one the rest of it becomes.
#include <QCoreApplication>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "engine/core/codec.h"

namespace {

const QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

void writeFile(const QString& path, const uint8_t* data, size_t size) {
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool preferences = data[0] & 1;
    ++data;
    --size;
    if (!preferences) {
        const QString path = scratch().filePath("lastSaved.jpg");
        writeFile(path, data, size);
        std::string error;
        const auto picture = pm::readPicture(path.toStdString(), &error, 4'000'000);
        if (!picture && error.empty()) std::abort();
        return 0;
    }
    const QString path = scratch().filePath("prefs.ini");
    writeFile(path, data, size);
    QSettings settings(path, QSettings::IniFormat);
    // The keys and conversions the editor uses while it starts.
    for (const char* key : {"firstOpen", "firstOpenManual", "firstOpenAuto", "firstOpenEraser", "HadAlreadyRun"}) {
        (void)settings.value(key, false).toBool();
    }
    (void)settings.value("rateds", 0).toInt();
    (void)settings.value("windowSize").toSize();
    (void)settings.value("photoLibraryFolder").toString();
    for (const QString& key : settings.allKeys()) (void)settings.value(key).toString();
    return 0;
}
