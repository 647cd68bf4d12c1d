#include "app/painting/stroke_input.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTabletEvent>
#include <QTouchEvent>
#include <algorithm>
#include <cmath>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/painting/stroke.h"
#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool.h"
#include "app/host/tool_host.h"
#include "app/platform/dispatch.h"
#include "app/platform/picture_qt.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

cv::Point2d cvPoint(QPointF p) { return {p.x(), p.y()}; }
PointD pointD(cv::Point2d p) { return {p.x, p.y}; }

// What mainImgV shows as a picture; a view filled from a QImage is read back once.
Picture shownPicture(const ImageView* view) {
    if (!view->picture().isNull()) return view->picture();
    return pictureFromQImage(view->image());
}

// A snapshot is a copy of its own: pictures share rasters, and the snapshot must keep the
// pixels of its moment whatever is drawn later.
Picture snapshotOf(const ImageView* view) {
    Picture p = shownPicture(view);
    if (!p.isNull()) p.raster = p.raster.clone();
    return p;
}

// The outline cursor is drawn up to this size; past it a cursor stops being one.
constexpr int kMaxCursorDiameter = 240;

// The loupe keeps this far from the photo view's edges and from the pointer.
constexpr int kLoupeMargin = 8;

QRect loupeCorner(const QRect& view, int side, int corner) {
    const int left = corner % 2 == 0 ? view.left() + kLoupeMargin : view.right() + 1 - kLoupeMargin - side;
    const int top = corner < 2 ? view.top() + kLoupeMargin : view.bottom() + 1 - kLoupeMargin - side;
    return {left, top, side, side};
}

int fittedLoupeSide(const QRect& view, int side) {
    // Three loupes and their margins side by side in either direction, so one corner is always
    // clear of the square the loupe magnifies, wherever the pointer is.
    const int room = std::min(view.width(), view.height()) / 3 - 2 * kLoupeMargin;
    return std::max(1, std::min(side, room));
}

}  // namespace

QRect loupeFrame(const QRect& photoView, int side, QPointF pointer) {
    const int fitted = fittedLoupeSide(photoView, side);
    // The loupe shows the square of its own size around the pointer; it must not cover it, or
    // it would show itself.
    const QRectF shown(pointer.x() - fitted * 0.5 - kLoupeMargin, pointer.y() - fitted * 0.5 - kLoupeMargin,
                       fitted + 2.0 * kLoupeMargin, fitted + 2.0 * kLoupeMargin);
    for (int corner = 0; corner < 4; ++corner) {
        const QRect frame = loupeCorner(photoView, fitted, corner);
        if (!shown.intersects(QRectF(frame))) return frame;
    }
    // A view too small for that: at least the pointer stays in sight.
    for (int corner = 0; corner < 4; ++corner) {
        const QRect frame = loupeCorner(photoView, fitted, corner);
        if (!QRectF(frame.adjusted(-kLoupeMargin, -kLoupeMargin, kLoupeMargin, kLoupeMargin)).contains(pointer))
            return frame;
    }
    return loupeCorner(photoView, fitted, 0);
}

QRect brushPreviewFrame(const QRect& photoView, int side) {
    return loupeCorner(photoView, fittedLoupeSide(photoView, side), 2);
}

StrokeInput::StrokeInput(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("strokeInput");
    for (QWidget* w : {static_cast<QWidget*>(ui_.mainImgV), static_cast<QWidget*>(ui_.tmp3)}) {
        w->setAttribute(Qt::WA_AcceptTouchEvents);
        w->setAttribute(Qt::WA_TabletTracking);
        w->installEventFilter(this);
    }
    ui_.mainImgV->setMouseTracking(true);
}

// --- The four phases ---------------------------------------------------------------------

