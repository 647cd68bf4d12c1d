// The photomend editor. Arguments name photos to open at start (the first is opened); --verbose
// also writes the diagnostic lines to stderr and keeps the fill's per-step lines in the log file
// in the data folder, where every other line always goes.
#include <QApplication>
#include <cstdio>

#include "engine/filters/sharpen_denoise.h"
#include "app/platform/log_file.h"
#include "app/shell/app_delegate.h"
#include "app/shell/command_line.h"

int main(int argc, char** argv) {
    if (pm::asksForHelpOrVersion(argc, argv)) {
        QStringList args;
        for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
        const pm::EditorCommandLine line = pm::parseEditorCommandLine(args);
        const QString text = line.help ? pm::editorHelpText() : QStringLiteral("photomend " PHOTOMEND_VERSION "\n");
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    // Qt Multimedia's FFmpeg backend plays the tutorial's clips without GStreamer plugins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    pm::prepareDenoise();
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    QApplication::setApplicationVersion(QStringLiteral(PHOTOMEND_VERSION));
    const QStringList args = QApplication::arguments();
    // --verbose also keeps the fill's per-step lines, which are thousands in a session.
    const bool verbose = pm::logToStderrRequested(args);
    pm::routeLogToFile(pm::logFilePath(), {verbose, verbose});
    const pm::EditorCommandLine line = pm::parseEditorCommandLine(args.mid(1));
    pm::AppDelegate delegate;
    delegate.didFinishLaunching(app, line.photos.value(0), line.photos.mid(1));
    return app.exec();
}
