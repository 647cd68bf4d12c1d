#include "app/shell/history_controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>

#include "engine/core/log.h"
#include "app/platform/icons.h"
#include "app/platform/image_view.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

constexpr int kNarrowWindow = 760;

// Redo stands beside Undo and comes and goes with it: wherever Undo is put aside (a mask being
// edited, a patch floating) so is Redo. On a narrow window it shows its icon alone.
class RedoFollowsUndo : public QObject {
public:
    RedoFollowsUndo(ViewController& vc) : QObject(&vc), window_(&vc), undo_(vc.undoBtn), redo_(vc.redoBtn) {
        vc.undoBtn->installEventFilter(this);
        vc.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The buttons go before this filter when the window closes.
        if (!undo_ || !redo_) return false;
        if (watched == undo_ && event->type() == QEvent::ShowToParent) redo_->show();
        if (watched == undo_ && event->type() == QEvent::HideToParent) redo_->hide();
        auto* redo = qobject_cast<QToolButton*>(redo_.data());
        if (watched == window_ && event->type() == QEvent::Resize && redo)
            redo->setToolButtonStyle(window_->width() >= kNarrowWindow ? Qt::ToolButtonTextBesideIcon
                                                                       : Qt::ToolButtonIconOnly);
        return false;
    }

private:
    QWidget* window_;
    // Plain widgets: while the window is taken down the buttons reach this filter no longer
    // being buttons.
    QPointer<QWidget> undo_;
    QPointer<QWidget> redo_;
};

QToolButton* makeRedoButton(ViewController& vc) {
    auto* b = new QToolButton(vc.topBar);
    b->setObjectName("redoBtn");
    b->setIcon(glyphIcon(QStringLiteral("↷"), 20));
    b->setIconSize(vc.undoBtn->iconSize());
    b->setText(QStringLiteral("Redo"));
    b->setAccessibleName(QStringLiteral("Redo"));
    b->setToolTip(QStringLiteral("Redo the last undone result (Ctrl+Shift+Z)"));
    b->setToolButtonStyle(vc.undoBtn->toolButtonStyle());
    b->setFocusPolicy(vc.undoBtn->focusPolicy());
    b->setCursor(vc.undoBtn->cursor());
    setEnabledWithOpacity(b, false);
    if (auto* bar = qobject_cast<QHBoxLayout*>(vc.topBar->layout())) bar->insertWidget(bar->indexOf(vc.undoBtn) + 1, b);
    b->setVisible(!vc.undoBtn->isHidden());
    return b;
}

}  // namespace

void buildHistoryControls(ViewController& vc) {
    vc.redoBtn = makeRedoButton(vc);
    QObject::connect(vc.redoBtn, &QToolButton::clicked, &vc, &ViewController::redoPress);
    new RedoFollowsUndo(vc);
    new CompareHold(vc);
}

void redoIfOffered(ViewController& vc) {
    if (vc.redoBtn->isEnabled() && vc.redoBtn->isVisible()) vc.redoPress();
}

CompareHold* compareHold(ViewController& vc) {
    return vc.findChild<CompareHold*>(QString(), Qt::FindDirectChildrenOnly);
}

CompareHold::CompareHold(ViewController& vc) : QObject(&vc), vc_(vc) {
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPressMs);
    connect(longPress_, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        begin(OriginalButton);
    });
    keyReleased_ = new QTimer(this);
    keyReleased_->setSingleShot(true);
    keyReleased_->setInterval(kRepeatGapMs);
    connect(keyReleased_, &QTimer::timeout, this, [this] { end(Key); });
    photo_ = vc.scrollV->viewport();
    original_ = vc.setInitialBtn;
    content_ = vc.tmpV;
    qApp->installEventFilter(this);
    photo_->installEventFilter(this);
    original_->installEventFilter(this);
    content_->installEventFilter(this);
}

void CompareHold::begin(Source source) {
    const Picture& loaded = vc_.state().loadedImage;
    if (loaded.isNull()) return;
    const bool first = held_ == 0;
    held_ |= source;
    if (!first) return;
    // A view of its own over the zoomed content, so the views beneath keep exactly what they
    // showed (an overlay, a preview, a floating patch) and come back untouched.
    if (!look_) {
        look_ = new ImageView(vc_.tmpV);
        look_->setObjectName("compareLook");
        look_->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption_ = new QLabel(QStringLiteral("Original"), vc_.photoArea);
        caption_->setObjectName("compareCaption");
        caption_->setStyleSheet(QStringLiteral("#compareCaption { background: rgba(0, 0, 0, 160); color: white; "
                                               "padding: 4px 10px; border-radius: 4px; }"));
        caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
        caption_->adjustSize();
        caption_->move(12, 12);
    }
    look_->setPicture(loaded);
    place();
    look_->show();
    look_->raise();
    caption_->show();
    caption_->raise();
    logLine("showing the photo as loaded");
}

void CompareHold::end(Source source) {
    if (!(held_ & source)) return;
    held_ &= ~source;
    if (held_ != 0 || !look_) return;
    look_->hide();
    look_->clear();
    if (caption_) caption_->hide();
}

void CompareHold::place() {
    if (look_ && content_) look_->setGeometry(content_->rect());
}

bool CompareHold::eventFilter(QObject* watched, QEvent* event) {
    // The application's events pass here too while the editor screen is being taken down, its
    // widgets going before this filter does.
    if (!photo_ || !original_ || !content_) return false;
    if (watched == content_) {
        if (event->type() == QEvent::Resize) place();
        return false;
    }
    if (watched == photo_) return middleButtonEvent(event);
    if (watched == original_) return originalButtonEvent(event);
    if (event->type() == QEvent::ApplicationStateChange || (watched == &vc_ && event->type() == QEvent::WindowDeactivate)) {
        // A key or button let go in another window never reaches us.
        keyReleased_->stop();
        for (Source s : {Key, MiddleButton, OriginalButton}) end(s);
        return false;
    }
    return keyEvent(event);
}

// Backslash held, with the editor window in front. The key's auto-repeat sends presses and
// releases while it is held; only the first press and the real release count, and a release is
// real once no press has followed it for a moment.
bool CompareHold::keyEvent(QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Backslash || key->modifiers() != Qt::NoModifier) return false;
    if (event->type() == QEvent::KeyPress) {
        if (!vc_.isActiveWindow() || QApplication::activeModalWidget()) return false;
        keyReleased_->stop();
        if (!key->isAutoRepeat()) begin(Key);
        return true;
    }
    if (!(held_ & Key)) return false;
    if (!key->isAutoRepeat()) keyReleased_->start();
    return true;
}

bool CompareHold::middleButtonEvent(QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease &&
        event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::MiddleButton) return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        end(MiddleButton);
    } else {
        begin(MiddleButton);
    }
    return true;
}

// A press on Original that lasts is a look; letting go then is not a click, so the working
// image stays as it is. A short press clicks as it always did.
bool CompareHold::originalButtonEvent(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        longPressed_ = false;
        longPress_->start();
        return false;
    }
    if (event->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    longPress_->stop();
    if (!longPressed_) return false;
    longPressed_ = false;
    end(OriginalButton);
    if (auto* button = qobject_cast<QAbstractButton*>(original_.data())) button->setDown(false);
    return true;
}

}  // namespace pm