void StrokeInput::touchesBegan(const TouchSample& touch) {
    EditorState& s = host_.state();
    logLine("tap");
    if (!ui_.bottomViewStart->isHidden()) return;

    const Picture shown = shownPicture(ui_.mainImgV);
    const QSize frame = ui_.mainImgV->size();
    const cv::Rect2d fit = aspectFitRect({shown.width, shown.height}, {double(frame.width()), double(frame.height())});
    s.fitRect = {fit.x, fit.y, fit.width, fit.height};
    const StrokeMapping mapping = StrokeMapping::make({shown.width, shown.height}, fit,
                                                      {double(frame.width()), double(frame.height())});
    host_.closeTools();

    const QRectF area(ui_.scrollV->mapTo(ui_.rootView, QPointF(0, 0)), QSizeF(ui_.scrollV->size()));
    const bool othersHidden = ui_.tool01->isHidden() && ui_.tool09->isHidden() && ui_.tool10->isHidden();
    if (insidePaintingArea(cvPoint(touch.inRoot), {area.x(), area.y(), area.width(), area.height()})) {
        if (s.cloneDragMode) {
            if (s.panMode) return;
            s.cloneDragging = true;
            s.dragLast = {float(touch.inRoot.x()), float(touch.inRoot.y())};
        } else if (s.paintEnabled && !s.panMode && othersHidden) {
            if (ui_.tool03->isHidden() && ui_.tool04->isHidden()) {
                // A stroke with no brush panel open belongs to the eraser, unless the manual
                // mask panel holds the screen.
                for (ToolPanel* p : {ui_.tool01, ui_.tool03, ui_.tool04, ui_.tool06, ui_.tool07, ui_.tool08})
                    p->hide();
                ui_.tool05->show();
                ui_.tool09->hide();
                ui_.tool10->hide();
                if (!ui_.tool02->isHidden()) {
                    ui_.tool05->hide();
                    ui_.tool02->show();
                }
                if (!ui_.tool05->isHidden()) ui_.setInitialBtn->hide();
                ui_.newmaskbtn->setVisible(s.maskMat.cols <= 0);
            }
            s.magnifierCenter = {touch.inRoot.x(), touch.inRoot.y()};
            s.strokePrev = {touch.previousInMainImgV.x(), touch.previousInMainImgV.y()};
            s.strokePrev2 = s.strokePrev;
            s.strokeCur = pointD(mapping.mapToImage(cvPoint(touch.inMainImgV)));
            if (s.magnifierView) {
                placeLoupe(touch.inRoot);
                s.magnifierView->show();
                s.magnifierView->raise();
                s.magnifierView->setImage(zoomViewImg());
            }
            setbeginimg();
            logLine("I set beginimg");
        }
    }
    if (!s.cloneDragMode && ui_.tool05->isHidden() && s.paintEnabled && !s.panMode && othersHidden) setbeginimg();
}

void StrokeInput::touchesMoved(const TouchSample& touch) {
    EditorState& s = host_.state();
    if (!ui_.bottomViewStart->isHidden()) return;

    // The brush tools get ready at the first move of a stroke, wherever it happens.
    if (!ui_.tool03->isHidden() && ui_.mainImgV->alpha() > 0.8) {
        if (Tool* smooth = host_.tool(ui_.tool03)) smooth->strokeBegins();
        logLine("setupped03");
    }
    if (!ui_.tool04->isHidden() && !s.cloneDragMode && !s.tool04Prepared) {
        if (Tool* replicator = host_.tool(ui_.tool04)) replicator->strokeBegins();
        s.tool04Prepared = true;
        logLine("setupped04");
    }

    const Picture shown = shownPicture(ui_.mainImgV);
    const cv::Size2d frame(ui_.mainImgV->width(), ui_.mainImgV->height());
    const cv::Size2d imageSize(shown.width, shown.height);
    const StrokeMapping mapping = StrokeMapping::make(imageSize, aspectFitRect(imageSize, frame), frame);

    const QRectF area(ui_.scrollV->mapTo(ui_.rootView, QPointF(0, 0)), QSizeF(ui_.scrollV->size()));
    const QPointF q = touch.inRoot;
    if (!insidePaintingArea(cvPoint(q), {area.x(), area.y(), area.width(), area.height()})) return;

    if (s.cloneDragMode) {
        if (s.cloneDragging && !s.panMode) {
            const QRect g = ui_.tmp3->geometry();
            const QPointF origin(g.x() + q.x() - s.dragLast.x, g.y() + q.y() - s.dragLast.y);
            ui_.tmp3->setGeometry(QRect(origin.toPoint(), g.size()));
        }
        s.dragLast = {float(q.x()), float(q.y())};
        return;
    }
    if (!s.paintEnabled || s.panMode) return;
    const bool eraserOpen = !ui_.tool05->isHidden();
    if (eraserOpen && !(ui_.tool01->isHidden() && ui_.tool09->isHidden() && ui_.tool10->isHidden())) return;

    s.magnifierCenter = {q.x(), q.y()};
    s.strokePrev = pointD(mapping.mapToImage(cvPoint(touch.previousInMainImgV)));
    s.strokePrev2 = s.strokePrev;
    s.strokeCur = pointD(mapping.mapToImage(cvPoint(touch.inMainImgV)));

    // Nothing to draw on (no picture, or a view with no room) means nothing is painted.
    if (shown.isNull() || frame.width <= 0 || frame.height <= 0) return;
    const StrokeColour colour =
        strokeColour(eraserOpen, ui_.addsub->selectedSegmentIndex(), !ui_.tool03->isHidden(),
                     !ui_.tool04->isHidden(), ui_.tool05segment->selectedSegmentIndex());
    Picture painted = shown;
    painted.raster = strokeSegment(shown.raster, {s.strokePrev.x, s.strokePrev.y}, {s.strokeCur.x, s.strokeCur.y},
                                   s.brushRadius, colour);
    ui_.mainImgV->setPicture(painted);

    s.maskPainted = true;
    s.maskImage = ui_.mainImgV->picture();
    if (s.magnifierView) {
        placeLoupe(q);
        s.magnifierView->show();
        s.magnifierView->raise();
        s.magnifierView->setImage(zoomViewImg());
    }
}

