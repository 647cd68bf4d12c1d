// The photomend editor. An optional argument names a photo to open at start.
#include <QApplication>

#include "app/shell/app_delegate.h"
#include "app/shell/view_controller.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("photomend"));
    QApplication::setApplicationName(QStringLiteral("photomend"));
    const QStringList args = QApplication::arguments();
    pm::AppDelegate delegate;
    auto editor = delegate.didFinishLaunching(app, args.size() > 1 ? args.at(1) : QString());
    return app.exec();
}
