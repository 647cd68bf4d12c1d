// The clone stamp and the smoothing brush in the offscreen editor, driven by mouse events the
// way a user paints and drags.
#include <opencv2/imgproc.hpp>
#include <thread>
#include <variant>

#include "engine/brushes/clone_patch.h"
#include "engine/brushes/patch_geometry.h"
#include "engine/brushes/smoothing.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/painting/stroke.h"
#include "editor_fixture.h"
#include "app/brushes/brushes.h"
#include "app/brushes/replicator_tool.h"
#include "app/brushes/smooth_tool.h"
#include "app/fullres/edit_history.h"

namespace pm::testing {
namespace {

class BrushesToolTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (const char* key : {"firstOpen", "firstOpenReplicator", "firstOpenSmooth"}) Preferences::setBool(key, true);
    }

    ViewController& vc() { return editor(); }
    ReplicatorTool& replicator() { return replicatorTool(vc()); }

    // Texture on the left, a flat colour on the right, so a copy shows where it lands. The
    // working image is 1024 x 768.
    void loadPhoto() {
        cv::Mat raster(192, 256, CV_8UC4);
        cv::RNG(11).fill(raster, cv::RNG::UNIFORM, 0, 256);
        raster.colRange(128, 256).setTo(cv::Scalar(90, 160, 200, 255));
        raster.reshape(1, raster.rows * raster.cols).col(3).setTo(255);
        load(Picture::fromRaster(raster));
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
    }

    QPointF viewPoint(QWidget* w, double x, double y) {
        const QRectF fit = vc().mainImgV->fitRect();
        const cv::Size size = st().imageMat.size();
        const QPointF inMain(fit.x() + x * fit.width() / size.width, fit.y() + y * fit.height() / size.height);
        return w->mapFrom(vc().mainImgV, inMain);
    }

    // A horizontal stroke in image pixels on the photo view.
    void strokeAcross(double x0, double x1, double y) {
        QWidget* w = vc().mainImgV;
        sendMouse(QEvent::MouseButtonPress, w, viewPoint(w, x0, y));
        for (int i = 1; i <= 20; ++i) sendMouse(QEvent::MouseMove, w, viewPoint(w, x0 + (x1 - x0) * i / 20, y));
        sendMouse(QEvent::MouseButtonRelease, w, viewPoint(w, x1, y));
    }

    // Drags the floating patch by `by` points, starting on it at image pixel (x, y).
    void dragPatch(double x, double y, QPointF by) {
        QWidget* root = vc().rootView;
        const QPointF start = vc().mainImgV->mapTo(root, viewPoint(vc().mainImgV, x, y));
        auto send = [&](QEvent::Type type, QPointF inRoot) { sendMouse(type, vc().tmp3, vc().tmp3->mapFrom(root, inRoot)); };
        send(QEvent::MouseButtonPress, start);
        for (int i = 1; i <= 10; ++i) send(QEvent::MouseMove, start + by * i / 10.0);
        send(QEvent::MouseButtonRelease, start + by);
    }

    // The source painted straight into the overlay, then the stroke end's hook from a worker.
    void buildPatchFromWorker(const cv::Mat& mask) {
        st().maskImage = UIImageFromCVMat(mask);
        vc().mainImgV->setPicture(st().maskImage);
        std::thread(replicatorTool(vc()).strokeEndWork()).join();
    }

    size_t historySize() { return st().aOfImgs ? st().aOfImgs->size() : 0; }
};

