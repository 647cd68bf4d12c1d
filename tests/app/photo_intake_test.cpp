/*
 * Tests of how a photo enters the editor and what state a load leaves. They cover the working
 * resolution chosen from physical memory and the long side, and the editor reset after a real
 * photo loads. Refused files must leave everything as it was behind an Error alert. Also covered:
 * the picker's cancel and start folder, the one-time welcome hint, the start-up question about the
 * last worked photo, and the rating counter that only counts once a photo has been loaded.
 */
#include <QDir>
#include <QFile>

#include "engine/core/log.h"
#include "app/core/open_folder.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class PhotoIntakeTest : public EditorTest {};

// One resolution case: the source size, the overridden physical memory, the expected working size
// and the log line naming the chosen long side and the memory in GiB.
struct ResolutionCase {
    int width, height;
    unsigned long long memory;
    int expectWidth, expectHeight;
    const char* logLine;
};

TEST_F(PhotoIntakeTest, WorkingResolutionFollowsMemoryAndLongSide) {
    // 2 GiB gives a long side of 1024 and 1 GiB gives 512, and the short side scales in
    // proportion. For example, 4000 x 3000 gives 3000 * 1024 / 4000 = 768, and 1500 x 2000 has its
    // long side vertical, so the width becomes 1500 * 1024 / 2000 = 768.
    const ResolutionCase cases[] = {
        {4000, 3000, 2 * kGiB, 1024, 768, "Chosen res 1024 of 2.000000"},
        {4000, 3000, 1 * kGiB, 512, 384, "Chosen res 512 of 1.000000"},
        {300, 200, 2 * kGiB, 1024, 682, "Chosen res 1024 of 2.000000"},  // enlarged; 682.67 truncates
        {2000, 2000, 2 * kGiB, 1024, 1024, "Chosen res 1024 of 2.000000"},
        {1500, 2000, 2 * kGiB, 768, 1024, "Chosen res 1024 of 2.000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        // The override must be in place before load, since the resolution is chosen while loading.
        setPhysicalMemoryOverride(c.memory);
        LogCapture log;
        load(solidPicture(c.width, c.height, {200, 100, 50, 255}));
        EXPECT_TRUE(log.contains(c.logLine));
        const cv::Size expect(c.expectWidth, c.expectHeight);
        EXPECT_EQ(st().imageMat.size(), expect);
        EXPECT_EQ(st().grayMat.size(), expect);
        EXPECT_EQ(st().loadedImage.raster.size(), expect);
        // The working matrix is B, G, R, A; grey weighs R, G, B as 0.114, 0.587, 0.299.
        EXPECT_EQ(st().imageMat.at<cv::Vec4b>(0, 0), cv::Vec4b(50, 100, 200, 255));
        // Worked out: 200 * 0.114 + 100 * 0.587 + 50 * 0.299 = 96.45, which lands on 96; the
        // source channels are R 200, G 100, B 50.
        EXPECT_EQ(st().grayMat.at<uchar>(0, 0), 96);
    }
}

TEST_F(PhotoIntakeTest, RealPhotosLoadIntoACleanEditor) {
    struct Case {
        const char* file;
        cv::Size working;
    } cases[] = {{"fruits.jpg", {1024, 960}}, {"building.jpg", {1024, 707}}, {"baboon.jpg", {1024, 1024}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto& vc = editor();
        // With a panel open before the load, the zero visible-panel count checked further down
        // proves the load closed it.
        vc.tool05open();  // a load closes whatever was open
        LogCapture log;
        ASSERT_TRUE(vc.openPhotoFile(dataPath(c.file)));
        EXPECT_EQ(st().imageMat.size(), c.working);
        EXPECT_EQ(st().imageMat.type(), CV_8UC4);
        EXPECT_EQ(st().grayMat.type(), CV_8UC1);

        // The history holds the photo itself, and nothing is written while there is no result.
        ASSERT_TRUE(st().aOfImgs.has_value());
        EXPECT_EQ(st().aOfImgs->size(), 1u);
        EXPECT_TRUE(st().currentImage.isNull());
        EXPECT_FALSE(QFile::exists(lastSavedPath()));
        const auto lines = log.lines();
        // Returns the index of the first matching log line, or the line count when absent, so the
        // checks below test order, presence and absence.
        const auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
        EXPECT_LT(at("Chosen res 1024 of 2.000000"), at("DEBUG aofimg 1"));
        EXPECT_LT(at("DEBUG aofimg 1"), static_cast<long>(lines.size()));
        EXPECT_EQ(at("lastphoto saved"), static_cast<long>(lines.size())) << "nothing was written";

        EXPECT_EQ(vc.visiblePanelCount(), 0);
        EXPECT_FALSE(vc.bottomViewStart->isHidden());
        EXPECT_TRUE(vc.topPhotoLabel->isHidden());
        EXPECT_FALSE(vc.arrowUp->isHidden());
        EXPECT_FALSE(vc.arrowUpLabel->isHidden());
        for (int n = 1; n <= 10; ++n) EXPECT_TRUE(vc.toolButton(n)->isEnabled()) << n;
        EXPECT_FALSE(vc.undoBtn->isEnabled());
        // Disabled buttons are drawn at 0.7 opacity and enabled ones at 1.0.
        EXPECT_DOUBLE_EQ(layerOpacity(vc.undoBtn), 0.7);
        EXPECT_TRUE(vc.maskBtn->isEnabled());
        EXPECT_DOUBLE_EQ(layerOpacity(vc.maskBtn), 1.0);
        EXPECT_FALSE(vc.repairBtn->isEnabled());
        EXPECT_FALSE(vc.editBtn->isEnabled());
        EXPECT_TRUE(vc.setInitialBtn->isHidden());
        EXPECT_TRUE(vc.undoDrawBtn->isHidden());
        EXPECT_FALSE(vc.newmaskbtn->isHidden());
        EXPECT_FALSE(vc.showToolSelector->isHidden());
        EXPECT_EQ(vc.showToolSelector->text(), QStringLiteral("↓"));
        EXPECT_EQ(vc.toolsTopConst(), 93);
        // The threshold slider and the Canny threshold both start at 140, the line slider at 6,
        // the blur segment at 1 and the brush radius at 10.
        EXPECT_FLOAT_EQ(vc.thresholdBar->value(), 140.0f);
        EXPECT_FLOAT_EQ(vc.lineSlider->value(), 6.0f);
        EXPECT_EQ(vc.blursegment->selectedSegmentIndex(), 1);
        EXPECT_EQ(st().cannyThreshold, 140);
        EXPECT_EQ(st().brushRadius, 10);
        EXPECT_TRUE(st().sessionStarted);
        EXPECT_FALSE(st().paintEnabled);
        EXPECT_FALSE(st().maskPainted);
        EXPECT_TRUE(st().maskMat.empty());
        EXPECT_TRUE(st().selMat.empty());
        EXPECT_EQ(vc.scrollV->zoomScale(), 1.0);
        // Equal data pointers show both views use the loaded image's own pixel buffer.
        EXPECT_EQ(vc.mainImgV->picture().raster.data, st().loadedImage.raster.data);
        EXPECT_EQ(vc.backimg->picture().raster.data, st().loadedImage.raster.data);
    }
}

// Encodes the picture as PNG and wraps the bytes for writing with QFile; the size is narrowed to
// int for QByteArray.
QByteArray pngBytes(const Picture& p) {
    const Bytes b = encodePng(p);
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()));
}

