// The filter panels on a real photo: preview in the background, apply as one undo step,
// cancel without one, and slider moves while a run computes.
#include <QAbstractButton>
#include <QFile>
#include <QShortcut>
#include <QShortcutEvent>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "editor_fixture.h"
#include "app/filters/filter_panel.h"
#include "app/fullres/edit_history.h"
#include "app/shell/keyboard.h"

namespace pm::testing {
namespace {

constexpr int kRunLimitMs = 60000;

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

class FilterPanelTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        auto photo = readPicture(QFile::encodeName(dataPath("fruits.jpg")).toStdString());
        ASSERT_TRUE(photo);
        load(*photo);
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
    }

    FilterTools& filters() { return filterTools(editor()); }
    bool waitForPreview() {
        return waitFor([this] { return !filters().isComputing(); }, kRunLimitMs);
    }
};

TEST_F(FilterPanelTest, PreviewThenCancelLeavesThePictureAndTheHistoryAsTheyWere) {
    ViewController& vc = editor();
    const cv::Mat before = st().imageMat.clone();
    const size_t entries = st().aOfImgs->size();
    st().paintEnabled = true;
    st().maskPainted = true;

    vc.tool07open();
    EXPECT_FALSE(st().paintEnabled);
    EXPECT_FALSE(st().maskPainted);
    // While the preview computes, Ctrl+O is held back: applying the preview afterwards would
    // otherwise replace a newly opened photo. Once the preview is shown it works again.
    EXPECT_TRUE(filters().isComputing());
    int pickerCalls = 0;
    const auto realPicker = ViewController::photoPicker();
    ViewController::photoPicker() = [&pickerCalls](QWidget*) {
        ++pickerCalls;
        return QString();
    };
    QShortcut* open = nullptr;
    for (QShortcut* sc : vc.findChildren<QShortcut*>())
        if (sc->key() == QKeySequence(QKeySequence::Open)) open = sc;
    ASSERT_NE(open, nullptr);
    QShortcutEvent press(open->key(), 0);
    QApplication::sendEvent(open, &press);
    EXPECT_EQ(pickerCalls, 0);
    ASSERT_TRUE(waitForPreview());
    QApplication::sendEvent(open, &press);
    EXPECT_EQ(pickerCalls, 1);
    ViewController::photoPicker() = realPicker;
    EXPECT_FLOAT_EQ(vc.sharpenSlider->value(), 3.0f);
    EXPECT_FALSE(sameBytes(vc.mainImgV->picture().raster, UIImageFromCVMat(before).raster));
    EXPECT_TRUE(vc.applySharpenBtn->isEnabled());
    EXPECT_TRUE(vc.cancelSharpenBtn->isEnabled());

    filters().cancelHaze();
    EXPECT_TRUE(sameBytes(st().imageMat, before));
    EXPECT_TRUE(sameBytes(vc.mainImgV->picture().raster, UIImageFromCVMat(before).raster));
    EXPECT_EQ(st().aOfImgs->size(), entries);
    EXPECT_FALSE(vc.applySharpenBtn->isEnabled());
    EXPECT_FALSE(vc.cancelSharpenBtn->isEnabled());
}

TEST_F(FilterPanelTest, EscDuringARunDropsItsResult) {
    ViewController& vc = editor();
    const Picture shownBefore = vc.mainImgV->picture();
    const size_t entries = st().aOfImgs->size();
    vc.tool07open();
    ASSERT_TRUE(filters().isComputing());
    QShortcut* esc = nullptr;
    for (QShortcut* sc : vc.findChildren<QShortcut*>())
        if (sc->key() == QKeySequence(Qt::Key_Escape)) esc = sc;
    ASSERT_NE(esc, nullptr);
    // Keys are held back while a filter computes, all but Esc.
    QShortcutEvent press(esc->key(), 0);
    QApplication::sendEvent(esc, &press);
    EXPECT_FALSE(filters().isComputing());
    EXPECT_FALSE(vc.tool07->isHidden()) << "the first Esc only cancels the run";
    waitFor([] { return false; }, 1500);  // the run's result arrives meanwhile and is dropped
    EXPECT_TRUE(sameBytes(vc.mainImgV->picture().raster, shownBefore.raster));
    EXPECT_EQ(st().aOfImgs->size(), entries);
    EXPECT_FALSE(vc.applySharpenBtn->isEnabled());
}

