/*
 * Routes log lines into a size-capped file. routeLogToFile opens a RotatingFile and installs a log
 * sink that holds it by shared pointer. The sink writes each line to stderr when asked, and to the
 * file unless it is a fill-step line that was not requested. The file keeps a running byte count
 * and, once it reaches the limit, moves itself to the ".1" name and starts afresh.
 */
#include "app/platform/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "engine/core/log.h"
#include "app/platform/services.h"

namespace pm {
namespace {

// The open log file and its size; rotation swaps the file under the log's own lock.
class RotatingFile {
public:
    RotatingFile(QString path, qint64 limit) : path_(std::move(path)), limit_(limit) {}
    ~RotatingFile() { closeFile(); }

    bool open() {
        file_ = std::fopen(QFile::encodeName(path_).constData(), "a");
        // The file is opened for appending, so an existing file's size seeds the count and
        // rotation still comes at the same total.
        size_ = file_ ? QFileInfo(path_).size() : 0;
        return file_ != nullptr;
    }

    void write(const std::string& line) {
        if (!file_) return;
        const QByteArray stamp =
            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
        std::fwrite(stamp.constData(), 1, size_t(stamp.size()), file_);
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
        // Counts the stamp, the line and its newline; with the default 4 MiB limit, the line that
        // brings the total to 4,194,304 bytes or more is written first, and then the file is
        // rotated.
        size_ += stamp.size() + qint64(line.size()) + 1;
        if (size_ >= limit_) rotate();
    }

private:
    void rotate() {
        closeFile();
        const QString previous = path_ + QStringLiteral(".1");
        // Any older ".1" file is removed first, so only one previous log is kept.
        QFile::remove(previous);
        QFile::rename(path_, previous);
        open();
    }
    void closeFile() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }

    QString path_;
    qint64 limit_;
    FILE* file_ = nullptr;
    qint64 size_ = 0;
};

}  // namespace

QString logFilePath() { return documentsPath(QStringLiteral("photomend.log")); }

bool isFillStepLine(const std::string& line) {
    // The fill's loop and the search it runs for every patch.
    static const char* const prefixes[] = {"Patch to copy extract", "Starting matching at i=", "result ",
                                           "At 0 max is", "At final 0 max is", "bigger range."};
    for (const char* p : prefixes)
        if (line.rfind(p, 0) == 0) return true;
    return line.size() > 4 && line.rfind("# ", 0) == 0 && line.find(" While in ") != std::string::npos;
}

bool routeLogToFile(const QString& path, const LogFileOptions& options) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_shared<RotatingFile>(path, options.rotateBytes);
    if (!file->open()) return false;
    setLogSink([file, options](const std::string& line) {
        if (options.alsoStderr) std::fprintf(stderr, "%s\n", line.c_str());
        if (options.fillSteps || !isFillStepLine(line)) file->write(line);
    });
    return true;
}

bool logToStderrRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--verbose")) || qgetenv("PHOTOMEND_LOG") == "stderr";
}

}  // namespace pm