TEST_F(PhotoIntakeTest, RefusedFileLeavesTheEditorAsItWas) {
    auto& vc = editor();
    ASSERT_TRUE(vc.openPhotoFile(dataPath("fruits.jpg")));
    // A tool result makes a second history entry and a current image, so a refused load has real
    // state to disturb.
    toolResult({10, 20, 30, 255});
    // A cv::Mat copy shares the buffer, so the data-pointer comparison later shows the working
    // matrix was never replaced.
    const cv::Mat working = st().imageMat;
    const uchar* shown = vc.mainImgV->picture().raster.data;

    QFile jpeg(dataPath("building.jpg"));
    ASSERT_TRUE(jpeg.open(QIODevice::ReadOnly));
    const QByteArray whole = jpeg.readAll();
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"notes.jpg", "these are not the pixels you are looking for"},
                 {"cut.jpg", whole.left(whole.size() / 2)},
                 {"empty.png", QByteArray()},
                 // At the working resolution its short side would have no pixel at all.
                 {"strip.png", pngBytes(solidPicture(1, 3000, {9, 9, 9, 255}))}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(dir_.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        EXPECT_FALSE(vc.openPhotoFile(f.fileName()));
        ASSERT_EQ(openAlerts().size(), 1);
        EXPECT_EQ(openAlerts().front()->windowTitle(), QStringLiteral("Error"));
        // Dismissing the alert lets the next case check for exactly one alert of its own.
        EXPECT_TRUE(pressAlertAction("Ok"));
        EXPECT_EQ(st().aOfImgs->size(), 2u);
        EXPECT_EQ(st().imageMat.data, working.data);
        EXPECT_FALSE(st().currentImage.isNull());
        EXPECT_EQ(vc.mainImgV->picture().raster.data, shown);
        EXPECT_TRUE(vc.undoBtn->isEnabled());
    }
}

