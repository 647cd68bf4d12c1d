/*
 * Paints a rounded, darkened panel over a blurred copy of the parent's pixels beneath it, taken
 * again on each show, move and resize. refreshBackdrop hides the panel, grabs the parent at the
 * panel's geometry and shows the panel again. grabbing_ is set around that hide and show so the
 * show event they cause does not start another grab.
 */
#include "app/platform/blur_panel.h"

#include <QPainter>
#include <QPainterPath>

namespace pm {

BlurPanel::BlurPanel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void BlurPanel::refreshBackdrop() {
    QWidget* under = parentWidget();
    if (!under || !isVisible() || grabbing_ || width() <= 0 || height() <= 0) return;
    // The panel itself must not appear in its own backdrop.
    grabbing_ = true;
    // Repaints of the panel are held off across its own hide and show.
    setUpdatesEnabled(false);
    hide();
    const QImage shot = under->grab(geometry()).toImage();
    show();
    setUpdatesEnabled(true);
    grabbing_ = false;
    // Down- and up-scaling with smoothing is a cheap, wide blur.
    const QSize small(std::max(1, shot.width() / 12), std::max(1, shot.height() / 12));
    // A 600x240 grab shrinks to 50x20 and is stretched back. The max keeps a side shorter than 12
    // pixels from shrinking to zero.
    backdrop_ = shot.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
}

void BlurPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!grabbing_) refreshBackdrop();
}

void BlurPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    refreshBackdrop();
}

void BlurPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshBackdrop();
}

void BlurPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset keeps the one-pixel border line inside the widget's rectangle.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.setClipPath(shape);
    if (!backdrop_.isNull()) p.drawImage(rect(), backdrop_);
    // The translucent dark fill is drawn over the blurred picture and clipped to the same rounded
    // shape.
    p.fillPath(shape, QColor(15, 17, 19, 170));
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawPath(shape);
}

}  // namespace pm
