// The full-resolution export from the editor: a photo twice the working size, repaired with the
// eraser and exported as PNG, keeps its own size and every untouched pixel; undo, "Original", a
// new photo, Cancel and a failed write all do what the user sees on screen.
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "editor_fixture.h"
#include "app/automask/automask_tool.h"
#include "app/brushes/brushes.h"
#include "app/brushes/replicator_tool.h"
#include "app/fullres/edit_history.h"
#include "app/fullres/full_res_export.h"
#include "app/inpaint/eraser_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"

namespace pm::testing {
namespace {

constexpr int kRepairLimitMs = 180000;
constexpr int kScale = 2;  // the photo is twice the 1024-pixel working size

class FullResExportTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (const char* key : {"firstOpen", "firstOpenEraser"}) Preferences::setBool(key, true);
        // A textured 2048 x 1536 photo: the baboon enlarged, with fine noise that any
        // resampling of untouched pixels would change.
        cv::Mat photo = cv::imread(dataPath("baboon.jpg").toStdString(), cv::IMREAD_COLOR);
        ASSERT_FALSE(photo.empty());
        cv::resize(photo, photo, {2048, 1536}, 0, 0, cv::INTER_CUBIC);
        cv::Mat noise(photo.size(), CV_16SC3);
        cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, 6);
        photo.convertTo(photo, CV_16SC3);
        photo += noise;
        photo.convertTo(original_, CV_8UC3);
        originalPath_ = dir_.filePath("scan.png");
        ASSERT_TRUE(cv::imwrite(originalPath_.toStdString(), original_));
    }

    ViewController& vc() { return editor(); }
    FullResExport& exporter() { return *fullResExport(vc()); }

    void openOriginal() {
        ASSERT_TRUE(vc().openPhotoFile(originalPath_));
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
        ASSERT_EQ(st().imageMat.size(), cv::Size(1024, 768));
    }

    // An eraser repair of a small box (working pixels); returns the box.
    cv::Rect repair(cv::Rect box) {
        vc().tool05open();
        cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
        cv::rectangle(mask, box, cv::Scalar(255), cv::FILLED);
        st().maskImage = UIImageFromCVMat(mask);
        vc().mainImgV->setPicture(st().maskImage);
        st().maskPainted = true;
        vc().eraserTool()->applyTool05();
        EXPECT_TRUE(waitFor([this] { return !vc().eraserTool()->isRepairing(); }, kRepairLimitMs));
        return box;
    }

    // Exports to `name` in the test folder and waits for the run's end; returns the file's
    // pixels (B, G, R), or nothing when no file was written.
    cv::Mat exportPng(const QString& name) {
        const QString path = dir_.filePath(name);
        exporter().exportTo(path);
        EXPECT_TRUE(waitFor([this] { return !exporter().isRunning(); }, kRepairLimitMs));
        return cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    }

    // Pixels farther than the eraser's reach from every box, at full resolution.
    cv::Mat untouched(std::initializer_list<cv::Rect> boxes) const {
        cv::Mat far(original_.size(), CV_8UC1, cv::Scalar(255));
        const int reach = 40;  // (patch radius 8 + 6) working pixels, doubled, and some
        for (const cv::Rect& b : boxes)
            cv::rectangle(far, cv::Rect(b.x * kScale - reach, b.y * kScale - reach, b.width * kScale + 2 * reach,
                                        b.height * kScale + 2 * reach),
                          cv::Scalar(0), cv::FILLED);
        return far;
    }

    static int differingPixels(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where) {
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        cv::Mat any;
        cv::transform(diff, any, cv::Matx13f(1, 1, 1));
        return cv::countNonZero((any > 0) & where);
    }

    cv::Mat original_;
    QString originalPath_;
};

TEST_F(FullResExportTest, RepairExportsAtTheOriginalSizeAndKeepsEveryUntouchedPixel) {
    openOriginal();
    const cv::Rect box = repair({400, 300, 24, 8});
    ASSERT_EQ(editHistory().stepCount(), 1u);

    const cv::Mat exported = exportPng("out.png");
    ASSERT_EQ(exported.size(), original_.size());
    EXPECT_EQ(differingPixels(exported, original_, untouched({box})), 0);
    // Inside the repair the pixels did change, and they follow the working result scaled up.
    const cv::Rect full(box.x * kScale, box.y * kScale, box.width * kScale, box.height * kScale);
    EXPECT_GT(differingPixels(exported, original_, cv::Mat(original_.size(), CV_8UC1, cv::Scalar(255))), 0);
    cv::Mat working;
    cv::cvtColor(st().imageMat, working, cv::COLOR_BGRA2BGR);
    cv::resize(working, working, original_.size(), 0, 0, cv::INTER_LINEAR);
    EXPECT_LT(cv::norm(exported(full), working(full), cv::NORM_L1) / double(full.area() * 3), 40.0);
    // The notice names the size written.
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_TRUE(HintBubble::current()->text().startsWith(QStringLiteral("Exported 2048 × 1536 to out.png")));
}

