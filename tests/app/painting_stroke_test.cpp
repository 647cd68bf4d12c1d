// Strokes on the photo view: mouse events on mainImgV go through the editor's own event
// handling, so the geometry below is the real widget geometry of a 1280 x 800 window.
#include <QMouseEvent>
#include <QPointer>
#include <atomic>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"
#include "app/inpaint/eraser_tool.h"
#include "app/painting/painting.h"
#include "app/platform/dispatch.h"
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

// What a stroke aimed at the given image points must paint, worked out from the points alone:
// each move paints from the previous point halfway to the new one, 2 x radius wide with round
// ends. Counts the pixels that break it: centres more than a pixel inside a piece must be fully
// painted and those more than a pixel outside every piece untouched; the band between is the
// anti-aliased edge and may be anything.
int strokeMismatches(const cv::Mat& shown, const std::vector<cv::Point2d>& aimed, int radius) {
    cv::Mat grey = shown;
    if (shown.channels() == 4) cv::cvtColor(shown, grey, cv::COLOR_RGBA2GRAY);
    const auto distance = [](cv::Point2d p, cv::Point2d a, cv::Point2d b) {
        const cv::Point2d ab = b - a;
        const double len2 = ab.dot(ab);
        const double t = len2 > 0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
        return cv::norm(p - (a + t * ab));
    };
    int wrong = 0;
    for (int r = 0; r < grey.rows; ++r) {
        for (int c = 0; c < grey.cols; ++c) {
            const cv::Point2d centre(c + 0.5, r + 0.5);
            double nearest = 1e9;
            for (size_t i = 1; i < aimed.size(); ++i)
                nearest = std::min(nearest, distance(centre, aimed[i - 1], (aimed[i - 1] + aimed[i]) * 0.5));
            const uchar v = grey.at<uchar>(r, c);
            if (nearest < radius - 1.0 && v != 255) ++wrong;
            if (nearest > radius + 1.0 && v != 0) ++wrong;
        }
    }
    return wrong;
}

