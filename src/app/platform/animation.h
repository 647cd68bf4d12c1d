#pragma once
// Timed property animations. Tests switch animations to instant so a state can be checked right
// after the call that starts it, without waiting for a clock.
#include <QByteArray>
#include <QEasingCurve>
#include <QVariant>

class QObject;
class QPropertyAnimation;

namespace pm {

void setAnimationsInstant(bool instant);
bool animationsInstant();

// Animates obj's property to `to` over `ms` milliseconds; with instant animations the property is
// set at once. A running animation of the same property is replaced. Returns the animation
// (nullptr when instant).
QPropertyAnimation* animateProperty(QObject* obj, const QByteArray& property, const QVariant& to, int ms,
                                    const QEasingCurve& curve = QEasingCurve::InOutQuad);

}  // namespace pm
