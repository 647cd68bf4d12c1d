// Scans in the editor: a 16-bit TIFF of several pages opens at its first page with a notice,
// its full-resolution export to TIFF keeps the scan's 16 bits wherever no edit reached, JPEG
// says it writes 8, and the command line of a file manager's "Open with" (several photos)
// opens the first and says so.
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "editor_fixture.h"
#include "app/core/open_folder.h"
#include "app/fullres/full_res_export.h"
#include "app/inpaint/eraser_tool.h"
#include "app/shell/command_line.h"
#include "app/shell/drop_indicator.h"

namespace pm::testing {
namespace {

// Fixture for scan tests: each test starts with both first-run flags set and holds the reference
// scan, read from disk at full depth, for later pixel comparisons.
class ScanIntakeTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        for (const char* key : {"firstOpen", "firstOpenEraser"}) Preferences::setBool(key, true);
        // IMREAD_UNCHANGED keeps the 16-bit samples; the default flag would convert the scan to
        // 8-bit BGR and the export comparison would have nothing to check against.
        scan_ = cv::imread(dataPath("scan16.tif").toStdString(), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(scan_.type(), CV_16UC3);
    }
    FullResExport& exporter() { return *fullResExport(editor()); }

    cv::Mat scan_;
};

TEST_F(ScanIntakeTest, ASeveralPageScanOpensAtItsFirstPageWithANotice) {
    const QString file = dir_.filePath("album.tif");
    // Writing a vector of matrices gives a three-page TIFF: the scan, an all-black 16-bit page and
    // a single-channel page at the 16-bit maximum.
    const std::vector<cv::Mat> pages = {scan_, cv::Mat(scan_.size(), CV_16UC3, cv::Scalar(0, 0, 0)),
                                        cv::Mat(scan_.size(), CV_16UC1, cv::Scalar(65535))};
    ASSERT_TRUE(cv::imwrite(file.toStdString(), pages));
    ASSERT_TRUE(editor().openPhotoFile(file));
    EXPECT_EQ(st().openedPhotoSize, cv::Size(256, 240));
    // The first page, not the black one nor the white one.
    const double mean = cv::mean(st().imageMat)[1];
    EXPECT_GT(mean, 40);
    EXPECT_LT(mean, 215);
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_TRUE(HintBubble::current()->text().contains(QStringLiteral("album.tif has 3 pages; only the first is opened")));
}

TEST_F(ScanIntakeTest, ExportToTiffKeepsTheScansSixteenBitsOutsideTheRepair) {
    ASSERT_TRUE(editor().openPhotoFile(dataPath("scan16.tif")));
    if (auto* bubble = HintBubble::current()) bubble->dismiss();
    // Ratio of working width to scan width, used to map the repair box back to scan pixels; with a
    // ratio of 4, x = 400 maps to 100.
    const double toWorking = double(st().imageMat.cols) / scan_.cols;
    // An eraser repair of a small box of the working image.
    const cv::Rect box(400, 300, 40, 16);
    editor().tool05open();
    cv::Mat mask = cv::Mat::zeros(st().imageMat.size(), CV_8UC1);
    cv::rectangle(mask, box, cv::Scalar(255), cv::FILLED);
    // The mask is stored, shown and flagged as painted before the eraser is applied to it.
    st().maskImage = UIImageFromCVMat(mask);
    editor().mainImgV->setPicture(st().maskImage);
    st().maskPainted = true;
    editor().eraserTool()->applyTool05();
    // The repair runs asynchronously; the export must start only after it ends, or it would not
    // contain the repair.
    ASSERT_TRUE(waitFor([this] { return !editor().eraserTool()->isRepairing(); }, 180000));

    struct Case { const char* name; const char* note; int depth; };
    const Case cases[] = {
        {"out.tif", "16 bits per channel are kept", CV_16U},
        {"out.jpg", "JPEG holds 8 bits per channel", CV_8U},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir_.filePath(c.name);
        exporter().exportTo(path);
        // The notes are read straight after the export starts, before waiting, while its progress
        // dialog is open.
        ASSERT_NE(exporter().progressDialog(), nullptr);
        const auto* notes = exporter().progressDialog()->findChild<QLabel*>(QStringLiteral("exportNotes"));
        ASSERT_NE(notes, nullptr);
        EXPECT_TRUE(notes->text().contains(QLatin1String(c.note))) << notes->text().toStdString();
        ASSERT_TRUE(waitFor([this] { return !exporter().isRunning(); }, 180000));
        const cv::Mat out = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
        // The export is written at the scan's own size, not at the working image's size.
        ASSERT_EQ(out.size(), scan_.size());
        EXPECT_EQ(out.depth(), c.depth);
        // Only the 16-bit TIFF is compared pixel by pixel; the JPEG case checks its depth alone.
        if (c.depth != CV_16U) continue;
        // Beyond the eraser's reach (its patches, in scan pixels) every value is the scan's own.
        cv::Mat far(scan_.size(), CV_8UC1, cv::Scalar(255));
        // Margin in scan pixels around the mapped box. With a ratio of 4, the 40 × 16 box becomes
        // 10 × 4 at (100, 75), so the excluded rectangle is 34 × 28 at (88, 63).
        const int reach = 12;
        cv::rectangle(far, cv::Rect(int(box.x / toWorking) - reach, int(box.y / toWorking) - reach,
                                    int(box.width / toWorking) + 2 * reach, int(box.height / toWorking) + 2 * reach),
                      cv::Scalar(0), cv::FILLED);
        cv::Mat differs;
        // Reshaping to one channel compares every sample on its own; reshaping back to three
        // channels lets the single-channel mask select whole pixels.
        cv::compare(out.reshape(1), scan_.reshape(1), differs, cv::CMP_NE);
        cv::Mat outside;
        differs.reshape(3).copyTo(outside, far);
        EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0);
        // At least one differing sample proves the repair reached the export, so the comparison
        // above is not passing on an unchanged copy.
        EXPECT_GT(cv::countNonZero(differs), 0) << "the repair is in the export";
    }
}