// Esc on a denoise frees the processor too: its worker ends at the next band of rows.
TEST_F(FilterPanelTest, EscStopsTheDenoisesWorkNotOnlyItsResult) {
    ViewController& vc = editor();
    LogCapture log;
    vc.tool08open();
    ASSERT_TRUE(filters().isComputing());
    ASSERT_TRUE(escapePressed(vc));
    EXPECT_FALSE(filters().isComputing());
    ASSERT_TRUE(waitFor([&] { return log.contains("denoise stopped between bands"); }, kRunLimitMs));
    EXPECT_FALSE(log.contains("done"));
}

TEST_F(FilterPanelTest, ApplyAddsOneStepAndPreparesThePanelAgainWithoutARun) {
    ViewController& vc = editor();
    LogCapture log;
    const size_t entries = st().aOfImgs->size();
    vc.tool06open();
    ASSERT_TRUE(waitForPreview());
    EXPECT_TRUE(log.contains("### ATMOSPHERIC LIGHT 250.000000"));
    EXPECT_FLOAT_EQ(filters().atmosphericLight(), 250.0f);
    EXPECT_EQ(st().hazeMats[0].size(), st().imageMat.size());
    const Picture preview = filters().dehaze().preview();
    const int runs = filters().dehaze().runsStarted();

    filters().applyHazeFinal();
    EXPECT_EQ(st().aOfImgs->size(), entries + 1);
    EXPECT_TRUE(sameBytes(st().currentImage.raster, preview.raster));
    EXPECT_TRUE(sameBytes(st().imageMat, imageMatFromPicture(preview)));
    // Prepared again on the new picture, with no new run.
    EXPECT_EQ(st().filterMat.data, st().imageMat.data);
    EXPECT_EQ(filters().dehaze().runsStarted(), runs);
    EXPECT_FALSE(filters().isComputing());
    EXPECT_FALSE(vc.applyTool06Btn->isEnabled());
    EXPECT_TRUE(vc.undoBtn->isEnabled());
    // The edit record keeps the filter with the strength of the preview applied.
    ASSERT_EQ(editHistory().stepCount(), 1u);
    const EditStep step = editHistory().stepsForExport(false).back();
    ASSERT_TRUE(std::holds_alternative<DehazeEdit>(step.action));
    EXPECT_DOUBLE_EQ(std::get<DehazeEdit>(step.action).w, double(vc.hazePowerSlider->value()));
    EXPECT_EQ(step.workingSize, st().imageMat.size());

    // Undo steps back and prepares the panel on the restored picture, again without a run.
    vc.undoPress();
    EXPECT_EQ(st().aOfImgs->size(), entries);
    EXPECT_EQ(editHistory().stepCount(), 0u);
    EXPECT_EQ(st().filterMat.data, st().imageMat.data);
    EXPECT_EQ(filters().dehaze().runsStarted(), runs);
}

// A run whose picture was replaced meanwhile (here by an undo) runs again on the new picture.
TEST_F(FilterPanelTest, ARunOnAReplacedPictureIsRepeatedOnTheNewOne) {
    ViewController& vc = editor();
    vc.tool06open();
    ASSERT_TRUE(waitForPreview());
    filters().applyHazeFinal();
    vc.hazePowerSlider->setValue(0.4f);
    filters().hazeSliderChange();
    ASSERT_TRUE(filters().isComputing());
    vc.undoPress();
    ASSERT_TRUE(waitForPreview());
    const Picture expected = UIImageFromCVMat(hazeRemovalFilter(st().imageMat, 20, 3, 0.4f).image);
    EXPECT_TRUE(sameBytes(vc.mainImgV->picture().raster, expected.raster));
}

// Moves arriving while a run computes never start a second run at once; the newest value runs
// when the first ends and the values in between are dropped.
TEST_F(FilterPanelTest, FastSliderMovesRunAtMostTwoPassesAndEndOnTheNewestValue) {
    ViewController& vc = editor();
    vc.tool06open();
    ASSERT_TRUE(waitForPreview());
    const int runs = filters().dehaze().runsStarted();
    for (const float w : {0.3f, 0.5f, 0.9f}) {
        vc.hazePowerSlider->setValue(w);
        filters().hazeSliderChange();
    }
    ASSERT_TRUE(waitForPreview());
    const int passes = filters().dehaze().runsStarted() - runs;
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 2);
    const Picture expected = UIImageFromCVMat(hazeRemovalFilter(st().filterMat, 20, 3, 0.9f).image);
    EXPECT_TRUE(sameBytes(filters().dehaze().preview().raster, expected.raster));
    EXPECT_TRUE(sameBytes(vc.mainImgV->picture().raster, expected.raster));
}