TEST_F(FullResExportTest, UndoOriginalAndANewPhotoMoveTheRecordWithTheHistory) {
    openOriginal();
    repair({400, 300, 24, 8});
    vc().undoPress();
    EXPECT_EQ(editHistory().stepCount(), 0u);
    EXPECT_EQ(editHistory().entryCount(), st().aOfImgs->size());
    cv::Mat exported = exportPng("undone.png");
    ASSERT_EQ(exported.size(), original_.size());
    EXPECT_EQ(cv::norm(exported, original_, cv::NORM_INF), 0);

    // "Original" shows the photo as loaded: that is what is exported.
    repair({600, 200, 24, 8});
    vc().setSrcInitial();
    exported = exportPng("original.png");
    ASSERT_EQ(exported.size(), original_.size());
    EXPECT_EQ(cv::norm(exported, original_, cv::NORM_INF), 0);

    // A change after "Original" starts again from the photo as loaded.
    const cv::Rect box = repair({100, 500, 24, 8});
    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<RestartEdit>(steps[1].action));
    exported = exportPng("restarted.png");
    EXPECT_EQ(differingPixels(exported, original_, untouched({box})), 0);

    // A new photo starts a new record.
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    EXPECT_EQ(editHistory().stepCount(), 0u);
    EXPECT_EQ(editHistory().original().path, dataPath("fruits.jpg"));
}

// A tool switch starts the history again from the photo as loaded while the working image keeps
// its repair: a later result with no step of its own (a new mask) must not add that repair to
// the record a second time.
TEST_F(FullResExportTest, AToolSwitchKeepsTheRecordAsItWas) {
    openOriginal();
    repair({400, 300, 24, 8});
    const cv::Mat before = exportPng("before.png");
    ASSERT_EQ(before.size(), original_.size());

    vc().showPreviousStepsAlert2();
    ASSERT_TRUE(pressAlertAction("Ok"));
    ASSERT_EQ(st().aOfImgs->size(), 1u);
    vc().arrayAddCurImage();
    EXPECT_EQ(editHistory().stepCount(), 1u);
    const cv::Mat after = exportPng("after.png");
    ASSERT_EQ(after.size(), original_.size());
    EXPECT_EQ(cv::norm(after, before, cv::NORM_INF), 0);
}

// Past its byte bound the record folds the steps no undo can reach into a working-resolution
// difference; the export still keeps every untouched pixel and its dialog says what happened.
TEST_F(FullResExportTest, RecordOverItsBoundFoldsOldStepsAndSaysSo) {
    openOriginal();
    editHistory().setByteBound(1);
    const cv::Rect first = repair({200, 200, 24, 8});
    const cv::Rect second = repair({700, 500, 24, 8});
    EXPECT_EQ(editHistory().foldedSteps(), 1u);

    const QString path = dir_.filePath("folded.png");
    exporter().exportTo(path);
    ASSERT_NE(exporter().progressDialog(), nullptr);
    auto* notes = exporter().progressDialog()->findChild<QLabel*>(QStringLiteral("exportNotes"));
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->text().contains(QStringLiteral("working resolution")));
    ASSERT_TRUE(waitFor([this] { return !exporter().isRunning(); }, kRepairLimitMs));
    const cv::Mat exported = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(exported.size(), original_.size());
    EXPECT_EQ(differingPixels(exported, original_, untouched({first, second})), 0);
}

TEST_F(FullResExportTest, CancelWritesNothingAndAFailedWriteIsReported) {
    openOriginal();
    repair({400, 300, 24, 8});
    const QString cancelled = dir_.filePath("cancelled.png");
    exporter().exportTo(cancelled);
    ASSERT_TRUE(exporter().isRunning());
    exporter().progressDialog()->reject();  // what Esc does
    EXPECT_FALSE(exporter().isRunning());
    // The queue is serial: once a second run has ended, the first worker has too.
    EXPECT_FALSE(exportPng("after.png").empty());
    EXPECT_FALSE(QFile::exists(cancelled));

    exporter().exportTo(dir_.filePath("no-such-folder/out.png"));
    ASSERT_TRUE(waitFor([this] { return !exporter().isRunning(); }, kRepairLimitMs));
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_TRUE(openAlerts().front()->informativeText().contains(QStringLiteral("could not be written")));
    openAlerts().front()->close();

    exporter().exportTo(dir_.filePath("out.bmp"));
    EXPECT_FALSE(exporter().isRunning());
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_TRUE(openAlerts().front()->informativeText().contains(QStringLiteral(".tif")));
}

