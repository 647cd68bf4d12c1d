/*
 * Keeps one QGraphicsOpacityEffect per widget, created on first use and reused afterwards, whose
 * opacity both dims the widget and can be read back; a null widget is ignored and reads as 1.0.
 */
#include "app/platform/view_state.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace pm {

void setLayerOpacity(QWidget* widget, double opacity) {
    if (!widget) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // A fully opaque effect would only cost an offscreen pass per paint.
    effect->setEnabled(opacity < 1.0);
}

double layerOpacity(const QWidget* widget) {
    if (!widget) return 1.0;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

void setEnabledWithOpacity(QWidget* widget, bool enabled) {
    if (!widget) return;
    widget->setEnabled(enabled);
    // Enabling sets 1.0, which also switches the effect off.
    setLayerOpacity(widget, enabled ? 1.0 : 0.7);
}

}  // namespace pm
