// The eraser panel end to end on a real photo: the repair runs on its worker while the editor
// stays live, changes only pixels within reach of the mask, and leaves one history entry.
#include <QFile>
#include <QMouseEvent>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"
#include "app/inpaint/eraser_tool.h"
#include "app/inpaint/loading_overlay.h"
#include "app/shell/keyboard.h"

namespace pm::testing {
namespace {

// Generous: a debug build on a busy machine fills the larger masks below in seconds.
constexpr int kRepairLimitMs = 180000;

class EraserToolTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenEraser", true);
    }

    ViewController& vc() { return editor(); }
    EraserTool& eraser() { return *vc().eraserTool(); }

    // fruits.jpg with a near-white scratch, loaded at the 1024-pixel working size.
    void loadScratchedPhoto() {
        auto photo = readPicture(QFile::encodeName(dataPath("fruits.jpg")).toStdString());
        ASSERT_TRUE(photo);
        scratched_ = *photo;
        scratched_.raster = photo->raster.clone();
        cv::line(scratched_.raster, {120, 150}, {260, 175}, cv::Scalar(250, 250, 248, 255), 3);
        load(scratched_);
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
    }

    // Paints the overlay as strokes would: white where the mask is, shown in the front view.
    void paintMask(const cv::Mat& mask) {
        st().maskImage = UIImageFromCVMat(mask);
        vc().mainImgV->setPicture(st().maskImage);
        st().maskPainted = true;
        setEnabledWithOpacity(vc().repairBtnTool05, true);
    }

    // Drags the mouse along the scratch (working-size pixels (240, 300) to (520, 350)) on the
    // photo view, as a user covers it with the eraser's brush; returns the mask it painted.
    cv::Mat strokeAlongScratch() {
        const QRectF fit = vc().mainImgV->fitRect();
        const cv::Size size = st().imageMat.size();
        auto viewPoint = [&](double x, double y) {
            return QPointF(fit.x() + x * fit.width() / size.width, fit.y() + y * fit.height() / size.height);
        };
        auto send = [this](QEvent::Type type, QPointF p) { sendMouse(type, vc().mainImgV, p); };
        send(QEvent::MouseButtonPress, viewPoint(240, 300));
        for (int i = 1; i <= 28; ++i) send(QEvent::MouseMove, viewPoint(240 + 10 * i, 300 + 50.0 * i / 28));
        send(QEvent::MouseButtonRelease, viewPoint(520, 350));
        cv::Mat mask = cvMatGrayFromUIImage(st().maskImage) > 0;
        return mask;
    }

    bool waitForRepair() {
        return waitFor([this] { return !eraser().isRepairing(); }, kRepairLimitMs);
    }

    bool waitForPercentage() {
        return waitFor(
            [this] {
                QLabel* label = progressLabel();
                return !eraser().isRepairing() || (label && label->text().contains(QLatin1Char('%')));
            },
            kRepairLimitMs);
    }

    Picture scratched_;
};