// Source stroke, drag by a known offset, apply: the target now holds the source's pixels, and
// the three first-use hints come one at a time.
TEST_F(BrushesToolTest, CloneByMouseCopiesTheSourceToWhereThePatchWasDragged) {
    loadPhoto();
    Preferences::setBool("firstOpen", false);
    Preferences::setBool("firstOpenReplicator", false);
    vc().tool04enable();
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("rep3"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpen"));
    EXPECT_FALSE(Preferences::boolForKey("firstOpenReplicator"));
    HintBubble::current()->dismiss();
    QApplication::processEvents();  // the window becomes active again, which closes any popup
    EXPECT_FALSE(vc().applytool04btn->isEnabled());

    const cv::Mat before = st().imageMat.clone();
    strokeAcross(200, 320, 300);
    ASSERT_TRUE(waitFor([this] { return st().cloneDragMode; }));
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("rep1"));
    HintBubble::current()->dismiss();
    EXPECT_FALSE(vc().tmp3->isHidden());
    EXPECT_EQ(vc().tmp3->geometry(), vc().mainImgV->geometry());  // over its source
    EXPECT_TRUE(vc().applytool04btn->isEnabled());
    EXPECT_FALSE(vc().rotationSlider->isHidden());
    EXPECT_TRUE(vc().tool04Brush->isHidden());
    EXPECT_TRUE(vc().undoBtn->isHidden());
    EXPECT_FALSE(vc().undoDrawBtn->isHidden());
    EXPECT_EQ(st().rotMatB.data, st().rotMatA.data);
    EXPECT_EQ(st().rotMatC.data, st().rotMatA.data);
    const cv::Mat feathered = st().maskMat.clone();
    ASSERT_GT(cv::countNonZero(feathered == 255), 500);

    dragPatch(260, 300, QPointF(150, 40));
    const QRectF fit = vc().tmp3->fitRect();
    const cv::Point off = patchOffsetInPixels({150, 40}, {fit.width(), fit.height()}, before.size());
    ASSERT_GT(off.x, 100);
    const size_t entries = historySize();
    LogCapture log;
    vc().applytool04btn->click();
    EXPECT_TRUE(log.contains(QString::asprintf("offx %d offy %d view %fx%f img %dx%d", off.x, off.y, fit.width(),
                                               fit.height(), before.cols, before.rows)
                                 .toStdString()));
    EXPECT_EQ(historySize(), entries + 1);
    EXPECT_FALSE(st().cloneDragMode);
    EXPECT_TRUE(st().maskMat.empty() && st().selMat.empty());
    EXPECT_TRUE(vc().tmp3->isHidden());
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("rep2"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpenReplicator"));

    const cv::Mat& after = st().imageMat;
    int copied = 0;
    for (int y = 0; y < before.rows; ++y) {
        for (int x = 0; x < before.cols; ++x) {
            if (feathered.at<uchar>(y, x) != 255) continue;
            const cv::Vec4b src = before.at<cv::Vec4b>(y, x);
            const cv::Vec4b dst = after.at<cv::Vec4b>(y + off.y, x + off.x);
            ASSERT_EQ(cv::Vec3b(dst[0], dst[1], dst[2]), cv::Vec3b(src[0], src[1], src[2]));
            ++copied;
        }
    }
    EXPECT_GT(copied, 500);
    // Far from the target the photo is untouched.
    EXPECT_EQ(cv::norm(after(cv::Rect(0, 0, 1024, 200)), before(cv::Rect(0, 0, 1024, 200)), cv::NORM_INF), 0.0);

    vc().undoPress();
    EXPECT_EQ(historySize(), entries);
}

// The stroke end calls the hook on a worker: nothing happens until the main thread runs the
// posted work. Turning and mirroring then act on the patch alone, and dropping it leaves the
// photo and the history exactly as they were.
TEST_F(BrushesToolTest, TurnMirrorCentreAndDropLeaveThePhotoAsItWas) {
    loadPhoto();
    vc().tool04enable();
    const cv::Mat before = st().imageMat.clone();
    const size_t entries = historySize();
    cv::Mat mask = cv::Mat::zeros(before.size(), CV_8UC1);
    cv::circle(mask, {150, 500}, 40, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    buildPatchFromWorker(mask);
    EXPECT_FALSE(st().cloneDragMode);
    EXPECT_TRUE(vc().tmp3->isHidden());
    ASSERT_TRUE(waitFor([this] { return st().cloneDragMode; }));

    // A quarter turn about the disc's own centroid (150, 500), not the photo's middle: the disc
    // stays where it was, and its pixel 20 to the right of the centroid is now 20 above it,
    // the one 20 below now 20 to the right.
    ASSERT_EQ(getCenterOfDraw(st().maskMat), cv::Point2f(150, 500));
    vc().rotationSlider->setValue(90.0f);
    replicator().rotateSliding();
    const cv::Mat& turned = st().rotMatC;
    const cv::Mat& unturned = st().rotMatB;
    EXPECT_EQ(turned.at<cv::Vec4b>(500, 150)[3], 255);
    EXPECT_EQ(turned.at<cv::Vec4b>(480, 150), unturned.at<cv::Vec4b>(500, 170));
    EXPECT_EQ(turned.at<cv::Vec4b>(500, 170), unturned.at<cv::Vec4b>(520, 150));
    EXPECT_NE(unturned.at<cv::Vec4b>(500, 170), unturned.at<cv::Vec4b>(500, 130));

    vc().rotationSlider->setValue(37.6f);
    replicator().rotateSliding();
    EXPECT_EQ(st().patchAngle, 37);
    EXPECT_NE(st().rotMatC.data, st().rotMatB.data);

    const QPointF start = replicator().patchOffset();
    LogCapture log;
    vc().mirrorLeft->click();
    // The centroid moved from x 150 to 873 in the mirrored mask; the view follows it back.
    const float s = patchDisplayScale({vc().tmp3->fitRect().width(), vc().tmp3->fitRect().height()}, before.size());
    EXPECT_NEAR(replicator().patchOffset().x() - start.x(), (150.0 - 873.0) * s, 1.0);
    EXPECT_TRUE(vc().mirrorLeft->isEnabled());  // the blink has ended (animations are instant here)
    vc().mirrorUp->click();
    const std::string prefix = "Has to be moved to: ";
    double logged = 0;
    for (const std::string& line : log.lines())
        if (line.rfind(prefix, 0) == 0) logged = std::stod(line.substr(prefix.size()));
    EXPECT_NEAR(logged, (500.0 - 267.0) * s, 0.5);

    vc().scrollV->setZoomScale(3);
    vc().centerBtn->click();
    EXPECT_EQ(vc().scrollV->zoomScale(), 1.0);
    const cv::Point2f c = getCenterOfDraw(st().maskMat);
    const QPointF centred = replicator().patchOffset();
    const QRectF fit = vc().tmp3->fitRect();
    EXPECT_NEAR(fit.x() + centred.x() + c.x * s, fit.center().x(), 0.5);
    EXPECT_NEAR(fit.y() + centred.y() + c.y * s, fit.center().y(), 0.5);

    vc().undoDrawBtn->click();
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0.0);
    EXPECT_EQ(historySize(), entries);
    EXPECT_FALSE(st().cloneDragMode);
    EXPECT_TRUE(vc().tmp3->isHidden());
    EXPECT_TRUE(vc().undoDrawBtn->isHidden());
    EXPECT_FALSE(vc().applytool04btn->isEnabled());
    EXPECT_EQ(vc().rotationSlider->value(), 0.0f);
    EXPECT_EQ(st().maskMat.size(), before.size());
    EXPECT_EQ(cv::countNonZero(st().maskMat), 0);
    EXPECT_DOUBLE_EQ(vc().mainImgV->alpha(), 0.5);
}

// After Centre or a mirror the patch's offset has a fractional part; the copy lands where the
// patch is shown, at the view's whole points, not where the fraction would put it.
TEST_F(BrushesToolTest, TheCopyLandsWhereThePatchIsShown) {
    loadPhoto();
    vc().tool04enable();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::circle(mask, {151, 497}, 33, cv::Scalar(255), cv::FILLED);
    buildPatchFromWorker(mask);
    ASSERT_TRUE(waitFor([this] { return st().cloneDragMode; }));
    const cv::Size size = st().imageMat.size();
    struct Case {
        const char* name;
        QPushButton* button;
    } cases[] = {{"centre", vc().centerBtn}, {"mirror", vc().mirrorLeft}};
    int differing = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.button->click();
        const QRectF fit = vc().tmp3->fitRect();
        const QPointF placed = replicator().patchOffset();
        const QPoint shown = vc().tmp3->pos();
        const cv::Point exact = patchOffsetInPixels({placed.x(), placed.y()}, {fit.width(), fit.height()}, size);
        const cv::Point seen = patchOffsetInPixels({double(shown.x()), double(shown.y())}, {fit.width(), fit.height()}, size);
        differing += exact != seen;
        if (c.button == vc().mirrorLeft) {
            LogCapture log;
            vc().applytool04btn->click();
            EXPECT_TRUE(log.contains(QString::asprintf("offx %d offy %d view %fx%f img %dx%d", seen.x, seen.y,
                                                       fit.width(), fit.height(), size.width, size.height)
                                         .toStdString()));
        }
    }
    EXPECT_GT(differing, 0) << "the fixture no longer puts the patch between whole points";
}

