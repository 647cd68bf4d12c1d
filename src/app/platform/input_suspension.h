#pragma once
// Suspends all user input of the application: an event filter on the application object that
// swallows mouse, touch, wheel and key events while it is installed. Painting, timers and
// queued work go on.
#include <QObject>

namespace pm {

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
