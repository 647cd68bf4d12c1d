#include "app/shell/app_delegate.h"

#include <QApplication>

#include "app/platform/services.h"
#include "app/shell/view_controller.h"

namespace pm {

std::unique_ptr<ViewController> AppDelegate::didFinishLaunching(QApplication& app, const QString& photoPath) {
    initAppResources();
    applyTheme(app);
    auto vc = std::make_unique<ViewController>();
    vc->show();
    if (!photoPath.isEmpty()) vc->openPhotoAtStart(photoPath);
    return vc;
}

}  // namespace pm
