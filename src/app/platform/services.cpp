/*
 * Gathers the app's process-wide services behind function-local statics: a QSettings store created
 * on first use that can be pointed at an INI file, the data folder, the bundled strings table,
 * physical memory with an override, a counter of review requests and one-time Qt resource
 * registration. Each preference write is synced at once.
 */
#include "app/platform/services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

#include "engine/core/codec.h"
#include "engine/core/log.h"
#include "engine/core/system_info.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so the call is wrapped in a global function.
static void registerResources() { Q_INIT_RESOURCE(photomend); }

namespace pm {
namespace {

std::unique_ptr<QSettings>& settingsSlot() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

QString& documentsOverride() {
    static QString path;
    return path;
}

std::optional<unsigned long long>& memoryOverride() {
    static std::optional<unsigned long long> bytes;
    return bytes;
}

int gReviewRequests = 0;

}  // namespace

QSettings& Preferences::store() {
    auto& s = settingsSlot();
    // Created on first use in native format under the user scope; a later useFile call replaces
    // this store outright.
    if (!s) s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("photomend"), QStringLiteral("photomend"));
    return *s;
}

void Preferences::useFile(const QString& iniPath) {
    settingsSlot() = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}

bool Preferences::boolForKey(const QString& key) { return store().value(key, false).toBool(); }
int Preferences::integerForKey(const QString& key) { return store().value(key, 0).toInt(); }
QVariant Preferences::valueForKey(const QString& key) { return store().value(key); }

void Preferences::setBool(const QString& key, bool value) {
    store().setValue(key, value);
    synchronize();
}

void Preferences::setInteger(const QString& key, int value) {
    store().setValue(key, value);
    synchronize();
}

void Preferences::setValue(const QString& key, const QVariant& value) {
    store().setValue(key, value);
    synchronize();
}

// QSettings replaces its file through a synced temporary file; syncing the folder afterwards
// makes the new file's name as durable as its contents.
void Preferences::synchronize() {
    QSettings& settings = store();
    settings.sync();
    if (settings.status() == QSettings::NoError) {
        syncFolder(QFile::encodeName(QFileInfo(settings.fileName()).absolutePath()).toStdString());
    }
}

QString documentsFolder() {
    QString path = documentsOverride();
    if (path.isEmpty()) path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The folder is created on every call, so callers can write into it directly.
    QDir().mkpath(path);
    return path;
}

void setDocumentsFolder(const QString& path) { documentsOverride() = path; }

QString documentsPath(const QString& fileName) { return QDir(documentsFolder()).filePath(fileName); }

QString localizedString(const QString& key) {
    // Loaded once, on the first lookup; a missing or unparsable table yields an empty object, and
    // every key then returns empty text.
    static const QJsonObject table = [] {
        initAppResources();
        QFile file(QStringLiteral(":/strings.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            logLine("strings table missing");
            return QJsonObject();
        }
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return table.value(key).toString();
}

unsigned long long physicalMemory() {
    // An override, when set, replaces the machine's own value.
    return memoryOverride() ? *memoryOverride() : physicalMemoryBytes();
}

void setPhysicalMemoryOverride(std::optional<unsigned long long> bytes) { memoryOverride() = bytes; }

// Requests are only counted; reviewRequestCount reads the count and resetReviewRequests clears it.
void requestReview() { ++gReviewRequests; }
int reviewRequestCount() { return gReviewRequests; }
void resetReviewRequests() { gReviewRequests = 0; }

void initAppResources() {
    // Registers the resources once per process; localizedString calls this before it opens its
    // table.
    static bool done = false;
    if (!done) {
        registerResources();
        done = true;
    }
}

}  // namespace pm
