// The automatic mask in the mask panel: generating it, correcting it, applying it, and the
// face detection behind it; and Find damage, the learned detector's mask beside it.
#include <atomic>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/restore/damage_model.h"
#include "editor_fixture.h"
#include "app/automask/automask_tool.h"
#include "app/automask/find_damage_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/resource_path.h"
#include "app/shell/keyboard.h"

namespace pm::testing {
namespace {

// A grey card with two dark scratches: edges, and no face.
Picture scratchedCard() {
    cv::Mat rgba(120, 160, CV_8UC4, cv::Scalar(150, 140, 130, 255));
    cv::line(rgba, {10, 20}, {150, 100}, cv::Scalar(20, 20, 20, 255), 2);
    cv::line(rgba, {30, 110}, {90, 15}, cv::Scalar(30, 30, 30, 255), 1);
    return Picture::fromRaster(rgba);
}

// imageIsEqualTo answers whether two pictures differ.
bool samePicture(const Picture& a, const Picture& b) { return !imageIsEqualTo(a, b); }

int countLines(const LogCapture& log, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.rfind(prefix, 0) == 0;
    return n;
}

// Pixels where the two working matrices differ, as a one-channel mask.
cv::Mat differing(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::Mat planes[4];
    cv::split(diff, planes);
    cv::Mat any = planes[0] | planes[1] | planes[2] | planes[3];
    return any != 0;
}

// The fruit photo with a light scratch across it, drawn on the working image's scale.
Picture scratchedFruits() {
    cv::Mat bgr = cv::imread(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
    cv::line(bgr, {30, 420}, {480, 60}, cv::Scalar(235, 235, 235), 2, cv::LINE_AA);
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    return Picture::fromRaster(rgba);
}

class AutoMaskTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Below 1.1 GiB the working image is 512 pixels wide, which keeps detection short.
        setPhysicalMemoryOverride(kGiB);
        for (const char* key : {"firstOpen", "firstOpenManual", "firstOpenAuto"}) Preferences::setBool(key, true);
    }
    void TearDown() override {
        setResourcePathOverride("haarcascade_frontalface_default", "xml", std::nullopt);
        setResourcePathOverride("models/damage_detector", "onnx", std::nullopt);
        AutoMaskTool::setDetectOnLoad(false);
        EditorTest::TearDown();
    }

    ViewController& vc() { return editor(); }
    AutoMaskTool& tool() { return autoMaskTool(editor()); }

