// Masks as files in the mask panel: a saved mask filled by photomend-cli gives the panel's own
// repair; a loaded mask is refused with the command line's reason or becomes the selection.
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/automask/mask_file.h"
#include "engine/core/conversions.h"
#include "app/automask/automask_tool.h"
#include "app/painting/mask_files.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

// Time limit in milliseconds for both the panel's background fill and the command-line process:
// 120000 ms, two minutes.
constexpr int kFillLimitMs = 120000;

// Each test starts with fruits.jpg open and the mask panel enabled. TearDown puts back the save
// chooser that saved_ captured when the fixture was built, so a test that swaps the chooser cannot
// leak it into the next test.
class MaskFilesTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The three first-open preferences are set before the photo opens, and any hint bubble
        // still showing afterwards is dismissed.
        for (const char* key : {"firstOpen", "firstOpenManual", "firstOpenAuto"}) Preferences::setBool(key, true);
        photo_ = dataPath("fruits.jpg");  // 512 x 480: the working image is 1024 x 960
        ASSERT_TRUE(editor().openPhotoFile(photo_));
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
        editor().tool02enable();
    }
    void TearDown() override {
        MaskFiles::saveChooser() = saved_;
        EditorTest::TearDown();
    }

    MaskFiles& files() { return maskFiles(editor()); }
    // Encodes the temporary-directory path with the file system's encoding, because cv::imwrite
    // takes a std::string path.
    std::string file(const char* name) { return QFile::encodeName(dir_.filePath(name)).toStdString(); }
    static QString lastAlertMessage() {
        const auto alerts = openAlerts();
        // Returns an empty string when no alert is open, so a missing alert fails the contains
        // check below instead of reading past the list.
        return alerts.isEmpty() ? QString() : alerts.back()->informativeText();
    }
    // A painted overlay as the brush leaves it: white strokes with grey edges on black.
    void paintOverlay() {
        maskTool(editor()).newMaskAction();
        // The mask is sized from imageMat, the 1024 x 960 working image. The anti-aliased 9-pixel
        // line and the filled radius-25 circle give the grey edge values between 0 and 255.
        cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
        cv::line(mask, {100, 120}, {700, 420}, cv::Scalar(255), 9, cv::LINE_AA);
        cv::circle(mask, {800, 700}, 25, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
        st().maskImage = MatToUIImage(mask);
        editor().mainImgV->setPicture(st().maskImage);
        st().maskPainted = true;
    }

    QString photo_;
    // Initialised when the fixture is constructed, before SetUp, so it holds whatever chooser was
    // in place before the test.
    std::function<QString(QWidget*)> saved_ = MaskFiles::saveChooser();
};

TEST_F(MaskFilesTest, ASavedMaskFilledByTheCommandLineGivesThePanelsRepair) {
    paintOverlay();
    const QString maskPath = dir_.filePath("mask.png");
    ASSERT_TRUE(files().saveTo(maskPath, false));
    const cv::Mat written = cv::imread(maskPath.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.size(), st().imageMat.size());
    ASSERT_EQ(written.type(), CV_8UC1);
    // A NORM_INF of 0 means the PNG round trip kept every grey level of the painted mask.
    EXPECT_EQ(cv::norm(written, files().currentMask(), cv::NORM_INF), 0);

    const size_t entries = st().aOfImgs->size();
    autoMaskTool(editor()).applySel();
    ASSERT_TRUE(waitFor([&] { return !autoMaskTool(editor()).isWorking(); }, kFillLimitMs));
    // applySel finishes in the background; only after isWorking turns false is exactly one new
    // history entry expected.
    ASSERT_EQ(st().aOfImgs->size(), entries + 1);

    const QString out = dir_.filePath("filled.png");
    QProcess cli;
    // --resolution 1024 matches the working width, so the command line's result has the panel's
    // size and can be compared pixel for pixel.
    cli.start(QStringLiteral(PHOTOMEND_CLI_PATH), {"fill", photo_, "--mask", maskPath, "-o", out, "--resolution", "1024"});
    ASSERT_TRUE(cli.waitForFinished(kFillLimitMs));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const cv::Mat byCli = cv::imread(out.toStdString(), cv::IMREAD_COLOR);
    cv::Mat byPanel;
    // The panel's picture is four-channel BGRA; dropping alpha matches the three channels that
    // IMREAD_COLOR returns.
    cv::cvtColor(imageMatFromPicture(st().currentImage), byPanel, cv::COLOR_BGRA2BGR);
    ASSERT_EQ(byCli.size(), byPanel.size());
    EXPECT_EQ(cv::norm(byCli, byPanel, cv::NORM_INF), 0);
}