TEST_F(ScanIntakeTest, SeveralPhotosGivenAtStartOpenTheFirstAndNameTheRest) {
    const QStringList rest = {dataPath("baboon.jpg"), dataPath("building.jpg")};
    // The open is only requested here; showing the window lets it run, hence the waits that
    // follow.
    editor().openPhotoAtStart(dataPath("scan16.tif"), rest);
    editor().show();
    ASSERT_TRUE(waitFor([&] { return !st().imageMat.empty(); }));
    ASSERT_TRUE(waitFor([] { return HintBubble::current() != nullptr; }));
    EXPECT_EQ(st().openedPhotoSize, cv::Size(256, 240));
    EXPECT_EQ(HintBubble::current()->text(),
              QStringLiteral("photomend edits one photo at a time: scan16.tif opened, baboon.jpg, building.jpg not."));
}

TEST(EditorCommandLine, PhotosHelpAndVersion) {
    struct Case {
        QStringList args;
        QStringList photos;
        bool help;
        bool version;
    };
    // Unknown options such as --verbose are dropped, -h sets help and keeps the photo, and
    // everything after "--" is taken as a file name.
    const Case cases[] = {
        {{}, {}, false, false},
        {{"a.tif", "--verbose", "b.jpg"}, {"a.tif", "b.jpg"}, false, false},
        {{"--help"}, {}, true, false},
        {{"-h", "a.jpg"}, {"a.jpg"}, true, false},
        {{"--version"}, {}, false, true},
        {{"--", "--help", "-h"}, {"--help", "-h"}, false, false},  // file names, after "--"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const EditorCommandLine line = parseEditorCommandLine(c.args);
        EXPECT_EQ(line.photos, c.photos);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
}

// The open dialog and a drop take scanners' files as they take camera photos.
TEST_F(ScanIntakeTest, TheOpenDialogAndADropTakeScannerFiles) {
    for (const char* pattern : {"*.tif", "*.tiff", "*.TIF", "*.webp", "*.bmp", "*.jpg", "*.png"})
        EXPECT_TRUE(photoFileFilter().contains(QLatin1String(pattern))) << pattern;
    const cv::Mat small(8, 8, CV_8UC3, cv::Scalar(1, 2, 3));
    // A text file with a .tif name; the case table expects the drop to refuse it.
    const QString notes = dir_.filePath("notes.tif");
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a scan, whatever its name");
    text.close();
    for (const char* name : {"s.webp", "s.bmp"}) ASSERT_TRUE(cv::imwrite(dir_.filePath(name).toStdString(), small));
    struct Case { QString path; bool taken; };
    const Case cases[] = {
        {dataPath("scan16.tif"), true}, {dir_.filePath("s.webp"), true}, {dir_.filePath("s.bmp"), true}, {notes, false}};
    for (const Case& c : cases) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(c.path)});
        // An empty path from draggedPhotoPath means the drop is not taken.
        EXPECT_EQ(!draggedPhotoPath(&data).isEmpty(), c.taken) << c.path.toStdString();
    }
}

}  // namespace
}  // namespace pm::testing
