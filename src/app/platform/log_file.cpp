#include "app/platform/log_file.h"

#include <QDir>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "engine/core/log.h"
#include "app/platform/services.h"

namespace pm {

QString logFilePath() { return documentsPath(QStringLiteral("photomend.log")); }

void routeLogToFile(bool alsoStderr) {
    QDir().mkpath(documentsFolder());
    std::shared_ptr<FILE> file(std::fopen(QFile::encodeName(logFilePath()).constData(), "a"),
                               [](FILE* f) { if (f) std::fclose(f); });
    if (!file) return;
    setLogSink([file, alsoStderr](const std::string& line) {
        std::fprintf(file.get(), "%s\n", line.c_str());
        std::fflush(file.get());
        if (alsoStderr) std::fprintf(stderr, "%s\n", line.c_str());
    });
}

bool logToStderrRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--verbose")) || qgetenv("PHOTOMEND_LOG") == "stderr";
}

}  // namespace pm
