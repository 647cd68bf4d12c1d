// The photomend editor. Arguments name photos to open at start (the first is opened); --verbose
// also writes the diagnostic lines to stderr (they always go to the log file in the data folder).
#include <QApplication>
#include <cstdio>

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
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    QApplication::setApplicationVersion(QStringLiteral(PHOTOMEND_VERSION));
    const QStringList args = QApplication::arguments();
    pm::routeLogToFile(pm::logToStderrRequested(args));
    const pm::EditorCommandLine line = pm::parseEditorCommandLine(args.mid(1));
    pm::AppDelegate delegate;
    delegate.didFinishLaunching(app, line.photos.value(0), line.photos.mid(1));
    return app.exec();
}