// Undoing back to the photo as loaded also undoes a fold: steps made afterwards are folded again
// when the record goes over its bound, so it stays bounded.
TEST(EditRecordBound, StepsAfterAnUndoneFoldAreFoldedAgain) {
    EditHistory record;
    record.setByteBound(1);
    const cv::Size size(8, 8);
    const auto picture = [&](int v) { return Picture::fromRaster(cv::Mat(size, CV_8UC4, cv::Scalar(v, v, v, 255))); };
    std::vector<Picture> history{picture(0)};
    record.pushed(false, true, false);
    const auto push = [&](int v) {
        record.note({size, SharpenEdit{1.0}});
        record.pushed(false, false, false);
        history.push_back(picture(v));
        record.bound(history, history.front(), [](const Picture& p) { return p; });
    };
    push(10);
    push(20);
    ASSERT_EQ(record.foldedSteps(), 1u);
    for (int i = 0; i < 2; ++i) {
        record.popped();
        history.pop_back();
    }
    EXPECT_EQ(record.stepCount(), 0u);
    EXPECT_EQ(record.foldedSteps(), 0u);
    push(30);
    push(40);
    const std::vector<EditStep> steps = record.stepsForExport(false);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<DeltaEdit>(steps[0].action));
    EXPECT_EQ(record.foldedSteps(), 1u);
}