TEST_F(PhotoIntakeTest, PickerCancelChangesNothing) {
    auto& vc = editor();
    auto saved = ViewController::photoPicker();
    // An empty path from the picker is a cancel; the photo load does not begin, so the history
    // stays unset.
    ViewController::photoPicker() = [](QWidget*) { return QString(); };
    vc.addImage();
    ViewController::photoPicker() = [](QWidget*) { return dataPath("baboon.jpg"); };
    EXPECT_FALSE(st().aOfImgs.has_value());
    vc.addImage();
    EXPECT_EQ(st().imageMat.size(), cv::Size(1024, 1024));
    // The picker is static and shared, so it is put back for the tests that follow.
    ViewController::photoPicker() = saved;
}

// The open dialog starts where the last photo was picked, and falls back to the pictures
// folder, then home, once that folder is gone.
TEST_F(PhotoIntakeTest, TheOpenDialogStartsInTheFolderLastUsed) {
    const QString used = dir_.filePath("scans/1970");
    const QString pictures = dir_.filePath("Pictures");
    QDir().mkpath(used);
    QDir().mkpath(pictures);
    struct Case {
        QString remembered;
        QStringList fallbacks;
        QString expected;
    };
    // The remembered folder wins if it exists. Otherwise the first fallback that exists is used,
    // and then home. A remembered path that is a file does not count as a folder.
    const Case cases[] = {
        {used, {pictures}, used},
        {dir_.filePath("gone"), {dir_.filePath("gone too"), pictures}, pictures},
        {QString(), {pictures}, pictures},
        {dir_.filePath("gone"), {}, QDir::homePath()},
        {dataPath("fruits.jpg"), {}, QDir::homePath()},  // a file, not a folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered.toStdString());
        EXPECT_EQ(firstExistingFolder(c.remembered, c.fallbacks), c.expected);
    }

    // Picking a photo remembers its folder, whether the photo loads or not.
    auto& vc = editor();
    const auto saved = ViewController::photoPicker();
    QFile notAPhoto(used + "/notes.jpg");
    ASSERT_TRUE(notAPhoto.open(QIODevice::WriteOnly));
    notAPhoto.write("not a photo");
    notAPhoto.close();
    // The picked file is not a photo, yet its folder must still be remembered.
    ViewController::photoPicker() = [&](QWidget*) { return notAPhoto.fileName(); };
    vc.addImage();
    ViewController::photoPicker() = saved;
    // Closes the Error alert left by the refused file.
    for (auto* alert : openAlerts()) alert->close();
    EXPECT_EQ(openDialogStartFolder(), used);
    // With the remembered folder gone, the start folder must fall back to some directory that
    // exists.
    QDir(dir_.filePath("scans")).removeRecursively();
    EXPECT_NE(openDialogStartFolder(), used);
    EXPECT_TRUE(QFileInfo(openDialogStartFolder()).isDir());
}

TEST_F(PhotoIntakeTest, FirstLoadEverShowsTheWelcomeHintOnce) {
    auto& vc = editor();
    // Clears any hint already up, so only the hint raised by the load below is seen.
    if (auto* b = HintBubble::current()) b->dismiss();  // the "open2" hint of the first appearance
    load(solidPicture(64, 48, {1, 2, 3, 255}));
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("open1"));
    // The first load sets firstOpen, which is why the second load below shows no hint.
    EXPECT_TRUE(Preferences::boolForKey("firstOpen"));
    HintBubble::current()->dismiss();
    load(solidPicture(64, 48, {1, 2, 3, 255}));
    EXPECT_EQ(HintBubble::current(), nullptr);
    (void)vc;
}

// The last-worked photo offered at start.
class LastPhotoTest : public EditorTest {
protected:
    // Creates the documents folder and writes the bytes to the last-saved path.
    void writeLastSaved(const Bytes& bytes) {
        QDir().mkpath(documentsFolder());
        ASSERT_TRUE(writeFileAtomically(QFile::encodeName(lastSavedPath()).toStdString(), bytes));
    }
    // Waits for an alert and returns the newest one, or null if none appeared.
    QMessageBox* question() {
        waitFor([] { return !openAlerts().isEmpty(); });
        return openAlerts().isEmpty() ? nullptr : openAlerts().back();
    }
};

