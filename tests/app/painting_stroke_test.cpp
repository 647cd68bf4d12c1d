// Strokes on the photo view: mouse events on mainImgV go through the editor's own event
// handling, so the geometry below is the real widget geometry of a 1280 x 800 window.
#include <QMouseEvent>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"
#include "app/painting/painting.h"
#include "engine/painting/stroke.h"
#include "app/painting/stroke_input.h"

namespace pm::testing {
namespace {

class StrokeTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenManual", true);
        ASSERT_TRUE(editor().openPhotoFile(dataPath("fruits.jpg")));
        QApplication::processEvents();
    }

    ViewController& vc() { return editor(); }

    // The eraser panel with an empty mask overlay waiting for strokes.
    void eraserLook() {
        vc().tool05open();
        st().maskMat = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
        st().maskImage = UIImageFromCVMat(st().maskMat);
        vc().mainImgV->setPicture(st().maskImage);
        vc().mainImgV->setAlpha(0.5);
        st().paintEnabled = true;
        setEnabledWithOpacity(vc().repairBtnTool05, false);
        // The panel changes the photo area's size; strokes come after the new layout.
        QApplication::processEvents();
    }

    // A view point of the picture's pixel (x, y), through the view's own aspect fit.
    QPointF viewPointOf(double x, double y) {
        const QRectF fit = vc().mainImgV->fitRect();
        const Picture& p = vc().mainImgV->picture();
        return {fit.x() + x * fit.width() / p.width, fit.y() + y * fit.height() / p.height};
    }

    void stroke(const std::vector<QPointF>& points) {
        sendMouse(QEvent::MouseButtonPress, vc().mainImgV, points.front());
        for (size_t i = 1; i < points.size(); ++i) sendMouse(QEvent::MouseMove, vc().mainImgV, points[i]);
        sendMouse(QEvent::MouseButtonRelease, vc().mainImgV, points.back());
    }

    cv::Mat shownRaster() { return vc().mainImgV->picture().raster; }
};

// The mask the engine paints for the same view points, mapped through the view's geometry.
cv::Mat expectedMask(const ImageView& view, cv::Mat mask, const std::vector<QPointF>& points, int radius,
                     StrokeColour colour) {
    const cv::Size2d image(view.picture().width, view.picture().height);
    const cv::Size2d frame(view.width(), view.height());
    const QRectF fit = view.fitRect();
    const StrokeMapping m = StrokeMapping::make(image, {fit.x(), fit.y(), fit.width(), fit.height()}, frame);
    for (size_t i = 1; i < points.size(); ++i) {
        const auto a = m.mapToImage({points[i - 1].x(), points[i - 1].y()});
        const auto b = m.mapToImage({points[i].x(), points[i].y()});
        mask = strokeSegment(mask, a, b, radius, colour);
    }
    return mask;
}

TEST_F(StrokeTest, MouseStrokePaintsTheMappedSegmentsAndArmsTheRepair) {
    eraserLook();
    vc().tool05Brush->setValue(12.9f);
    emit vc().tool05Brush->valueChangedF(12.9f);
    ASSERT_EQ(st().brushRadius, 12);
    const cv::Mat before = shownRaster().clone();
    const cv::Size size = before.size();
    ASSERT_EQ(size, st().imageMat.size());

    // Left to right across the middle row, from a quarter to three quarters of the width.
    std::vector<QPointF> points;
    for (int i = 0; i <= 10; ++i) points.push_back(viewPointOf(size.width * (0.25 + 0.05 * i), size.height * 0.5));
    LogCapture log;
    stroke(points);

    const cv::Mat painted = shownRaster();
    const cv::Mat expected = expectedMask(*vc().mainImgV, before, points, 12, StrokeColour::White);
    EXPECT_EQ(cv::norm(painted, expected, cv::NORM_INF), 0);
    // The stroke is 2 x 12 image pixels wide where it is fully covered.
    const int column = size.width / 2;
    EXPECT_EQ(cv::countNonZero(painted.col(column) > 127), 24);
    // Each move paints only halfway to the pointer: the last half piece is not painted.
    const cv::Point2d end(size.width * 0.75, size.height * 0.5);
    EXPECT_EQ(painted.at<uchar>(int(end.y), int(end.x) - 1), 0);

    EXPECT_TRUE(st().maskPainted);
    EXPECT_EQ(st().maskImage.raster.data, painted.data);
    EXPECT_TRUE(st().beginImg.isNull());
    EXPECT_TRUE(st().endImg.isNull());
    EXPECT_TRUE(log.contains("tap"));
    EXPECT_TRUE(log.contains("I set beginimg"));
    EXPECT_TRUE(log.contains("summ " + std::to_string(int(cv::sum(painted)[0]))));
    EXPECT_TRUE(vc().repairBtnTool05->isEnabled());
    EXPECT_EQ(layerOpacity(vc().repairBtnTool05), 1.0);
    EXPECT_FALSE(vc().addBtn->isEnabled());
    EXPECT_TRUE(vc().showToolSelector->isHidden());
    EXPECT_FALSE(vc().undoBtn->isEnabled());
    EXPECT_EQ(layerOpacity(vc().undoBtn), 0.0);
    EXPECT_TRUE(st().magnifierView->isHidden());
    // The loupe's content is the screen around the pointer.
    EXPECT_FALSE(strokeInput(vc()).zoomViewImg().isNull());
}

