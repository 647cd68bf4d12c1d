#pragma once
// Where the editor's diagnostic lines go: a log file in its data folder, so a terminal stays
// quiet, and stderr as well when asked for (--verbose or PHOTOMEND_LOG=stderr).
#include <QString>

namespace pm {

// The file the lines are appended to: "photomend.log" in the data folder.
QString logFilePath();
// Sends every later logLine to the log file, and to stderr too when `alsoStderr`. A log file
// that cannot be opened leaves stderr as the only destination.
void routeLogToFile(bool alsoStderr);

// Whether the command line or the environment asks for the lines on stderr.
bool logToStderrRequested(const QStringList& arguments);

}  // namespace pm