// Opening a second filter while the first computes (only possible by calling the openers) must
// neither leave an overlay behind nor let the first preview take over the second panel.
TEST_F(FilterPanelTest, ASecondPanelOpenedDuringARunOwnsTheViewAndTheOverlayGoes) {
    ViewController& vc = editor();
    vc.tool06open();
    vc.tool07open();
    ASSERT_TRUE(waitForPreview());
    QApplication::processEvents();
    int overlays = 0;
    for (QWidget* w : vc.rootView->findChildren<QWidget*>("eraserLoadingView")) overlays += w->isVisible() ? 1 : 0;
    EXPECT_EQ(overlays, 0);
    EXPECT_TRUE(sameBytes(vc.mainImgV->picture().raster, filters().sharpen().preview().raster));
    EXPECT_FALSE(vc.applyTool06Btn->isEnabled());
    EXPECT_TRUE(vc.applySharpenBtn->isEnabled());
}

// A run that fails says so and leaves the editor usable: no overlay, nothing to apply.
TEST_F(FilterPanelTest, AFailedRunIsReportedAndTakesTheOverlayDown) {
    ViewController& vc = editor();
    cv::Mat threeChannels;
    cv::cvtColor(st().imageMat, threeChannels, cv::COLOR_BGRA2BGR);
    st().imageMat = threeChannels;  // the engine refuses it
    vc.tool07open();
    ASSERT_TRUE(waitForPreview());
    QApplication::processEvents();
    EXPECT_FALSE(openAlerts().empty());
    int overlays = 0;
    for (QWidget* w : vc.rootView->findChildren<QWidget*>("eraserLoadingView")) overlays += w->isVisible() ? 1 : 0;
    EXPECT_EQ(overlays, 0);
    EXPECT_FALSE(vc.applySharpenBtn->isEnabled());
}

// A tool that leaves its result only in currentImage (the mask panel's fill) must not have it
// dropped by a filter opened next.
TEST_F(FilterPanelTest, TheFilterStartsFromTheCurrentResult) {
    ViewController& vc = editor();
    const cv::Size size = st().imageMat.size();
    st().currentImage = solidPicture(size.width, size.height, cv::Scalar(10, 200, 30, 255));
    vc.tool07open();
    EXPECT_TRUE(sameBytes(st().filterMat, imageMatFromPicture(st().currentImage)));
    ASSERT_TRUE(waitForPreview());
}

// Dehaze's "Grey | Colour": grey at first, colour when chosen, remembered, and the choice kept in
// the edit record so the full-resolution export makes the same picture.
TEST_F(FilterPanelTest, DehazeIsGreyFirstColourWhenChosenAndTheChoiceIsRemembered) {
    ViewController& vc = editor();
    const auto choice = [this] { return editor().tool06->findChild<SegmentedControl*>("dehazeOutput"); };
    const auto isGrey = [](const Picture& p) {
        cv::Mat bgra[4];
        cv::split(imageMatFromPicture(p), bgra);
        return cv::norm(bgra[0], bgra[1], cv::NORM_INF) == 0 && cv::norm(bgra[1], bgra[2], cv::NORM_INF) == 0;
    };
    ASSERT_NE(choice(), nullptr);
    EXPECT_EQ(choice()->selectedSegmentIndex(), 0);
    EXPECT_EQ(choice()->titleForSegment(1), "Colour");
    vc.tool06open();
    ASSERT_TRUE(waitForPreview());
    EXPECT_TRUE(isGrey(filters().dehaze().preview()));

    const int runs = filters().dehaze().runsStarted();
    choice()->findChildren<QAbstractButton*>()[1]->click();
    EXPECT_TRUE(Preferences::boolForKey("dehazeColour"));
    ASSERT_TRUE(waitForPreview());
    EXPECT_EQ(filters().dehaze().runsStarted(), runs + 1) << "the choice previews again at once";
    const cv::Mat expected = hazeRemovalFilter(st().imageMat, kDehazeBoxSize, kDehazePatchSize,
                                               double(kHazeStrength.initial), DehazeOutput::Colour).image;
    EXPECT_TRUE(sameBytes(imageMatFromPicture(filters().dehaze().preview()), expected));
    EXPECT_FALSE(isGrey(filters().dehaze().preview()));

    filters().applyHazeFinal();
    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_FALSE(steps.empty());
    const auto* dehaze = std::get_if<DehazeEdit>(&steps.back().action);
    ASSERT_NE(dehaze, nullptr);
    EXPECT_TRUE(dehaze->colour);

    // A new editor screen starts on the remembered choice.
    vc_.reset();
    EXPECT_EQ(choice()->selectedSegmentIndex(), 1);
    EXPECT_EQ(filters().dehaze().option(), 1);
}

}  // namespace
}  // namespace pm::testing