// The patch keeps its place on the photo however the view is zoomed or the window sized, and
// goes away with its panel.
TEST_F(BrushesToolTest, PatchStaysOnThePhotoAcrossZoomAndWindowSize) {
    loadPhoto();
    vc().tool04enable();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::circle(mask, {300, 300}, 30, cv::Scalar(255), cv::FILLED);
    buildPatchFromWorker(mask);
    ASSERT_TRUE(waitFor([this] { return st().cloneDragMode; }));
    auto offsetInPixels = [this] {
        const QRectF fit = vc().tmp3->fitRect();
        const QPointF at = replicator().patchOffset();
        return patchOffsetInPixels({at.x(), at.y()}, {fit.width(), fit.height()}, st().imageMat.size());
    };
    vc().scrollV->setZoomScale(2.5);
    EXPECT_EQ(vc().tmp3->geometry(), vc().mainImgV->geometry());
    vc().scrollV->setZoomScale(1);

    dragPatch(300, 300, QPointF(90, -35));
    const cv::Point placed = offsetInPixels();
    for (double zoom : {2.0, 4.5, 1.0}) {
        vc().scrollV->setZoomScale(zoom);
        const cv::Point now = offsetInPixels();
        EXPECT_NEAR(now.x, placed.x, 1) << zoom;
        EXPECT_NEAR(now.y, placed.y, 1) << zoom;
    }
    vc().resize(900, 700);
    QApplication::processEvents();
    EXPECT_NEAR(offsetInPixels().x, placed.x, 2);
    EXPECT_NEAR(offsetInPixels().y, placed.y, 2);

    // Another tool taking the screen drops the patch instead of leaving it to be dragged unseen.
    vc().tool03enable();
    EXPECT_FALSE(st().cloneDragMode);
    EXPECT_TRUE(vc().tmp3->isHidden());
    EXPECT_TRUE(vc().undoDrawBtn->isHidden());
}

