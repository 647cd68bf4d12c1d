#include "platform/hint_bubble.h"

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
    QWidget* anchor = parent ? parent->window() : nullptr;
    const int width = anchor ? std::min(360, anchor->width() - 40) : 360;
    bubble->setFixedWidth(std::max(200, width));
    bubble->adjustSize();
    if (anchor) {
        const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
        bubble->move(centre - QPoint(bubble->width() / 2, bubble->height() / 2));
    }
    bubble->QFrame::show();
    QPointer<HintBubble> guard(bubble);
    QTimer::singleShot(gLifetimeMs, bubble, [guard] {
        if (guard) guard->dismiss();
    });
    return bubble;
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