void StrokeInput::touchesEnded(const TouchSample&) {
    EditorState& s = host_.state();
    if (!ui_.bottomViewStart->isHidden()) return;
    setendimg();
    if (s.magnifierView && !s.magnifierView->isHidden()) s.magnifierView->hide();

    if (!imageIsEqualTo(s.beginImg, s.endImg) || !s.paintEnabled || s.beginImg.isNull() || s.endImg.isNull())
        return;

    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("was nil");
    }
    if (s.cloneDragMode) s.paintEnabled = false;
    s.cloneDragging = false;

    // Each stroke end gets a queue of its own holding one apply step, so whether the queue is
    // serial or shared makes no difference; a shared one never blocks the main thread when it
    // goes out of scope.
    // A tool's stroke-end work runs on the pool: it is asked for here, on the main thread, so
    // the pool thread never reads the tool or the editor.
    const auto queue = DispatchQueue::concurrent("DISPATCH_QUEUE_CONCURRENT_01");
    const auto dispatch = [this, &queue](const ToolPanel* panel) {
        Tool* tool = host_.tool(panel);
        if (std::function<void()> work = tool ? tool->strokeEndWork() : nullptr) queue->async(std::move(work));
    };
    const double alpha = ui_.mainImgV->alpha();
    if (!ui_.tool03->isHidden() && alpha < 1.0) {
        dispatch(ui_.tool03);
    } else {
        setEnabledWithOpacity(ui_.repairBtn, true);
    }
    if (!ui_.tool04->isHidden() && alpha < 1.0) {
        dispatch(ui_.tool04);
    } else {
        setEnabledWithOpacity(ui_.repairBtn, true);
        setEnabledWithOpacity(ui_.repairBtnTool05, true);
        if (!ui_.tool05->isHidden()) {
            ui_.addBtn->setEnabled(false);
            ui_.showToolSelector->hide();
            ui_.undoBtn->setEnabled(false);
            setLayerOpacity(ui_.undoBtn, 0.0);
        }
    }

    const int sum = greySum(s.endImg);
    logLine("summ %d", sum);
    if (!ui_.tool05->isHidden() && (sum <= 0 || !hasPaintedPixels(cvMatGrayFromUIImage(s.endImg)))) {
        // The mask is painted back to black (faint anti-aliased residue of the erased rim does
        // not count): nothing is armed, so the chrome the first stroke put aside comes back,
        // Undo included, as after a repair that changed nothing.
        setEnabledWithOpacity(ui_.repairBtnTool05, false);
        host_.restoreToolChrome();
    }
    s.beginImg = {};
    s.endImg = {};
}