// Every smoothing stroke is one undo step that softens only around the stroke; the apply
// button right after a stroke finds nothing left to smooth.
TEST_F(BrushesToolTest, SmoothingStrokesAreOneUndoStepEach) {
    loadPhoto();
    Preferences::setBool("firstOpenSmooth", false);
    Preferences::setBool("firstOpen", false);
    vc().tool03enable();
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("smooth1"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpenSmooth"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpen"));
    HintBubble::current()->dismiss();
    EXPECT_DOUBLE_EQ(vc().mainImgV->alpha(), 0.5);

    // The two sliders at different odd-making values: 4 feathers with a 5 x 5 kernel, 14 blurs
    // with 15 x 15 (and paints a 28-pixel stroke).
    vc().gaussInnerRadius->setValue(4.0f);
    vc().brushSliderSmooth->setValue(14.0f);
    const cv::Mat before = st().imageMat.clone();
    const size_t entries = historySize();
    strokeAcross(100, 300, 200);
    ASSERT_TRUE(waitFor([&] { return historySize() == entries + 1; }));
    const cv::Mat once = st().imageMat.clone();
    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_FALSE(steps.empty());
    const auto* smooth = std::get_if<SmoothEdit>(&steps.back().action);
    ASSERT_NE(smooth, nullptr);
    EXPECT_EQ(smooth->featherKernel, 5);
    EXPECT_EQ(smooth->blurKernel, 15);
    cv::Mat painted = smooth->mask.clone();
    ASSERT_GT(cv::countNonZero(painted), 0);
    EXPECT_EQ(cv::norm(once, applyGaussianBlur(painted, before, 5, 15), cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(once(cv::Rect(100, 190, 200, 20)), before(cv::Rect(100, 190, 200, 20)), cv::NORM_L1), 0.0);
    EXPECT_EQ(cv::norm(once(cv::Rect(0, 400, 1024, 368)), before(cv::Rect(0, 400, 1024, 368)), cv::NORM_INF), 0.0);
    EXPECT_DOUBLE_EQ(vc().mainImgV->alpha(), 1.0);
    EXPECT_TRUE(st().maskMat.empty());
    EXPECT_FALSE(vc().setInitialBtn->isHidden());

    vc().gaussApplier->click();
    QApplication::processEvents();
    EXPECT_EQ(historySize(), entries + 1);
    EXPECT_EQ(cv::norm(st().imageMat, once, cv::NORM_INF), 0.0);

    strokeAcross(100, 300, 500);
    ASSERT_TRUE(waitFor([&] { return historySize() == entries + 2; }));
    vc().undoPress();
    EXPECT_EQ(historySize(), entries + 1);
}

}  // namespace
}  // namespace pm::testing