TEST_F(MaskFilesTest, ALoadedMaskIsRefusedWithTheCommandLinesReasonOrBecomesTheSelection) {
    // Fixtures: the photo's own size with a mark, another shape, every pixel marked, no picture.
    cv::Mat good = cv::Mat::zeros(480, 512, CV_8UC1);
    // good.png has the photo's size (512 wide, 480 rows), half the working size, with one filled
    // 40 x 12 block.
    cv::rectangle(good, cv::Rect(200, 100, 40, 12), cv::Scalar(255), cv::FILLED);
    ASSERT_TRUE(cv::imwrite(file("good.png"), good));
    ASSERT_TRUE(cv::imwrite(file("square.png"), cv::Mat(300, 300, CV_8UC1, cv::Scalar(255))));
    // all.png is 256 x 240, a quarter of the photo's size, with every pixel 255.
    ASSERT_TRUE(cv::imwrite(file("all.png"), cv::Mat(240, 256, CV_8UC1, cv::Scalar(255))));
    QFile text(dir_.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    const cv::Size working = st().imageMat.size();
    // Each refusal reason is taken by dereferencing the helper's result, so each helper must
    // return a message for its file. notes.png is only expected to name the file.
    const struct {
        const char* name;
        std::string reason;  // empty: taken
    } cases[] = {
        {"square.png", *maskShapeProblem(file("square.png"), {300, 300}, working)},
        {"all.png", *maskCoverageProblem(file("all.png"), working.area(), working)},
        {"notes.png", "notes.png"},
        {"good.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts from the previous case are closed so that lastAlertMessage reads this case's
        // alert.
        for (auto* alert : openAlerts()) alert->close();
        const bool taken = files().loadFrom(dir_.filePath(c.name));
        EXPECT_EQ(taken, c.reason.empty());
        if (!taken) {
            EXPECT_TRUE(lastAlertMessage().contains(QString::fromStdString(c.reason))) << lastAlertMessage().toStdString();
            // good.png comes last in the cases, so no earlier load has set a selection before each
            // refusal is checked.
            EXPECT_TRUE(st().selMat.empty()) << "a refused mask changed the selection";
            continue;
        }
        // The expected selection is good.png scaled by maskAtWorkingSize to 1024 x 960.
        EXPECT_EQ(cv::norm(st().selMat, maskAtWorkingSize(Picture::fromRaster(good), working), cv::NORM_INF), 0);
        EXPECT_TRUE(st().maskPainted);
        EXPECT_TRUE(st().paintEnabled);
        EXPECT_TRUE(editor().repairBtn->isEnabled());
        // What the panel would fill now is the file's mask.
        EXPECT_EQ(cv::norm(files().currentMask(), st().selMat, cv::NORM_INF), 0);
    }
}

TEST_F(MaskFilesTest, SaveAsksForTheSizeWhenThePhotoIsLargerOrSmallerThanTheWorkingImage) {
    paintOverlay();
    const QString path = dir_.filePath("own-size.png");
    int asked = 0;
    MaskFiles::saveChooser() = [&](QWidget*) {
        ++asked;
        return path;
    };
    // saveMask asks for the size before it opens the chooser, so asked stays 0 until the alert
    // button is pressed.
    files().saveMask();
    EXPECT_EQ(asked, 0) << "the size comes first";
    ASSERT_TRUE(pressAlertAction(QStringLiteral("Photo size (512 × 480)")));
    EXPECT_EQ(asked, 1);
    const cv::Mat written = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(written.size(), cv::Size(512, 480));
    // Brought back to the working size it keeps every mark, and grows them by a pixel or two at
    // most (the scaling's soft edge), never elsewhere.
    const cv::Mat painted = files().currentMask() > 0;
    const cv::Mat back = maskAtWorkingSize(Picture::fromRaster(written), st().imageMat.size()) > 0;
    EXPECT_EQ(cv::countNonZero(painted & ~back), 0) << "a mark was lost";
    cv::Mat near;
    // A 5 x 5 dilation lets the marks grow by up to two pixels on each side before a pixel counts
    // as moved.
    cv::dilate(painted, near, cv::getStructuringElement(cv::MORPH_RECT, {5, 5}));
    EXPECT_EQ(cv::countNonZero(back & ~near), 0) << "a mark moved";
}

}  // namespace
}  // namespace pm::testing
