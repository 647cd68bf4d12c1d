/*
 * Holds one content widget in a QScrollArea sized to the viewport times the zoom factor; the
 * scroll bars are hidden but still hold the scroll offset. Each zoom change clamps the factor,
 * resizes the content, then sets the offsets so a chosen point stays put: the viewport centre, or
 * a given viewport point for wheel zoom. Wheel and mouse events on the viewport are taken here for
 * zooming and drag-panning.
 */
#include "app/platform/zoom_view.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/platform/animation.h"

namespace pm {

ZoomScrollView::ZoomScrollView(QWidget* parent) : QScrollArea(parent) {
    // The content's size is set only by layoutContent, from the zoom, never by the scroll area.
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ZoomScrollView::setContent(QWidget* content) {
    content_ = content;
    setWidget(content);
    layoutContent();
}

void ZoomScrollView::setZoomRange(double minimum, double maximum) {
    minZoom_ = minimum;
    maxZoom_ = maximum;
    // Reapplies the current zoom so it is clamped into the new range at once.
    setZoomScale(zoom_);
}

void ZoomScrollView::setZoomScale(double scale) {
    const double clamped = std::clamp(scale, minZoom_, maxZoom_);
    // Keep the point under the viewport centre where it is while the content grows or shrinks.
    const double fx = content_ && content_->width() > 0
                          ? (horizontalScrollBar()->value() + viewport()->width() * 0.5) / content_->width()
                          : 0.5;
    const double fy = content_ && content_->height() > 0
                          ? (verticalScrollBar()->value() + viewport()->height() * 0.5) / content_->height()
                          : 0.5;
    zoom_ = clamped;
    layoutContent();
    if (content_) {
        horizontalScrollBar()->setValue(int(fx * content_->width() - viewport()->width() * 0.5));
        verticalScrollBar()->setValue(int(fy * content_->height() - viewport()->height() * 0.5));
    }
}

void ZoomScrollView::setZoomScaleAround(double scale, QPointF at) {
    if (!content_ || content_->width() <= 0 || content_->height() <= 0) {
        setZoomScale(scale);
        return;
    }
    // The content point under `at`, as a fraction of the content size, is put back under `at`
    // after the resize.
    const QPointF onContent = content_->mapFrom(viewport(), at);
    const double fx = onContent.x() / content_->width();
    const double fy = onContent.y() / content_->height();
    zoom_ = std::clamp(scale, minZoom_, maxZoom_);
    layoutContent();
    horizontalScrollBar()->setValue(int(fx * content_->width() - at.x()));
    verticalScrollBar()->setValue(int(fy * content_->height() - at.y()));
}

void ZoomScrollView::setZoomScaleAnimated(double scale) {
    // The target is clamped here; the animation's steps go through the zoomScale property, whose
    // writer setZoomScale keeps the centre fixed.
    animateProperty(this, "zoomScale", std::clamp(scale, minZoom_, maxZoom_), 250, QEasingCurve::OutCubic);
}

void ZoomScrollView::setUserInteractionEnabled(bool enabled) {
    interaction_ = enabled;
    dragging_ = false;
    viewport()->setCursor(enabled ? Qt::OpenHandCursor : Qt::ArrowCursor);
}

void ZoomScrollView::layoutContent() {
    if (!content_) return;
    const QSize vp = viewport()->size();
    content_->resize(std::max(1, int(vp.width() * zoom_)), std::max(1, int(vp.height() * zoom_)));
}

void ZoomScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutContent();
}

bool ZoomScrollView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // With interaction off only Ctrl+wheel zooms; any other wheel event is swallowed so it
        // does not scroll.
        if (!interaction_ && !(wheel->modifiers() & Qt::ControlModifier)) return true;
        // One notch (120) multiplies the zoom by 1.15, two notches by 1.3225; scrolling the other
        // way divides.
        const double steps = wheel->angleDelta().y() / 120.0;
        setZoomScaleAround(zoom_ * std::pow(1.15, steps), wheel->position());
        return true;
    }
    case QEvent::MouseButtonPress: {
        // With interaction off, press, move and release go on to the scroll area and the content,
        // which paints.
        if (!interaction_) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        dragging_ = true;
        dragStart_ = mouse->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!interaction_ || !dragging_) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The offsets move opposite to the drag, measured from the previous move's point.
        const QPoint delta = mouse->position().toPoint() - dragStart_;
        dragStart_ = mouse->position().toPoint();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!interaction_) break;
        dragging_ = false;
        viewport()->setCursor(Qt::OpenHandCursor);
        return true;
    default:
        break;
    }
    return QScrollArea::viewportEvent(event);
}

}  // namespace pm
