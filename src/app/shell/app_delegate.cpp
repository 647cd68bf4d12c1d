/*
 * Picks the first window at launch and keeps both windows. The editor is held as a unique_ptr made
 * on first need; the tutorial is held through a QPointer, which turns null once deleteLater has
 * removed it. The tutorial's showEditor callback replaces it with the editor at the tutorial's
 * place.
 */
#include "app/shell/app_delegate.h"

#include <QApplication>

#include "app/platform/services.h"
#include "app/shell/tutorial_view_controller.h"
#include "app/shell/view_controller.h"

namespace pm {

AppDelegate::AppDelegate() = default;

// tutorial_.data() is null once the tutorial has been deleted, and deleting null does nothing.
AppDelegate::~AppDelegate() { delete tutorial_.data(); }

TutorialViewController* AppDelegate::tutorial() const { return tutorial_.data(); }

bool AppDelegate::didFinishLaunching(QApplication& app, const QString& photoPath, const QStringList& notOpened) {
    initAppResources();
    applyTheme(app);
    if (!photoPath.isEmpty() || Preferences::boolForKey(QStringLiteral("tutDone"))) {
        showEditor(photoPath, notOpened);
        return true;
    }
    tutorial_ = new TutorialViewController;
    const QSize remembered = Preferences::valueForKey(QStringLiteral("windowSize")).toSize();
    // An invalid remembered size, such as one never stored, falls back to 1280 by 800.
    tutorial_->resize(remembered.isValid() ? remembered : QSize(1280, 800));
    tutorial_->showEditor = [this] {
        // The editor takes the tutorial's place; it is shown first so the application never
        // runs without a window.
        const QPoint at = tutorial_ ? tutorial_->pos() : QPoint();
        showEditor({});
        if (!tutorial_) return;
        // The editor takes the tutorial's last position. The tutorial is hidden right away, while
        // the object itself is freed later through deleteLater.
        editor_->move(at);
        tutorial_->hide();
        tutorial_->deleteLater();
    };
    tutorial_->show();
    return true;
}

void AppDelegate::showEditor(const QString& photoPath, const QStringList& notOpened) {
    if (!editor_) editor_ = std::make_unique<ViewController>();
    editor_->show();
    editor_->raise();
    editor_->activateWindow();
    if (!photoPath.isEmpty()) editor_->openPhotoAtStart(photoPath, notOpened);
}

}  // namespace pm
