#pragma once
// Suspends all user input of the application: an event filter on the application object that
// swallows mouse, touch, wheel and key events while it is installed. Painting, timers and
// queued work go on.
#include <QObject>

class QEvent;

namespace pm {

// Whether a busy editor holds this event back: every key except Esc (which cancels the running
// work) and every drag and drop. Pointer input is left to the caller.
bool holdsKeyOrDropWhileBusy(const QEvent* event);

class InputSuspension : public QObject {
    Q_OBJECT
public:
    static InputSuspension& instance();
    void begin();   // idempotent
    void end();     // only when input is being ignored
    bool isIgnoring() const { return ignoring_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    InputSuspension() = default;
    bool ignoring_ = false;
};

}  // namespace pm