TEST_F(EraserToolTest, OpeningPreparesAnEmptyMaskAndShowsTheHintOnce) {
    loadScratchedPhoto();
    Preferences::setBool("firstOpenEraser", false);
    Preferences::setBool("firstOpen", false);
    vc().tool05open();  // the general hints have not been shown yet: no eraser hint either
    EXPECT_EQ(HintBubble::current(), nullptr);
    EXPECT_FALSE(Preferences::boolForKey("firstOpenEraser"));

    Preferences::setBool("firstOpen", true);
    vc().tool05open();
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("eraser1"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpenEraser"));
    HintBubble::current()->dismiss();
    vc().tool05open();
    EXPECT_EQ(HintBubble::current(), nullptr);

    EXPECT_FALSE(vc().tool05->isHidden());
    EXPECT_EQ(st().brushRadius, 15);
    EXPECT_TRUE(st().paintEnabled);
    EXPECT_FALSE(st().maskPainted);
    EXPECT_EQ(st().maskMat.size(), st().imageMat.size());
    EXPECT_EQ(cv::countNonZero(st().maskMat), 0);
    EXPECT_DOUBLE_EQ(vc().mainImgV->alpha(), 0.5);
    EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
    EXPECT_FALSE(vc().undoBtn->isEnabled());  // only the loaded photo in the history
}

// Both precisions: the scratch is filled, nothing farther than R + 6 pixels from the mask
// changes by a single bit, and the result is one new history entry and the last-worked photo.
TEST_F(EraserToolTest, RepairFillsTheMaskAndLeavesTheRestBitIdentical) {
    struct Case {
        int precision;
        int margin;
    };
    for (const Case& c : {Case{0, 32}, Case{1, 64}}) {
        SCOPED_TRACE(c.precision);
        loadScratchedPhoto();
        vc().tool05open();
        vc().precisionSelector->setSelectedSegmentIndex(c.precision);
        const cv::Mat before = st().imageMat.clone();
        const size_t entries = st().aOfImgs->size();
        QFile::remove(lastSavedPath());
        const cv::Mat mask = strokeAlongScratch();
        ASSERT_GT(cv::countNonZero(mask), 0);
        ASSERT_TRUE(vc().repairBtnTool05->isEnabled());  // the stroke armed the repair

        LogCapture log;
        vc().repairBtnTool05->click();
        EXPECT_TRUE(InputSuspension::instance().isIgnoring());
        EXPECT_NE(eraserLoadingView(), nullptr);
        ASSERT_TRUE(waitForRepair());

        const int R = st().eraser.patchRadius;
        EXPECT_EQ(R, 8);
        EXPECT_TRUE(log.contains("Inpainting with radius 8 and speed 0"));
        // The crop is the painted box with the precision's margin on every side.
        const cv::Rect box = cv::boundingRect(mask);
        EXPECT_TRUE(log.contains(cv::format("### %d %d %d %d size 1024x960", box.x - c.margin, box.y - c.margin,
                                            box.width + 2 * c.margin, box.height + 2 * c.margin)));
        // Distance of every pixel to the nearest painted one.
        cv::Mat distance;
        cv::distanceTransform(mask == 0, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        const cv::Mat far = distance > float(R + 6);
        const cv::Mat differs = st().imageMat != before;
        cv::Mat changed;
        cv::reduce(differs.reshape(1, int(before.total())), changed, 1, cv::REDUCE_MAX);
        changed = changed.reshape(1, before.rows);
        EXPECT_EQ(cv::countNonZero(changed & far), 0);
        // The near-white scratch is gone: the painted pixels now look like the fruit around them.
        cv::Mat grey;
        cv::cvtColor(st().imageMat, grey, cv::COLOR_BGRA2GRAY);
        EXPECT_LT(cv::mean(grey, mask)[0], 200.0);

        EXPECT_EQ(st().aOfImgs->size(), entries + 1);
        EXPECT_EQ(cv::norm(st().imageMat, imageMatFromPicture(st().currentImage), cv::NORM_INF), 0);
        auto saved = readPicture(QFile::encodeName(lastSavedPath()).toStdString());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->raster.size(), before.size());
        // The panel is ready for the next stroke and the screen is live again.
        EXPECT_EQ(eraserLoadingView(), nullptr);
        EXPECT_FALSE(InputSuspension::instance().isIgnoring());
        EXPECT_EQ(cv::countNonZero(st().maskMat), 0);
        EXPECT_FALSE(vc().repairBtnTool05->isEnabled());
        EXPECT_TRUE(vc().undoBtn->isEnabled());
        EXPECT_EQ(vc().backimg->picture().raster.data, st().currentImage.raster.data);
    }
}

TEST_F(EraserToolTest, EmptyMaskEndsWithoutChangingThePicture) {
    loadScratchedPhoto();
    vc().tool05open();
    const cv::Mat before = st().imageMat.clone();
    // As a stroke that was painted back to black would have left them.
    vc().addBtn->setEnabled(false);
    vc().showToolSelector->hide();
    vc().eraserTool()->applyTool05();
    ASSERT_TRUE(waitForRepair());
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0);
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_TRUE(st().currentImage.isNull());
    EXPECT_EQ(eraserLoadingView(), nullptr);
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_TRUE(vc().addBtn->isEnabled());
    EXPECT_FALSE(vc().showToolSelector->isHidden());
    EXPECT_TRUE(openAlerts().empty()) << "nothing went wrong, so nothing is reported";
}

// A 6400 x 100 photo works at 1024 x 16, thinner than one patch: the repair cannot run, and
// the user is told why instead of seeing it end silently.
TEST_F(EraserToolTest, PhotoThinnerThanAPatchIsReported) {
    load(solidPicture(1024, 16, {90, 100, 110, 255}));
    vc().tool05open();
    const cv::Mat before = st().imageMat.clone();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::rectangle(mask, cv::Rect(500, 4, 40, 8), cv::Scalar(255), cv::FILLED);
    paintMask(mask);
    vc().eraserTool()->applyTool05();
    ASSERT_TRUE(waitForRepair());
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0);
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_EQ(openAlerts().front()->informativeText(), localizedString("toothin"));
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_TRUE(vc().addBtn->isEnabled());
}

