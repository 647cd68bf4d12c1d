/*
 * Drops user input across the application while work runs: begin installs the singleton as an
 * event filter on the application object and end removes it. The filter swallows pointer, touch
 * and tablet events outright, and keys and drag-and-drop through holdsKeyOrDropWhileBusy. Both
 * calls check the flag first, so a repeated begin or end does nothing.
 */
#include "app/platform/input_suspension.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QShortcutEvent>

namespace pm {

bool holdsKeyOrDropWhileBusy(const QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // Esc passes in each of its key forms, so the running work can still be cancelled.
        return static_cast<const QKeyEvent*>(event)->key() != Qt::Key_Escape;
    case QEvent::Shortcut:
        return static_cast<const QShortcutEvent*>(event)->key() != QKeySequence(Qt::Key_Escape);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

InputSuspension& InputSuspension::instance() {
    // Allocated once and not destroyed at exit, so the filter object outlives any widget still
    // handling events.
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
    default:
        return holdsKeyOrDropWhileBusy(event) || QObject::eventFilter(watched, event);
    }
}

}  // namespace pm
