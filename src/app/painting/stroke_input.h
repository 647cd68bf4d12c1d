#pragma once
// Stroke input: mouse, pen and single-finger touch on the photo arrive as the four phases of a
// touch (began, moved, ended, cancelled), which paint the mask display image in image pixels,
// drag the replicator's floating patch, feed the loupe and, at the end of a stroke, decide
// whether the stroke changed anything.
#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <opencv2/core.hpp>

namespace pm {

class ToolHost;
struct EditorOutlets;

// Where the loupe goes inside the photo view (both in the same coordinates): a square of at
// most `side`, small enough for three side by side, in the first corner (top left, top right,
// bottom left, bottom right) clear of the square around the pointer that it magnifies, so the
// loupe never hides what it shows and never leaves the view.
QRect loupeFrame(const QRect& photoView, int side, QPointF pointer);
// The brush preview's place: the bottom-left corner of the photo view, next to the sliders.
QRect brushPreviewFrame(const QRect& photoView, int side);

// One sample of a touch: where it is in the root view and in mainImgV, and where it was in
// mainImgV at the previous sample of the same touch (its own location at the first sample).
struct TouchSample {
    QPointF inRoot;
    QPointF inMainImgV;
    QPointF previousInMainImgV;
};

class StrokeInput : public QObject {
    Q_OBJECT
public:
    explicit StrokeInput(ToolHost& host);

    void touchesBegan(const TouchSample& touch);
    void touchesMoved(const TouchSample& touch);
    void touchesEnded(const TouchSample& touch);
    void touchesCancelled(const TouchSample& touch);

    void setbeginimg();
    void setendimg();
    // The loupe's content: the root view at 1:1, centred on magnifierCenter.
    QImage zoomViewImg() const;
    cv::Point2f getCenterOfDraw() const;

    // A sample for a point given in `from`'s coordinates; `previous` is in mainImgV.
    TouchSample sampleAt(const QWidget* from, QPointF local, QPointF previousInMainImgV) const;
    // The side of the loupe, from the mask panel's controls as the loupe was sized at start.
    int magnifierSide() const;
    // The photo view's frame in the root view, where the loupe lives.
    QRect photoViewFrame() const;
    // Moves the loupe clear of the pointer (given in the root view) inside the photo view.
    void placeLoupe(QPointF pointerInRoot);
    // Shows the brush outline as the cursor over the photo while a brush is in use.
    void updateBrushCursor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Source { None, Mouse, Tablet, Touch };

    bool beginFrom(Source source, const QWidget* w, QPointF local);
    void moveFrom(const QWidget* w, QPointF local);
    void endFrom(const QWidget* w, QPointF local, bool cancelled);
    bool paintingPanelOpen() const;

    ToolHost& host_;
    EditorOutlets& ui_;
    Source active_ = Source::None;
    int touchId_ = -1;
    QPointF lastInMain_;
    int cursorDiameter_ = -1;
};

}  // namespace pm