TEST_F(EraserToolTest, SecondRepairCannotStartWhileOneRuns) {
    loadScratchedPhoto();
    vc().tool05open();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::rectangle(mask, cv::Rect(300, 300, 160, 60), cv::Scalar(255), cv::FILLED);
    paintMask(mask);
    LogCapture log;
    vc().repairBtnTool05->click();
    // The percentage shows while the worker fills: the main thread is free.
    ASSERT_TRUE(waitForPercentage());
    ASSERT_TRUE(eraser().isRepairing()) << "the repair ended before a percentage was seen";

    clickAsUser(vc().repairBtnTool05);  // swallowed: input is suspended
    eraser().applyTool05();             // refused: one is running
    ASSERT_TRUE(waitForRepair());
    QApplication::processEvents();
    int started = 0;
    for (const auto& line : log.lines()) started += line.rfind("Inpainting with radius", 0) == 0;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(st().aOfImgs->size(), 2u);
}

TEST_F(EraserToolTest, EscCancelsARunningRepairWithoutAHistoryEntry) {
    loadScratchedPhoto();
    vc().tool05open();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::rectangle(mask, cv::Rect(300, 300, 160, 60), cv::Scalar(255), cv::FILLED);
    paintMask(mask);
    const cv::Mat before = st().imageMat.clone();
    vc().repairBtnTool05->click();
    ASSERT_TRUE(waitForPercentage());
    ASSERT_TRUE(eraser().isRepairing()) << "the repair ended before a percentage was seen";
    // Input is suspended while the repair runs; Esc must still get through to its shortcut.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(static_cast<QObject&>(InputSuspension::instance()).eventFilter(vc().mainImgV, &esc));
    EXPECT_TRUE(escapePressed(vc()));
    EXPECT_FALSE(eraser().isRepairing());
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    // Whatever the worker still delivers is dropped.
    waitFor([] { return false; }, 1500);
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0);
    EXPECT_TRUE(vc().addBtn->isEnabled());
}

TEST_F(EraserToolTest, ClosingTheWindowDuringARepairStopsItCleanly) {
    loadScratchedPhoto();
    vc().tool05open();
    const cv::Mat before = st().imageMat.clone();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::rectangle(mask, cv::Rect(300, 300, 160, 60), cv::Scalar(255), cv::FILLED);
    paintMask(mask);
    vc().repairBtnTool05->click();
    ASSERT_TRUE(waitForPercentage());
    ASSERT_TRUE(eraser().isRepairing());

    vc().close();
    vc_.reset();  // waits for the worker, which stops at its next step
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_EQ(eraserLoadingView(), nullptr);
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0);
}

TEST_F(EraserToolTest, OverlayLooks) {
    load(solidPicture(80, 60, {90, 90, 90, 255}));
    struct Case {
        const char* reduceTransparency;
        bool hasLabel;
    };
    for (const Case& c : {Case{"0", true}, Case{"1", false}}) {
        SCOPED_TRACE(c.reduceTransparency);
        qputenv("PHOTOMEND_REDUCE_TRANSPARENCY", c.reduceTransparency);
        progressLabel() = nullptr;
        showLoadingTool05(vc());
        ASSERT_NE(eraserLoadingView(), nullptr);
        EXPECT_EQ(eraserLoadingView()->geometry(), vc().rootView->rect());
        EXPECT_TRUE(InputSuspension::instance().isIgnoring());
        EXPECT_EQ(progressLabel() != nullptr, c.hasLabel);
        EXPECT_EQ(eraserLoadingView()->findChild<QLabel*>("progressLabel") != nullptr, c.hasLabel);
        vc().resize(900, 700);  // the overlay follows the window
        QApplication::processEvents();
        EXPECT_EQ(eraserLoadingView()->geometry(), vc().rootView->rect());
        removeLoadingTool05();
        EXPECT_EQ(eraserLoadingView(), nullptr);
        InputSuspension::instance().end();

        loadingNoLock(vc());
        EXPECT_FALSE(InputSuspension::instance().isIgnoring());
        removeLoadingTool05();
    }
    qunsetenv("PHOTOMEND_REDUCE_TRANSPARENCY");
}

}  // namespace
}  // namespace pm::testing
