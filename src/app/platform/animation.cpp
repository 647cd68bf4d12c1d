/*
 * Sets an object's property over time with a QPropertyAnimation, or at once when animations are
 * instant or the duration is zero or negative. The animation running for a property is recorded in
 * a dynamic property on the animated object, so a later call for the same property can find it,
 * stop it and replace it.
 */
#include "app/platform/animation.h"

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>

namespace pm {
namespace {
bool gInstant = false;
}

void setAnimationsInstant(bool instant) { gInstant = instant; }
bool animationsInstant() { return gInstant; }

QPropertyAnimation* animateProperty(QObject* obj, const QByteArray& property, const QVariant& to, int ms,
                                    const QEasingCurve& curve) {
    // One record per animated property, so animations of different properties on the same object
    // never replace each other.
    const QByteArray slot = "pm_anim_" + property;
    if (auto* running = obj->property(slot.constData()).value<QObject*>()) {
        if (auto* anim = qobject_cast<QPropertyAnimation*>(running)) anim->stop();
        running->deleteLater();
        obj->setProperty(slot.constData(), QVariant());
    }
    if (gInstant || ms <= 0) {
        obj->setProperty(property.constData(), to);
        return nullptr;
    }
    auto* anim = new QPropertyAnimation(obj, property, obj);
    anim->setDuration(ms);
    anim->setEndValue(to);
    anim->setEasingCurve(curve);
    obj->setProperty(slot.constData(), QVariant::fromValue<QObject*>(anim));
    QPointer<QObject> guard(obj);
    QObject::connect(anim, &QPropertyAnimation::finished, anim, [guard, slot, anim] {
        // Clears the record only while it still names this animation, so a finishing animation
        // never erases the record of one started after it.
        if (guard && guard->property(slot.constData()).value<QObject*>() == anim)
            guard->setProperty(slot.constData(), QVariant());
        anim->deleteLater();
    });
    anim->start();
    return anim;
}

}  // namespace pm
