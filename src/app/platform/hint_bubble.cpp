#include "app/platform/hint_bubble.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace pm {
namespace {
int gLifetimeMs = 20000;
QPointer<HintBubble> gCurrent;
}  // namespace

void HintBubble::setLifetimeMs(int ms) { gLifetimeMs = ms; }
int HintBubble::lifetimeMs() { return gLifetimeMs; }
HintBubble* HintBubble::current() { return gCurrent && gCurrent->isVisible() ? gCurrent.data() : nullptr; }

HintBubble::HintBubble(QWidget* parent, const QString& text)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      label_(new QLabel(text, this)) {
    setObjectName("hintBubble");
    setAttribute(Qt::WA_DeleteOnClose);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 18, 22, 18);
    layout->addWidget(label_);
}

HintBubble* HintBubble::show(QWidget* parent, const QString& text) {
    // A newer hint replaces the one on screen instead of stacking on top of it.
    if (gCurrent) gCurrent->dismiss();
    auto* bubble = new HintBubble(parent, text);
    gCurrent = bubble;
    bubble->anchor_ = parent ? parent->window() : nullptr;
    if (bubble->anchor_) bubble->anchor_->installEventFilter(bubble);
    bubble->recentre();
    bubble->QFrame::show();
    QPointer<HintBubble> guard(bubble);
    QTimer::singleShot(gLifetimeMs, bubble, [guard] {
        if (guard) guard->dismiss();
    });
    return bubble;
}

void HintBubble::recentre() {
    const int width = anchor_ ? std::min(360, anchor_->width() - 40) : 360;
    setFixedWidth(std::max(200, width));
    adjustSize();
    if (anchor_) {
        const QPoint centre = anchor_->mapToGlobal(anchor_->rect().center());
        move(centre - QPoint(this->width() / 2, height() / 2));
    }
}

bool HintBubble::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show)) {
        recentre();
    }
    return QFrame::eventFilter(watched, event);
}

QString HintBubble::text() const { return label_->text(); }

void HintBubble::dismiss() { close(); }

void HintBubble::mousePressEvent(QMouseEvent* event) {
    // A popup receives the clicks outside it too; any click there dismisses the hint.
    if (!rect().contains(event->position().toPoint())) {
        dismiss();
        return;
    }
    QFrame::mousePressEvent(event);
}

}  // namespace pm
