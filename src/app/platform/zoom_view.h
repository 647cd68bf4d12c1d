#pragma once
// The zooming scroll view: one content widget (tmpV) scaled between 1 and 6 times the viewport.
// While user interaction is off (paint mode), drags are left to the painting and only a
// Ctrl+wheel zooms.
#include <QPoint>
#include <QScrollArea>

namespace pm {

class ZoomScrollView : public QScrollArea {
    Q_OBJECT
    Q_PROPERTY(double zoomScale READ zoomScale WRITE setZoomScale)
public:
    explicit ZoomScrollView(QWidget* parent = nullptr);

    void setContent(QWidget* content);  // the view that zooms (viewForZoomingInScrollView)
    QWidget* content() const { return content_; }

    double zoomScale() const { return zoom_; }
    void setZoomScale(double scale);
    void setZoomScaleAnimated(double scale);
    // Zooms keeping the content point under `viewportPoint` where it is on screen.
    void setZoomScaleAround(double scale, QPointF viewportPoint);
    double minimumZoomScale() const { return minZoom_; }
    double maximumZoomScale() const { return maxZoom_; }
    void setZoomRange(double minimum, double maximum);

    bool userInteractionEnabled() const { return interaction_; }
    void setUserInteractionEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void layoutContent();

    QWidget* content_ = nullptr;
    double zoom_ = 1.0;
    double minZoom_ = 1.0;
    double maxZoom_ = 6.0;
    bool interaction_ = false;
    bool dragging_ = false;
    QPoint dragStart_;
};

}  // namespace pm
