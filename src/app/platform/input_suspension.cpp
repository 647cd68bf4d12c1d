#include "app/platform/input_suspension.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcutEvent>

namespace pm {

InputSuspension& InputSuspension::instance() {
    static InputSuspension* suspension = new InputSuspension;
    return *suspension;
}

void InputSuspension::begin() {
    if (ignoring_) return;
    ignoring_ = true;
    QCoreApplication::instance()->installEventFilter(this);
}

void InputSuspension::end() {
    if (!ignoring_) return;
    ignoring_ = false;
    QCoreApplication::instance()->removeEventFilter(this);
}

bool InputSuspension::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Esc stays available: it is how a running repair is cancelled.
        return static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape;
    case QEvent::Shortcut:
        return static_cast<QShortcutEvent*>(event)->key() != QKeySequence(Qt::Key_Escape);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

}  // namespace pm
