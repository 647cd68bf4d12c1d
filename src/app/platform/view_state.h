#pragma once
// The editor switches its buttons as a pair: enabled and fully opaque, or disabled and dimmed
// to 0.7. The opacity lives in a QGraphicsOpacityEffect so tests can read it back.
class QWidget;

namespace pm {

void setEnabledWithOpacity(QWidget* widget, bool enabled);
void setLayerOpacity(QWidget* widget, double opacity);
double layerOpacity(const QWidget* widget);  // 1.0 when no opacity was ever set

}  // namespace pm
