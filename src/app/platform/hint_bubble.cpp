#include "app/platform/hint_bubble.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pm {
namespace {
int gLifetimeMs = 20000;
QPointer<HintBubble> gCurrent;

bool isModifierOnly(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Control: case Qt::Key_Shift: case Qt::Key_Alt: case Qt::Key_Meta: return true;
        default: return false;
    }
}
}  // namespace

void HintBubble::setLifetimeMs(int ms) { gLifetimeMs = ms; }
int HintBubble::lifetimeMs() { return gLifetimeMs; }
HintBubble* HintBubble::current() { return gCurrent && gCurrent->isVisible() ? gCurrent.data() : nullptr; }

HintBubble::HintBubble(QWidget* window, const QString& text) : QFrame(window), label_(new QLabel(text, this)) {
    setObjectName("hintBubble");
    setAttribute(Qt::WA_DeleteOnClose);
    // Clicks on the bubble land on whatever lies beneath it, as clicks anywhere else do.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->addWidget(label_);
}

HintBubble* HintBubble::show(QWidget* parent, const QString& text) {
    // A newer hint replaces the one on screen instead of stacking on top of it.
    if (gCurrent) gCurrent->dismiss();
    QWidget* window = parent ? parent->window() : nullptr;
    auto* bubble = new HintBubble(window, text);
    gCurrent = bubble;
    if (window) window->installEventFilter(bubble);
    qApp->installEventFilter(bubble);
    bubble->recentre();
    bubble->QFrame::show();
    bubble->raise();
    QPointer<HintBubble> guard(bubble);
    QTimer::singleShot(gLifetimeMs, bubble, [guard] {
        if (guard) guard->dismiss();
    });
    return bubble;
}

void HintBubble::recentre() {
    QWidget* window = parentWidget();
    const int width = window ? std::min(360, window->width() - 40) : 360;
    setFixedWidth(std::max(200, width));
    adjustSize();
    if (!window) return;
    move(place_ ? place_(size()) : window->rect().center() - QPoint(this->width() / 2, height() / 2));
}

void HintBubble::setPlacement(std::function<QPoint(QSize)> place, QWidget* follow) {
    place_ = std::move(place);
    follow_ = follow;
    recentre();
}

bool HintBubble::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Move:
            if (watched == parentWidget() || (follow_ && watched == follow_)) recentre();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            // The bubble goes, and the event goes on to its target.
            if (watched->isWidgetType()) dismiss();
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            // A shortcut (Ctrl+O, Ctrl+S) never arrives as a key press, only as its override.
            // Esc is left to the window's own Esc handling, which closes the hint and nothing else.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (isModifierOnly(key)) break;
            if (event->type() == QEvent::ShortcutOverride && key->key() == Qt::Key_Escape) break;
            dismiss();
            // Esc is for closing the hint alone; any other key still does its work.
            if (key->key() == Qt::Key_Escape) return true;
            break;
        }
        default:
            break;
    }
    return QFrame::eventFilter(watched, event);
}

QString HintBubble::text() const { return label_->text(); }

void HintBubble::dismiss() {
    qApp->removeEventFilter(this);
    if (gCurrent == this) gCurrent = nullptr;
    close();
}

}  // namespace pm