    void open(const Picture& photo) {
        load(photo);
        vc().tool02enable();
    }
    // The mask panel's button, through its overlay and its worker.
    void generate() {
        maskTool(vc()).makeMask();
        ASSERT_TRUE(waitFor([&] { return !maskTool(vc()).maskOverlayShown() && !tool().isWorking(); }, 30000));
        ASSERT_FALSE(InputSuspension::instance().isIgnoring());
    }
    // The Find damage button, through the same overlay and a worker of its own.
    void findDamage() {
        vc().findDamageBtn->click();
        ASSERT_TRUE(waitFor([&] { return !maskTool(vc()).maskOverlayShown() && !findDamageTool(vc()).isWorking(); },
                            30000));
        ASSERT_FALSE(InputSuspension::instance().isIgnoring());
    }
    void apply(bool keepEditing = false) {
        if (keepEditing) {
            maskTool(vc()).applymask1();
        } else {
            maskTool(vc()).applyMask();
        }
        ASSERT_TRUE(waitFor([&] { return !st().loadingOverlay && !tool().isWorking(); }, 30000));
        ASSERT_FALSE(InputSuspension::instance().isIgnoring());
    }
};

TEST_F(AutoMaskTest, GenerateDrawsTheEdgesWithThePanelsSettingsAndArmsTheBrush) {
    open(scratchedCard());
    const cv::Mat gray = st().grayMat.clone();
    struct Case {
        float threshold;
        float line;
        int blurSegment;
        EdgeMaskSettings expected;
    } cases[] = {{140, 6, 1, {140, false, 6}}, {60.7f, 2.9f, 0, {60, true, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threshold);
        vc().thresholdBar->setValue(c.threshold);
        emit vc().thresholdBar->valueChangedF(c.threshold);
        vc().lineSlider->setValue(c.line);
        vc().blursegment->setSelectedSegmentIndex(c.blurSegment);
        vc().addsub->setSelectedSegmentIndex(1);
        st().maskPainted = true;
        LogCapture log;
        generate();
        ASSERT_EQ(st().maskMat.type(), CV_8UC3);
        LogCapture quiet;
        EXPECT_EQ(cv::norm(st().maskMat, edgeMask(st().imageMat, c.expected), cv::NORM_INF), 0);
        EXPECT_GT(cv::countNonZero(st().maskMat.reshape(1)), 0);
        const int t = c.expected.threshold;
        for (const std::string& line : {"low thresh " + std::to_string(t), "image res 512x384 and width " +
                                        std::to_string(t), std::string("No faces Detected"), std::string("Detected 0")})
            EXPECT_TRUE(log.contains(line)) << line;
        EXPECT_EQ(st().cannyThreshold, t);
        EXPECT_FALSE(st().maskPainted);
        EXPECT_TRUE(st().paintEnabled);
        EXPECT_EQ(st().brushRadius, 20);
        EXPECT_EQ(vc().addsub->selectedSegmentIndex(), 0);
        EXPECT_TRUE(vc().repairBtn->isEnabled());
        EXPECT_FALSE(vc().editBtn->isEnabled());
        EXPECT_TRUE(vc().showToolSelector->isHidden());
        EXPECT_FALSE(vc().addBtn->isEnabled());
        EXPECT_TRUE(samePicture(vc().mainImgV->picture(), st().autoMaskImage));
        EXPECT_TRUE(samePicture(st().maskImage, st().autoMaskImage));
    }
    // Detection equalised its own copy, which then replaced the editor's grey image; the second
    // run equalised that again.
    cv::Mat once;
    cv::equalizeHist(gray, once);
    cv::Mat twice;
    cv::equalizeHist(once, twice);
    EXPECT_EQ(cv::norm(st().grayMat, twice, cv::NORM_INF), 0);

    // Moving the threshold changes the setting only; the mask waits for the next run.
    const cv::Mat shown = st().maskMat.clone();
    vc().thresholdBar->setValue(10.5f);
    emit vc().thresholdBar->valueChangedF(10.5f);
    EXPECT_EQ(st().cannyThreshold, 10);
    EXPECT_EQ(cv::norm(st().maskMat, shown, cv::NORM_INF), 0);
}

TEST_F(AutoMaskTest, AutomaticApplyFillsOnlyTheMaskAndBecomesAnUndoStep) {
    Preferences::setBool("firstOpenAuto", false);
    open(scratchedCard());
    generate();
    EXPECT_EQ(HintBubble::current() ? HintBubble::current()->text() : QString(), localizedString("auto2"));
    const cv::Mat automatic = st().maskMat.clone();
    const cv::Mat before = st().imageMat.clone();
    const size_t history = st().aOfImgs->size();

    LogCapture log;
    apply();
    // selMat keeps the three-channel drawing, maskMat its grey version.
    EXPECT_EQ(st().selMat.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(st().selMat, automatic, cv::NORM_INF), 0);
    ASSERT_EQ(st().maskMat.type(), CV_8UC1);
    cv::Mat grey;
    cv::cvtColor(automatic, grey, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::norm(st().maskMat, grey, cv::NORM_INF), 0);

    const cv::Mat after = imageMatFromPicture(st().currentImage);
    const cv::Mat changed = differing(after, before);
    EXPECT_GT(cv::countNonZero(changed), 0);
    EXPECT_EQ(cv::countNonZero(changed & (grey == 0)), 0);
    EXPECT_EQ(st().aOfImgs->size(), history + 1);
    EXPECT_EQ(countLines(log, "DEBUG Method applySelCompletion ran. Elapsed: "), 1);
    EXPECT_TRUE(samePicture(vc().mainImgV->picture(), st().currentImage));
    EXPECT_FALSE(st().maskEditMode);
    EXPECT_FALSE(vc().setInitialBtn->isHidden());
    EXPECT_TRUE(vc().addBtn->isEnabled());
    EXPECT_EQ(HintBubble::current() ? HintBubble::current()->text() : QString(), localizedString("auto3"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpenAuto"));

    // A second apply without a new mask uses the grey mask as it stands, on the result so far.
    apply();
    EXPECT_EQ(st().aOfImgs->size(), history + 2);
    EXPECT_EQ(cv::countNonZero(differing(imageMatFromPicture(st().currentImage), after) & (grey == 0)), 0);

    // Undo steps back to the first result.
    vc().undoPress();
    EXPECT_EQ(st().aOfImgs->size(), history + 1);
    EXPECT_LT(cv::norm(st().imageMat, after, cv::NORM_INF), 16);  // the history keeps JPEG copies
}

TEST_F(AutoMaskTest, PaintedOverlayIsScaledToThePictureAndSharedWithTheSelection) {
    open(scratchedCard());
    const cv::Mat before = st().imageMat.clone();
    struct Case {
        const char* name;
        bool paintSomething;
    } cases[] = {{"a painted square", true}, {"nothing painted", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st().imageMat = before.clone();
        st().currentImage = {};
        // An overlay at half the working size, as one made before the picture was enlarged.
        cv::Mat overlay = cv::Mat::zeros(192, 256, CV_8UC1);
        if (c.paintSomething) cv::rectangle(overlay, cv::Rect(100, 50, 20, 20), cv::Scalar(255), -1);
        st().maskImage = Picture::fromRaster(overlay);
        st().maskPainted = true;
        const size_t history = st().aOfImgs->size();
        apply(true);
        ASSERT_EQ(st().maskMat.size(), before.size());
        EXPECT_EQ(st().maskMat.type(), CV_8UC1);
        EXPECT_EQ(st().selMat.data, st().maskMat.data);
        EXPECT_EQ(cv::Size(int(st().maskImage.width), int(st().maskImage.height)), before.size());
        const cv::Mat changed = differing(imageMatFromPicture(st().currentImage), before);
        EXPECT_EQ(cv::countNonZero(changed & (st().maskMat == 0)), 0);
        if (c.paintSomething) {
            EXPECT_EQ(st().maskMat.at<uchar>(120, 220), 255);
        } else {
            EXPECT_EQ(cv::countNonZero(changed), 0);
        }
        // Every apply is an undo step, an empty one included, and the panel opens again.
        EXPECT_EQ(st().aOfImgs->size(), history + 1);
        EXPECT_FALSE(vc().tool02->isHidden());
    }
}

TEST_F(AutoMaskTest, ApplyWithoutAnyMaskOnlyTakesTheOverlayDown) {
    open(scratchedCard());
    ASSERT_TRUE(st().maskMat.empty());
    st().maskPainted = false;
    const size_t history = st().aOfImgs->size();
    apply();
    EXPECT_FALSE(st().loadingOverlay);
    EXPECT_EQ(st().aOfImgs->size(), history);
    EXPECT_TRUE(st().currentImage.isNull());
    EXPECT_TRUE(vc().addBtn->isEnabled());
    EXPECT_TRUE(openAlerts().isEmpty());
}

// A remote tool may have enlarged the working image after the load; the faces found in the
// load-size grey image must land on the enlarged picture's faces.
TEST_F(AutoMaskTest, FaceEllipsesFollowAnEnlargedWorkingImage) {
    const auto photo = readPicture(dataPath("messi5.jpg").toStdString());
    ASSERT_TRUE(photo);
    open(*photo);
    ASSERT_EQ(st().grayMat.size(), cv::Size(512, 319));
    cv::resize(st().imageMat, st().imageMat, {1024, 638}, 0, 0, cv::INTER_CUBIC);
    LogCapture log;
    generate();
    ASSERT_EQ(st().maskMat.size(), cv::Size(1024, 638));
    LogCapture quiet;
    const cv::Mat edges = edgeMask(st().imageMat, {140, false, 6});
    // The face is centred near (228, 103) at the load size, so near (456, 206) now.
    const cv::Rect face(446, 196, 20, 20);
    EXPECT_GT(cv::countNonZero(edges(face).reshape(1)), 0);
    EXPECT_EQ(cv::countNonZero(st().maskMat(face).reshape(1)), 0);
    // At the load-size spot nothing is taken away.
    const cv::Rect stale(218, 93, 20, 20);
    EXPECT_EQ(cv::norm(st().maskMat(stale), edges(stale), cv::NORM_INF), 0);
}

TEST_F(AutoMaskTest, MissingCascadeIsReportedOnceAndTheEdgesStay) {
    setResourcePathOverride("haarcascade_frontalface_default", "xml", QString());
    open(scratchedCard());
    generate();
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("nofacecascade"));
    HintBubble::current()->dismiss();
    LogCapture quiet;
    EXPECT_EQ(cv::norm(st().maskMat, edgeMask(st().imageMat, {140, false, 6}), cv::NORM_INF), 0);
    generate();
    EXPECT_EQ(HintBubble::current(), nullptr);
}

TEST_F(AutoMaskTest, LoadStartsTheFirstDetectionAndLaterMasksDetectAgain) {
    AutoMaskTool::setDetectOnLoad(true);
    LogCapture log;
    open(scratchedCard());
    ASSERT_TRUE(waitFor([&] { return log.contains("Detected 0"); }, 30000));
    generate();
    EXPECT_EQ(countLines(log, "Detected "), 1);
    generate();
    EXPECT_EQ(countLines(log, "Detected "), 2);
}

// Every photo load starts a detection of seconds. Two loads in a row must not fill the shared
// pool: a stroke end's hook, posted there as the stroke input posts it, still runs while both
// detections are busy.
TEST_F(AutoMaskTest, AStrokeEndRunsWhilePhotoLoadsDetectFaces) {
    AutoMaskTool::setDetectOnLoad(true);
    LogCapture log;
    for (int seed : {1, 2}) {
        cv::Mat noise(384, 512, CV_8UC4);
        cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
        noise.reshape(1, noise.rows * noise.cols).col(3).setTo(255);
        load(Picture::fromRaster(noise));
    }
    std::atomic<bool> ran{false};
    std::atomic<int> detectedBefore{-1};
    DispatchQueue::concurrent("DISPATCH_QUEUE_CONCURRENT_01")->async([&] {
        detectedBefore = countLines(log, "Detected ");
        ran = true;
    });
    ASSERT_TRUE(waitFor([&] { return ran.load(); }, 60000));
    EXPECT_EQ(detectedBefore.load(), 0) << "the hook waited for a detection to finish";
    // The first detection was running when the second photo came, so it ends; the second runs
    // after it. Both end before the next test, which counts detections of its own.
    EXPECT_TRUE(waitFor([&] { return countLines(log, "Detected ") >= 2; }, 60000));
}

// Esc while a mask is made or filled is held back: closing the panel then would leave the
// editor armed for painting with no panel open (or let the fill land behind a closed panel).
TEST_F(AutoMaskTest, EscWhileAMaskIsMadeOrFilledLeavesThePanelAndTheResultTogether) {
    open(scratchedCard());
    for (bool filling : {false, true}) {
        SCOPED_TRACE(filling ? "fill" : "mask");
        const size_t entries = st().aOfImgs ? st().aOfImgs->size() : 0;
        if (filling) {
            maskTool(vc()).applyMask();
        } else {
            maskTool(vc()).makeMask();
        }
        EXPECT_TRUE(escapePressed(vc()));  // before the worker starts
        ASSERT_TRUE(waitFor([&] { return tool().isWorking(); }, 5000));
        EXPECT_TRUE(escapePressed(vc()));  // while it works
        ASSERT_TRUE(waitFor([&] { return !tool().isWorking() && !InputSuspension::instance().isIgnoring(); }, 30000));
        EXPECT_FALSE(vc().tool02->isHidden()) << "the panel was closed under the running work";
        if (filling) {
            EXPECT_EQ(st().aOfImgs->size(), entries + 1);
        } else {
            EXPECT_TRUE(st().paintEnabled);
            EXPECT_TRUE(samePicture(vc().mainImgV->picture(), st().autoMaskImage));
        }
    }
}

TEST_F(AutoMaskTest, MarksTheScratchIntoTheMaskForTheBrush) {
    EXPECT_FALSE(vc().findDamageBtn->isEnabled()) << "no photo yet, as Auto mask";
    open(scratchedFruits());
    ASSERT_TRUE(vc().findDamageBtn->isEnabled());
    vc().addsub->setSelectedSegmentIndex(1);
    st().maskPainted = true;
    const cv::Mat before = st().imageMat.clone();
    findDamage();

    ASSERT_EQ(st().maskMat.type(), CV_8UC3);
    ASSERT_EQ(st().maskMat.size(), st().imageMat.size());
    // The working image is 512 wide, as the photo: the scratch is where it was drawn.
    cv::Mat scratch = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::line(scratch, {30, 420}, {480, 60}, cv::Scalar(255), 1);
    cv::Mat marked;
    cv::cvtColor(st().maskMat, marked, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(marked & scratch), cv::countNonZero(scratch) * 7 / 10);
    EXPECT_LT(cv::countNonZero(marked), int(marked.total() / 10)) << "the fruits' outlines are left alone";
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0) << "finding changes no pixel";
    EXPECT_FALSE(st().maskPainted);
    EXPECT_TRUE(st().paintEnabled);
    EXPECT_EQ(vc().addsub->selectedSegmentIndex(), 0);
    EXPECT_EQ(st().brushRadius, 20);
    EXPECT_TRUE(vc().repairBtn->isEnabled());
    EXPECT_TRUE(vc().findDamageBtn->isEnabled());
    EXPECT_FALSE(imageIsEqualTo(st().maskImage, st().autoMaskImage)) << "the overlay shows the found mask";
}

TEST_F(AutoMaskTest, WithoutTheModelAnAlertSaysSoAndNothingChanges) {
    setResourcePathOverride("models/damage_detector", "onnx", QString());
    open(scratchedFruits());
    const cv::Mat before = st().imageMat.clone();
    LogCapture quiet;
    findDamage();
    const QList<QMessageBox*> alerts = openAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->informativeText(), localizedString("nodamagemodel") +
                                                     QStringLiteral("\ndamage model not found: ") + kDamageModelResource);
    EXPECT_EQ(cv::norm(st().imageMat, before, cv::NORM_INF), 0);
    EXPECT_TRUE(vc().findDamageBtn->isEnabled()) << "a second try is possible once the model is there";
    EXPECT_FALSE(vc().repairBtn->isEnabled());
}

}  // namespace
}  // namespace pm::testing