// The eraser leaves its brush armed; a panel that does not paint must disarm it, or after
// "Original" puts the photo in the front view a stroke would switch back to the eraser and paint
// the photo itself, which the repair would then take as its mask.
TEST_F(StrokeTest, AStrokeOnAPanelThatDoesNotPaintLeavesThePhotoAlone) {
    for (void (ViewController::*open)() : {&ViewController::tool06open, &ViewController::tool07open,
                                           &ViewController::tool08open, &ViewController::tool01enable}) {
        eraserLook();
        (vc().*open)();
        vc().setSrcInitial();
        QApplication::processEvents();
        const cv::Mat before = shownRaster().clone();
        ASSERT_EQ(cv::norm(before, st().loadedImage.raster, cv::NORM_INF), 0);
        stroke({viewPointOf(100, 100), viewPointOf(300, 200), viewPointOf(500, 250)});
        EXPECT_EQ(cv::norm(shownRaster(), before, cv::NORM_INF), 0);
        EXPECT_TRUE(vc().tool05->isHidden());
        EXPECT_FALSE(st().maskPainted);
    }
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
    std::vector<cv::Point2d> aimed;
    std::vector<QPointF> points;
    for (int i = 0; i <= 10; ++i) {
        aimed.emplace_back(size.width * (0.25 + 0.05 * i), size.height * 0.5);
        points.push_back(viewPointOf(aimed.back().x, aimed.back().y));
    }
    LogCapture log;
    stroke(points);

    const cv::Mat painted = shownRaster();
    EXPECT_EQ(strokeMismatches(painted, aimed, 12), 0);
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

// Strokes in other directions and with other brushes cover what their points say.
TEST_F(StrokeTest, StrokesCoverTheirHalfwayPieces) {
    const cv::Size size = st().imageMat.size();
    struct Case {
        const char* what;
        int radius;
        std::vector<cv::Point2d> aimed;
    } cases[] = {
        {"diagonal", 20, {{100, 100}, {160, 150}, {220, 200}, {280, 250}, {340, 300}}},
        {"short and upwards", 5, {{600, 300}, {600, 290}, {604, 280}}},
        {"turning", 9, {{300, 350}, {340, 350}, {340, 390}, {300, 390}}},
    };
    for (const Case& c : cases) {
        eraserLook();
        // A stroke closes the tool menu; let it settle first, so the photo keeps its place on
        // screen while the stroke is under way.
        vc().closeTools();
        waitFor([] { return false; }, 600);
        st().brushRadius = c.radius;
        std::vector<QPointF> points;
        for (const cv::Point2d& p : c.aimed) points.push_back(viewPointOf(p.x, p.y));
        stroke(points);
        ASSERT_EQ(shownRaster().size(), size) << c.what;
        EXPECT_GT(cv::countNonZero(shownRaster()), 0) << c.what;
        EXPECT_EQ(strokeMismatches(shownRaster(), c.aimed, c.radius), 0) << c.what;
    }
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

// Painting the eraser's mask back to black leaves nothing to repair: Open, the tool menu and
// Undo (with steps to undo) come back, as after a repair that changed nothing.
TEST_F(StrokeTest, MaskPaintedBackToBlackGivesTheChromeBack) {
    st().currentImage = st().loadedImage;
    vc().arrayAddCurImage();
    vc().arrayAddCurImage();
    eraserLook();
    ASSERT_GE(st().aOfImgs->size(), 2u);
    const cv::Size size = st().imageMat.size();
    const std::vector<QPointF> points = {viewPointOf(size.width * 0.3, size.height * 0.5),
                                         viewPointOf(size.width * 0.5, size.height * 0.5),
                                         viewPointOf(size.width * 0.7, size.height * 0.5)};
    vc().tool05segment->setSelectedSegmentIndex(0);
    stroke(points);
    ASSERT_GT(cv::countNonZero(shownRaster()), 0);
    ASSERT_FALSE(vc().undoBtn->isEnabled());

    vc().tool05segment->setSelectedSegmentIndex(1);
    st().brushRadius *= 3;
    stroke(points);
    ASSERT_EQ(cv::countNonZero(shownRaster()), 0);
    EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
    EXPECT_TRUE(vc().addBtn->isEnabled());
    EXPECT_FALSE(vc().showToolSelector->isHidden());
    EXPECT_FALSE(vc().undoBtn->isHidden());
    EXPECT_TRUE(vc().undoBtn->isEnabled());
    EXPECT_EQ(layerOpacity(vc().undoBtn), 1.0);
}

// The brush tools' stroke-end work runs on a pool thread; what it does comes back to the main
// thread, after the stroke end has finished with the editor state.
TEST_F(StrokeTest, StrokeEndWorkRunsOffTheMainThreadAndPostsItsResultBack) {
    struct Case {
        void (ViewController::*open)();
        ToolPanel* panel;
    } cases[] = {{&ViewController::tool03enable, vc().tool03}, {&ViewController::tool04enable, vc().tool04}};
    for (const Case& c : cases) {
        std::atomic<int> offMain{0};
        int applied = 0;
        bool strokeFinished = false;
        QPointer<ViewController> editor(&vc());
        ToolStandIn standIn(vc(), c.panel);
        standIn.strokeEnd = [&, editor] {
            if (!isMainThread()) ++offMain;
            mainAsync([&, editor] {
                if (!editor) return;
                strokeFinished = st().beginImg.isNull() && st().endImg.isNull();
                ++applied;
            });
        };
        (vc().*c.open)();
        st().paintEnabled = true;
        vc().mainImgV->setPicture(st().loadedImage);
        vc().mainImgV->setAlpha(0.5);
        QApplication::processEvents();
        stroke({viewPointOf(200, 200), viewPointOf(300, 220), viewPointOf(400, 240)});
        ASSERT_TRUE(waitFor([&] { return applied == 1; }));
        EXPECT_EQ(offMain.load(), 1);
        EXPECT_TRUE(strokeFinished);
    }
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
    ToolStandIn smooth(vc(), vc().tool03);
    ToolStandIn replicator(vc(), vc().tool04);
    smooth.strokeEnd = replicator.strokeEnd = std::function<void()>();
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

// Unpainting along the painted stroke with the same brush leaves faint traces of the soft
// rim. They are not damage: Repair goes off, and a repair asked for anyway (Enter, a queued
// click) ends with no history step.
TEST_F(StrokeTest, ResidueOfAnErasedStrokeIsNotDamage) {
    eraserLook();
    const size_t steps = st().aOfImgs->size();
    const cv::Size size = st().imageMat.size();
    const std::vector<QPointF> path = {viewPointOf(size.width * 0.3, size.height * 0.4),
                                       viewPointOf(size.width * 0.45, size.height * 0.5),
                                       viewPointOf(size.width * 0.6, size.height * 0.55)};
    st().brushRadius = 12;
    stroke(path);
    ASSERT_TRUE(vc().repairBtnTool05->isEnabled());
    vc().tool05segment->setSelectedSegmentIndex(1);
    stroke(path);
    const cv::Mat grey = cvMatGrayFromUIImage(vc().mainImgV->picture());
    ASSERT_GT(cv::countNonZero(grey), 0) << "the erased stroke leaves a faint rim";
    ASSERT_EQ(cv::countNonZero(grey > 127), 0);
    EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
    EXPECT_TRUE(vc().addBtn->isEnabled());

    vc().eraserTool()->applyTool05();
    ASSERT_TRUE(waitFor([&] { return !vc().eraserTool()->isRepairing(); }, 60000));
    EXPECT_EQ(st().aOfImgs->size(), steps);
    EXPECT_TRUE(st().currentImage.isNull());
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