void StrokeInput::touchesCancelled(const TouchSample&) {
    EditorState& s = host_.state();
    if (s.paintEnabled && s.magnifierView) s.magnifierView->hide();
}

// --- Snapshots, loupe, centroid ------------------------------------------------------------

void StrokeInput::setbeginimg() { host_.state().beginImg = snapshotOf(ui_.mainImgV); }

void StrokeInput::setendimg() { host_.state().endImg = snapshotOf(ui_.mainImgV); }

int StrokeInput::magnifierSide() const {
    const QRect b = ui_.repairBtn2->geometry();
    const int side = int(b.y() + b.height()) - int(ui_.labSliderT->geometry().y());
    // Before the mask panel was ever laid out its controls have no size; the loupe's own side
    // is the same measure taken when it was made.
    const auto& view = host_.state().magnifierView;
    if (side < 80 && view) return view->width();
    return std::max(side, 1);
}

QRect StrokeInput::photoViewFrame() const {
    return {ui_.scrollV->mapTo(ui_.rootView, QPoint(0, 0)), ui_.scrollV->size()};
}

void StrokeInput::placeLoupe(QPointF pointerInRoot) {
    ImageView* loupe = host_.state().magnifierView;
    if (!loupe) return;
    const QRect frame = loupeFrame(photoViewFrame(), magnifierSide(), pointerInRoot);
    loupe->setGeometry(frame);
    if (ImageView* grid = host_.state().magnifierGrid) grid->setGeometry(QRect(QPoint(0, 0), frame.size()));
}

QImage StrokeInput::zoomViewImg() const {
    // The loupe shows the screen at 1:1, so its content is as large as the loupe itself.
    const ImageView* loupe = host_.state().magnifierView;
    const int side = loupe && loupe->width() > 0 ? loupe->width() : magnifierSide();
    const PointD c = host_.state().magnifierCenter;
    QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // Grab the whole-pixel square around the centre and place it so the centre lands in the
    // middle of the loupe.
    const double left = c.x - side * 0.5;
    const double top = c.y - side * 0.5;
    const QRect wanted(int(std::floor(left)), int(std::floor(top)), side + 1, side + 1);
    const QRect source = wanted.intersected(ui_.rootView->rect());
    if (source.isEmpty()) return out;
    const QPixmap grabbed = ui_.rootView->grab(source);
    QPainter p(&out);
    p.drawPixmap(QPointF(source.x() - left, source.y() - top), grabbed);
    return out;
}

cv::Point2f StrokeInput::getCenterOfDraw() const { return pm::getCenterOfDraw(host_.state().maskMat); }

// --- Platform events -> phases --------------------------------------------------------------

TouchSample StrokeInput::sampleAt(const QWidget* from, QPointF local, QPointF previousInMainImgV) const {
    TouchSample t;
    t.inRoot = from->mapTo(ui_.rootView, local);
    t.inMainImgV = ui_.mainImgV->mapFrom(ui_.rootView, t.inRoot);
    t.previousInMainImgV = previousInMainImgV;
    return t;
}

bool StrokeInput::beginFrom(Source source, const QWidget* w, QPointF local) {
    if (active_ != Source::None) return false;
    active_ = source;
    TouchSample t = sampleAt(w, local, {});
    t.previousInMainImgV = t.inMainImgV;
    lastInMain_ = t.inMainImgV;
    touchesBegan(t);
    return true;
}

void StrokeInput::moveFrom(const QWidget* w, QPointF local) {
    const TouchSample t = sampleAt(w, local, lastInMain_);
    lastInMain_ = t.inMainImgV;
    touchesMoved(t);
}

void StrokeInput::endFrom(const QWidget* w, QPointF local, bool cancelled) {
    const TouchSample t = sampleAt(w, local, lastInMain_);
    active_ = Source::None;
    touchId_ = -1;
    if (cancelled) {
        touchesCancelled(t);
    } else {
        touchesEnded(t);
    }
    updateBrushCursor();
}

