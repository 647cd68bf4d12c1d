// The photomend editor. An optional argument names a photo to open at start.
#include <QApplication>

#include "app/shell/app_delegate.h"

int main(int argc, char** argv) {
    // Qt Multimedia's FFmpeg backend plays the tutorial's clips without GStreamer plugins.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    const QStringList args = QApplication::arguments();
    pm::AppDelegate delegate;
    delegate.didFinishLaunching(app, args.size() > 1 ? args.at(1) : QString());
    return app.exec();
}