TEST_F(StrokeTest, StrokesThatChangeNothingLeaveTheButtonsAlone) {
    eraserLook();
    const QRectF fit = vc().mainImgV->fitRect();
    ASSERT_GT(fit.x(), 40) << "the photo is narrower than the view, so it has bars left and right";
    const double y = fit.center().y();
    struct Case {
        const char* what;
        std::vector<QPointF> points;
    } cases[] = {
        {"tap", {fit.center(), fit.center()}},
        {"on the left bar", {QPointF(fit.x() * 0.2, y), QPointF(fit.x() * 0.4, y), QPointF(fit.x() * 0.6, y)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat before = shownRaster().clone();
        LogCapture log;
        stroke(c.points);
        EXPECT_EQ(cv::norm(shownRaster(), before, cv::NORM_INF), 0);
        EXPECT_FALSE(log.contains("summ 0"));
        EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
        EXPECT_TRUE(vc().addBtn->isEnabled());
        // A failed change test keeps the snapshots.
        EXPECT_FALSE(st().beginImg.isNull());
        EXPECT_FALSE(st().endImg.isNull());
    }
    // The bar maps to negative image columns.
    const TouchSample onBar = strokeInput(vc()).sampleAt(vc().mainImgV, QPointF(fit.x() * 0.5, y), {});
    strokeInput(vc()).touchesBegan(onBar);
    EXPECT_LT(st().strokeCur.x, 0);
}

TEST_F(StrokeTest, OnlyTouchesStrictlyInsideTheScrollViewPaint) {
    StrokeInput& in = strokeInput(vc());
    // Rows along the top and bottom edges of the scroll view, where the photo reaches the edge.
    struct Case {
        bool fromBottom;
        double offset;
        bool paints;
    } cases[] = {{false, 0, false}, {false, 0.5, true}, {true, -0.5, true}, {true, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.fromBottom ? "bottom " : "top ") << c.offset);
        eraserLook();
        st().maskPainted = false;
        ASSERT_EQ(vc().mainImgV->fitRect().y(), 0) << "the photo touches the top and bottom edges";
        const double x = vc().scrollV->width() * 0.5;
        const double y = (c.fromBottom ? vc().scrollV->height() : 0) + c.offset;
        auto at = [&](double dx) {
            return in.sampleAt(vc().scrollV, QPointF(x + dx, y),
                               vc().mainImgV->mapFrom(vc().scrollV, QPointF(x + dx - 40, y)));
        };
        in.touchesBegan(at(0));
        in.touchesMoved(at(40));
        in.touchesEnded(at(40));
        EXPECT_EQ(cv::countNonZero(shownRaster()) > 0, c.paints);
        EXPECT_EQ(st().maskPainted, c.paints);
    }
}

TEST_F(StrokeTest, StrokeColourFollowsTheOpenPanelAndItsMode) {
    struct Case {
        int panel;
        int addsub;
        int segment;
        uchar colour;
    } cases[] = {
        {2, 0, 0, 0}, {2, 1, 1, 255}, {5, 0, 0, 255}, {5, 1, 1, 0}, {3, 0, 1, 255}, {4, 0, 1, 255},
    };
    // The colour is read from the overlay; at the stroke's end the brush tools would replace it
    // with their results.
    vc().hooks.applyTool03 = nullptr;
    vc().hooks.applyTool04 = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tool0" << c.panel << " addsub " << c.addsub);
        vc().bottomViewStart->hide();
        for (int n = 1; n <= 10; ++n) vc().panel(n)->setHidden(n != c.panel);
        // The tool area takes the open panel's height now rather than at the stroke's start.
        vc().closeTools();
        vc().addsub->setSelectedSegmentIndex(c.addsub);
        vc().tool05segment->setSelectedSegmentIndex(c.segment);
        const cv::Mat grey(st().imageMat.size(), CV_8UC1, cv::Scalar(128));
        vc().mainImgV->setPicture(Picture::fromRaster(grey));
        vc().mainImgV->setAlpha(0.5);
        st().paintEnabled = true;
        waitFor([] { return false; }, 50);  // the new layout settles before the stroke
        const cv::Size size = grey.size();
        stroke({viewPointOf(size.width * 0.3, size.height * 0.5), viewPointOf(size.width * 0.7, size.height * 0.5)});
        EXPECT_EQ(shownRaster().at<uchar>(size.height / 2, size.width / 2 - 20), c.colour);
        EXPECT_EQ(grey.at<uchar>(size.height / 2, size.width / 2 - 20), 128) << "drawn on a copy";
        EXPECT_FALSE(vc().panel(c.panel)->isHidden());
    }
}