bool StrokeInput::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // While panning the scroll view must see the drag too, so events go on after the phase.
    const auto handled = [this] { return !host_.state().panMode; };
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton || !beginFrom(Source::Mouse, w, m->position())) return false;
        return handled();
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (active_ != Source::Mouse) {
            updateBrushCursor();
            return false;
        }
        moveFrom(w, m->position());
        return handled();
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton || active_ != Source::Mouse) return false;
        const bool pan = !handled();
        endFrom(w, m->position(), false);
        return !pan;
    }
    case QEvent::Enter:
        updateBrushCursor();
        return false;
    // A pen or a finger left unaccepted while panning comes back as a mouse drag, which pans
    // the view and runs the phases above.
    case QEvent::TabletPress: {
        auto* t = static_cast<QTabletEvent*>(event);
        if (host_.state().panMode || t->button() != Qt::LeftButton || !beginFrom(Source::Tablet, w, t->position())) {
            event->ignore();
            return false;
        }
        event->accept();
        return true;
    }
    case QEvent::TabletMove:
        if (active_ != Source::Tablet) return false;
        moveFrom(w, static_cast<QTabletEvent*>(event)->position());
        event->accept();
        return true;
    case QEvent::TabletRelease:
        if (active_ != Source::Tablet) return false;
        endFrom(w, static_cast<QTabletEvent*>(event)->position(), false);
        event->accept();
        return true;
    case QEvent::TouchBegin: {
        auto* t = static_cast<QTouchEvent*>(event);
        if (host_.state().panMode || t->points().isEmpty() || !beginFrom(Source::Touch, w, t->points().first().position())) {
            event->ignore();
            return false;
        }
        touchId_ = t->points().first().id();
        event->accept();
        return true;
    }
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        // Only the finger that began the stroke counts; further fingers are not interpreted.
        auto* t = static_cast<QTouchEvent*>(event);
        if (active_ != Source::Touch) return false;
        for (const QEventPoint& p : t->points()) {
            if (p.id() != touchId_) continue;
            if (p.state() == QEventPoint::Released || event->type() == QEvent::TouchEnd) {
                endFrom(w, p.position(), false);
            } else if (p.state() == QEventPoint::Updated) {
                moveFrom(w, p.position());
            }
        }
        event->accept();
        return true;
    }
    case QEvent::TouchCancel:
        if (active_ == Source::Touch) endFrom(ui_.mainImgV, lastInMain_, true);
        event->accept();
        return true;
    default:
        return false;
    }
}

// --- Brush outline cursor --------------------------------------------------------------------

bool StrokeInput::paintingPanelOpen() const {
    const EditorState& s = host_.state();
    if (!s.paintEnabled || s.panMode || s.cloneDragMode || !ui_.mainImgV->hasImage()) return false;
    return !ui_.tool02->isHidden() || !ui_.tool03->isHidden() || !ui_.tool04->isHidden() || !ui_.tool05->isHidden();
}

void StrokeInput::updateBrushCursor() {
    int diameter = 0;
    if (paintingPanelOpen()) {
        // The stroke is 2 x brushRadius image pixels wide; on screen that is scaled by the
        // fitted picture's size.
        const QRectF fit = ui_.mainImgV->fitRect();
        const Picture& shown = ui_.mainImgV->picture();
        const double imageWidth = shown.isNull() ? ui_.mainImgV->image().width() : shown.width;
        if (imageWidth > 0) diameter = int(std::lround(2.0 * host_.state().brushRadius * fit.width() / imageWidth));
    }
    if (diameter == cursorDiameter_) return;
    cursorDiameter_ = diameter;
    if (diameter <= 0) {
        ui_.mainImgV->unsetCursor();
        return;
    }
    if (diameter > kMaxCursorDiameter) {
        ui_.mainImgV->setCursor(Qt::CrossCursor);
        return;
    }
    const int side = std::max(diameter, 6) + 4;
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(QPointF(side * 0.5 - diameter * 0.5, side * 0.5 - diameter * 0.5),
                        QSizeF(std::max(diameter, 2), std::max(diameter, 2)));
    // A dark and a light ring keep the outline visible on any photo.
    p.setPen(QPen(QColor(0, 0, 0, 160), 3));
    p.drawEllipse(circle);
    p.setPen(QPen(Qt::white, 1));
    p.drawEllipse(circle);
    p.end();
    ui_.mainImgV->setCursor(QCursor(pm, side / 2, side / 2));
}

}  // namespace pm
