// The photomend editor. An optional argument names a photo to open at start; --verbose also
// writes the diagnostic lines to stderr (they always go to the log file in the data folder).
#include <QApplication>

#include "app/platform/log_file.h"
#include "app/shell/app_delegate.h"
#include "app/shell/view_controller.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    const QStringList args = QApplication::arguments();
    pm::routeLogToFile(pm::logToStderrRequested(args));
    QString photo;
    for (const QString& arg : args.mid(1))
        if (!arg.startsWith(QStringLiteral("--"))) photo = arg;
    pm::AppDelegate delegate;
    auto editor = delegate.didFinishLaunching(app, photo);
    return app.exec();
}