TEST_F(StrokeTest, EraserMaskPaintedBackToBlackDisablesRepair) {
    eraserLook();
    const cv::Size size = st().imageMat.size();
    const std::vector<QPointF> path = {viewPointOf(size.width * 0.4, size.height * 0.5),
                                       viewPointOf(size.width * 0.5, size.height * 0.5)};
    stroke(path);
    ASSERT_TRUE(vc().repairBtnTool05->isEnabled());
    ASSERT_FALSE(vc().addBtn->isEnabled());

    vc().tool05segment->setSelectedSegmentIndex(1);
    st().brushRadius = 40;
    LogCapture log;
    stroke({path[0], path[1], path[1] + (path[1] - path[0])});
    EXPECT_EQ(cv::countNonZero(shownRaster()), 0);
    EXPECT_TRUE(log.contains("summ 0"));
    EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
    EXPECT_DOUBLE_EQ(layerOpacity(vc().repairBtnTool05), 0.7);
    EXPECT_TRUE(vc().addBtn->isEnabled());
    EXPECT_FALSE(vc().showToolSelector->isHidden());
}

TEST_F(StrokeTest, PanModeAndTheStartPanelKeepThePictureUntouched) {
    eraserLook();
    const cv::Size size = st().imageMat.size();
    const std::vector<QPointF> path = {viewPointOf(size.width * 0.4, size.height * 0.5),
                                       viewPointOf(size.width * 0.6, size.height * 0.5)};
    st().panMode = true;
    stroke(path);
    EXPECT_EQ(cv::countNonZero(shownRaster()), 0);
    st().panMode = false;

    vc().bottomViewStart->show();
    LogCapture log;
    stroke(path);
    EXPECT_EQ(cv::countNonZero(shownRaster()), 0);
    EXPECT_TRUE(log.contains("tap"));
    EXPECT_FALSE(log.contains("I set beginimg"));
}

TEST_F(StrokeTest, PatchDragMovesTmp3InsteadOfPainting) {
    eraserLook();
    st().cloneDragMode = true;
    vc().tmp3->setGeometry(100, 80, 50, 50);
    vc().tmp3->show();
    const QPointF start = vc().mainImgV->fitRect().center();
    stroke({start, start + QPointF(30, -10), start + QPointF(45, 5)});
    EXPECT_EQ(vc().tmp3->geometry(), QRect(145, 85, 50, 50));
    EXPECT_EQ(cv::countNonZero(shownRaster()), 0);
    EXPECT_TRUE(st().cloneDragging);
}

}  // namespace
}  // namespace pm::testing