// A name typed without an extension gets the one of the type picked in the save dialog.
TEST(FullResExportPath, ANameWithoutExtensionTakesThePickedType) {
    const struct {
        const char* path;
        const char* type;
        const char* expected;
    } cases[] = {
        {"/p/scan", "PNG (*.png)", "/p/scan.png"},
        {"/p/scan", "TIFF (*.tif *.tiff)", "/p/scan.tif"},
        {"/p/scan", "JPEG (*.jpg *.jpeg)", "/p/scan.jpg"},
        {"/p/scan", "", "/p/scan.jpg"},
        {"/p/scan.PNG", "JPEG (*.jpg *.jpeg)", "/p/scan.PNG"},
        {"", "PNG (*.png)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exportPathOfType(QString::fromUtf8(c.path), QString::fromUtf8(c.type)), QString::fromUtf8(c.expected))
            << c.path << " " << c.type;
}

// The last-worked photo has no original file: the user is told before naming the file that the
// export has the working size, and it writes the working result at that size.
TEST_F(FullResExportTest, PhotoWithoutItsOriginalSaysSoFirstAndExportsAtTheWorkingSize) {
    const auto chooser = FullResExport::fileChooser();
    int asked = 0;
    const QString path = dir_.filePath("working.png");
    FullResExport::fileChooser() = [&](QWidget*, const QString&) {
        ++asked;
        return path;
    };
    load(solidPicture(2048, 1536, {90, 120, 150, 255}));
    EXPECT_FALSE(editHistory().original().isKnown());
    for (const char* answer : {"Cancel", "Export"}) {
        exporter().start();
        ASSERT_EQ(openAlerts().size(), 1) << answer;
        EXPECT_TRUE(openAlerts().front()->informativeText().contains(QStringLiteral("working size, 1024 × 768")));
        EXPECT_EQ(asked, 0) << "no name is asked for before the answer";
        ASSERT_TRUE(pressAlertAction(answer));
    }
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(waitFor([this] { return !exporter().isRunning(); }, kRepairLimitMs));
    FullResExport::fileChooser() = chooser;
    EXPECT_EQ(cv::imread(path.toStdString()).size(), cv::Size(1024, 768));
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_TRUE(HintBubble::current()->text().contains(QStringLiteral("working size")));

    // A photo opened from its file goes straight to the name.
    openOriginal();
    FullResExport::fileChooser() = [&](QWidget*, const QString&) {
        ++asked;
        return QString();
    };
    exporter().start();
    FullResExport::fileChooser() = chooser;
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(openAlerts().isEmpty());
}

// A turned and mirrored clone patch records where each of its pixels came from: the working
// result inside the patch is the photo before, sampled at the recorded source positions.
TEST_F(FullResExportTest, ClonePatchRecordsTheSourceOfEveryPixelThroughTurnAndMirror) {
    for (const char* key : {"firstOpenReplicator", "firstOpenSmooth"}) Preferences::setBool(key, true);
    cv::Mat raster(96, 128, CV_8UC4);
    cv::RNG(5).fill(raster, cv::RNG::UNIFORM, 0, 256);
    raster.reshape(1, raster.rows * raster.cols).col(3).setTo(255);
    load(Picture::fromRaster(raster));  // enlarged smoothly to 1024 x 768
    if (auto* bubble = HintBubble::current()) bubble->dismiss();
    vc().tool04enable();
    const cv::Mat before = st().imageMat.clone();
    cv::Mat mask = cv::Mat::zeros(before.size(), CV_8UC1);
    cv::circle(mask, {300, 400}, 60, cv::Scalar(255), cv::FILLED);
    st().maskImage = UIImageFromCVMat(mask);
    vc().mainImgV->setPicture(st().maskImage);
    replicatorTool(vc()).applyTool04();
    ASSERT_TRUE(waitFor([this] { return st().cloneDragMode; }));
    vc().rotationSlider->setValue(25.0f);
    replicatorTool(vc()).rotateSliding();
    vc().mirrorLeft->click();
    ASSERT_TRUE(vc().applytool04btn->isEnabled());
    vc().applytool04btn->click();

    const std::vector<EditStep> steps = editHistory().stepsForExport(false);
    ASSERT_EQ(steps.size(), 1u);
    const auto* clone = std::get_if<ClonePatchEdit>(&steps[0].action);
    ASSERT_NE(clone, nullptr);
    const PatchBlend& blend = clone->blend;
    ASSERT_EQ(blend.sourceXY.size(), blend.weight.size());
    const cv::Rect target(int(blend.target.x), int(blend.target.y), blend.weight.cols, blend.weight.rows);
    cv::Mat sampled;
    cv::remap(before, sampled, blend.sourceXY, cv::noArray(), cv::INTER_LINEAR);
    int opaque = 0;
    int off = 0;
    for (int y = 0; y < target.height; ++y) {
        for (int x = 0; x < target.width; ++x) {
            const cv::Point t(target.x + x, target.y + y);
            if (blend.weight.at<float>(y, x) < 0.999f || !cv::Rect({}, before.size()).contains(t)) continue;
            ++opaque;
            const cv::Vec4b want = sampled.at<cv::Vec4b>(y, x);
            const cv::Vec4b got = st().imageMat.at<cv::Vec4b>(t);
            for (int c = 0; c < 3; ++c) off += std::abs(int(want[c]) - int(got[c])) > 3;
        }
    }
    EXPECT_GT(opaque, 5000);
    EXPECT_LT(off, opaque / 100);
}

// The mask panel's fill of three hand-painted scratches: inside the fills the export, brought
// down to the working size, is what the editor showed; outside them it is the photo; and the
// dialog's progress moves while that one edit is made.
TEST_F(FullResExportTest, AMaskPanelFillExportsWhatWasOnScreen) {
    for (const char* key : {"firstOpenManual", "firstOpenAuto"}) Preferences::setBool(key, true);
    openOriginal();
    vc().tool02enable();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::line(mask, {100, 80}, {250, 330}, cv::Scalar(255), 5);
    cv::line(mask, {500, 300}, {780, 350}, cv::Scalar(255), 4);
    cv::line(mask, {700, 400}, {660, 740}, cv::Scalar(255), 3);
    st().maskImage = UIImageFromCVMat(mask);
    st().maskPainted = true;
    maskTool(vc()).applyMask();
    ASSERT_TRUE(waitFor([&] { return !st().loadingOverlay && !autoMaskTool(vc()).isWorking(); }, kRepairLimitMs));
    const std::vector<EditStep> record = editHistory().stepsForExport(false);
    ASSERT_EQ(record.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<MaskFillEdit>(record[0].action));
    const cv::Mat shown = bgrOf(imageMatFromPicture(st().currentImage));

    const QString path = dir_.filePath("filled.png");
    exporter().exportTo(path);
    QStringList labels;
    ASSERT_TRUE(waitFor([&] {
        if (auto* d = exporter().progressDialog())
            if (auto* label = d->findChild<QLabel*>(QStringLiteral("exportStep"))) labels << label->text();
        return !exporter().isRunning();
    }, kRepairLimitMs));
    const QRegularExpression partway(QStringLiteral("^Edit 1 of 1…  ([1-9]|[1-9][0-9]) %"));
    EXPECT_FALSE(labels.filter(partway).isEmpty()) << labels.join(", ").toStdString();

    const cv::Mat exported = cv::imread(path.toStdString(), cv::IMREAD_COLOR);
    ASSERT_EQ(exported.size(), original_.size());
    cv::Mat reach;
    cv::dilate(mask, reach, cv::Mat(), {-1, -1}, 2);
    cv::resize(reach, reach, original_.size(), 0, 0, cv::INTER_NEAREST);
    EXPECT_EQ(differingPixels(exported, original_, ~reach), 0);
    cv::Mat down;
    cv::resize(exported, down, shown.size(), 0, 0, cv::INTER_AREA);
    cv::Mat diff;
    cv::absdiff(down, shown, diff);
    diff.convertTo(diff, CV_32F);
    const cv::Scalar mse = cv::mean(diff.mul(diff), mask);
    const double psnr = 10.0 * std::log10(255.0 * 255.0 * 3.0 / (mse[0] + mse[1] + mse[2]));
    EXPECT_GT(psnr, 44.0);  // 48.3 dB when it was written
}

}  // namespace
}  // namespace pm::testing