TEST_F(LastPhotoTest, WithoutAFileNothingIsAsked) {
    LogCapture log;
    editor();
    // Runs pending events so a deferred question would have had its chance to appear.
    QApplication::processEvents();
    EXPECT_TRUE(log.contains("lastphoto does not exist"));
    EXPECT_TRUE(openAlerts().isEmpty());
}

TEST_F(LastPhotoTest, YesReopensThePhotoAndCountsTheRun) {
    // firstOpen enables the rating counter, which a reopened photo bumps to 1.
    Preferences::setBool("firstOpen", true);
    writeLastSaved(encodeJpeg(solidPicture(400, 300, {90, 120, 150, 255}), 1.0));
    LogCapture log;
    editor();
    EXPECT_TRUE(log.contains("lastphoto exists"));
    QMessageBox* q = question();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(alertActionTitles(q), (QStringList{localizedString("yesphoto"), localizedString("nophoto")}));
    ASSERT_TRUE(pressAlertAction(localizedString("yesphoto")));
    // The 400 x 300 file is enlarged to the working long side: 300 * 1024 / 400 = 768.
    EXPECT_EQ(st().imageMat.size(), cv::Size(1024, 768));
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_TRUE(QFile::exists(lastSavedPath()));
    EXPECT_EQ(Preferences::integerForKey("rateds"), 1);
}

// A photo given on the command line is what the user asked for: the last photo is not
// offered over it, and stays for the next start.
TEST_F(LastPhotoTest, APhotoGivenAtStartIsNotCoveredByTheQuestion) {
    writeLastSaved(encodeJpeg(solidPicture(400, 300, {90, 120, 150, 255}), 1.0));
    vc_ = std::make_unique<ViewController>();
    vc_->openPhotoAtStart(dataPath("fruits.jpg"));
    vc_->show();
    ASSERT_TRUE(waitFor([&] { return !st().imageMat.empty(); }));
    // Ten rounds of events give a deferred start-up question time to show before asserting there
    // is none.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(openAlerts().isEmpty());
    EXPECT_EQ(st().imageMat.size(), cv::Size(1024, 960));
    EXPECT_TRUE(QFile::exists(lastSavedPath()));
}

TEST_F(LastPhotoTest, NoDeletesTheFileSoTheNextStartDoesNotAsk) {
    writeLastSaved(encodeJpeg(solidPicture(40, 30, {9, 9, 9, 255}), 1.0));
    editor();
    ASSERT_NE(question(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("nophoto")));
    EXPECT_FALSE(QFile::exists(lastSavedPath()));
    EXPECT_FALSE(st().aOfImgs.has_value());
}

TEST_F(LastPhotoTest, AnUnreadableFileIsReportedAndDropped) {
    // A few bytes that do not decode to a picture.
    writeLastSaved(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    editor();
    ASSERT_NE(question(), nullptr);
    ASSERT_TRUE(pressAlertAction(localizedString("yesphoto")));
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_EQ(openAlerts().front()->windowTitle(), QStringLiteral("Error"));
    EXPECT_FALSE(QFile::exists(lastSavedPath()));
    EXPECT_TRUE(st().imageMat.empty());
    // With no photo loaded, the tool buttons stay disabled.
    EXPECT_FALSE(editor().tool05Btn->isEnabled());
}

TEST_F(EditorTest, RatingCounterAsksOnTheFirstFifthAndTenthRun) {
    auto& vc = editor();
    for (int run = 1; run <= 12; ++run) vc.showrtalert();
    // While firstOpen is unset, showrtalert neither counts runs nor asks for a review.
    EXPECT_EQ(Preferences::integerForKey("rateds"), 0);  // no photo ever loaded: nothing counts
    EXPECT_EQ(reviewRequestCount(), 0);
    Preferences::setBool("firstOpen", true);
    std::vector<int> asked;
    for (int run = 1; run <= 12; ++run) {
        const int before = reviewRequestCount();
        vc.showrtalert();
        if (reviewRequestCount() > before) asked.push_back(run);
    }
    // With counting on, a review is asked on runs 1, 5 and 10 only, while every run still
    // increments the counter.
    EXPECT_EQ(asked, (std::vector<int>{1, 5, 10}));
    EXPECT_EQ(Preferences::integerForKey("rateds"), 12);
}

}  // namespace
}  // namespace pm::testing
