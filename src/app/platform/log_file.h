#pragma once
// Where the editor's diagnostic lines go: a log file in its data folder, so a terminal stays
// quiet, and stderr as well when asked for (--verbose or PHOTOMEND_LOG=stderr).
//
// In the file each line starts with the local time it was written. The lines a repair writes
// for every step of its fill (thousands in a session) go to the file only when asked for, and
// the file is rotated once it passes a few megabytes: the full one becomes "photomend.log.1".
#include <QString>
#include <string>

namespace pm {

struct LogFileOptions {
    bool alsoStderr = false;     // every line on stderr too, without the time
    bool fillSteps = false;      // the fill's per-step lines in the file as well
    qint64 rotateBytes = 4 << 20;
};

// The file the lines are appended to: "photomend.log" in the data folder.
QString logFilePath();
// Sends every later logLine to the file at `path` (and stderr as asked). A log file that
// cannot be opened leaves stderr as the only destination; returns whether the file is used.
bool routeLogToFile(const QString& path, const LogFileOptions& options);

// Whether a line is one the fill writes for each of its steps.
bool isFillStepLine(const std::string& line);

// Whether the command line or the environment asks for the lines on stderr.
bool logToStderrRequested(const QStringList& arguments);

}  // namespace pm
