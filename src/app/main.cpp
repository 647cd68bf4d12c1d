// The photomend editor. An optional argument names a photo to open at start; --verbose also
// writes the diagnostic lines to stderr and keeps the fill's per-step lines in the log file in
// the data folder, where every other line always goes.
#include <QApplication>

#include "app/platform/log_file.h"
#include "app/shell/app_delegate.h"

int main(int argc, char** argv) {
    // Qt Multimedia's FFmpeg backend plays the tutorial's clips without GStreamer plugins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    const QStringList args = QApplication::arguments();
    // --verbose also keeps the fill's per-step lines, which are thousands in a session.
    const bool verbose = pm::logToStderrRequested(args);
    pm::routeLogToFile(pm::logFilePath(), {verbose, verbose});
    QString photo;
    for (const QString& arg : args.mid(1))
        if (!arg.startsWith(QStringLiteral("--"))) photo = arg;
    pm::AppDelegate delegate;
    delegate.didFinishLaunching(app, photo);
    return app.exec();
}
