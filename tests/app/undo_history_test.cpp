#include <QFile>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class UndoHistoryTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        load(solidPicture(80, 60, {200, 40, 40, 255}));  // loaded photo: red
    }
    // The colour of an entry, red channel of the top-left pixel (a JPEG round trip moves it a bit).
    static int red(const Picture& p) { return p.raster.at<cv::Vec4b>(0, 0)[0]; }
    int savedRed() {
        auto p = readPicture(QFile::encodeName(lastSavedPath()).toStdString());
        return p ? red(*p) : -1;
    }
};

TEST_F(UndoHistoryTest, FirstResultEnablesUndoAndWritesTheLastPhoto) {
    EXPECT_FALSE(editor().undoBtn->isEnabled());
    LogCapture log;
    toolResult({10, 200, 10, 255});
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_TRUE(editor().undoBtn->isEnabled());
    EXPECT_DOUBLE_EQ(layerOpacity(editor().undoBtn), 1.0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"DEBUG aofimg 2", "lastphoto saved"}));
    EXPECT_NEAR(savedRed(), 10, 3);
}

TEST_F(UndoHistoryTest, EntriesAreIndependentCopies) {
    toolResult({10, 200, 10, 255});
    st().currentImage.raster.setTo(cv::Scalar(0, 0, 0, 255));  // a tool reusing its buffer
    EXPECT_NEAR(red(st().aOfImgs->back()), 10, 3);
}

TEST_F(UndoHistoryTest, ElevenEntriesAtMostTheOldestGoesFirst) {
    for (int i = 1; i <= 10; ++i) toolResult({double(i * 20), 0, 0, 255});
    ASSERT_EQ(st().aOfImgs->size(), 11u);
    EXPECT_NEAR(red(st().aOfImgs->front()), 200, 3);  // still the loaded photo
    toolResult({5, 0, 0, 255});
    toolResult({7, 0, 0, 255});
    ASSERT_EQ(st().aOfImgs->size(), 11u);
    EXPECT_NEAR(red(st().aOfImgs->front()), 40, 3);  // the loaded photo and result 1 are gone
    EXPECT_NEAR(red(st().aOfImgs->back()), 7, 3);
}

TEST_F(UndoHistoryTest, UndoRestoresThePreviousResultAndRewritesTheLastPhoto) {
    toolResult({10, 0, 0, 255});
    toolResult({90, 0, 0, 255});
    EXPECT_NEAR(savedRed(), 90, 3);
    auto& vc = editor();

    vc.undoPress();
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_NEAR(red(st().currentImage), 10, 3);
    EXPECT_NEAR(savedRed(), 10, 3);
    EXPECT_TRUE(vc.undoBtn->isEnabled());
    EXPECT_FALSE(vc.setInitialBtn->isHidden());
    // The working matrix is the restored picture in B, G, R, A.
    EXPECT_EQ(cv::norm(st().imageMat, imageMatFromPicture(st().currentImage), cv::NORM_INF), 0);

    vc.undoPress();
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_NEAR(red(st().currentImage), 200, 3);  // the loaded photo again
    EXPECT_NEAR(savedRed(), 200, 3);
    EXPECT_FALSE(vc.undoBtn->isEnabled());
    EXPECT_DOUBLE_EQ(layerOpacity(vc.undoBtn), 0.7);

    vc.undoPress();  // nothing left to step back to
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_NEAR(red(st().currentImage), 200, 3);
}

TEST_F(UndoHistoryTest, WhilePaintingTheOverlayStaysInFront) {
    toolResult({10, 0, 0, 255});
    auto& vc = editor();
    const Picture overlay = solidPicture(80, 60, {0, 0, 0, 255});
    vc.mainImgV->setPicture(overlay);
    st().maskImage = overlay;
    st().paintEnabled = true;
    vc.undoPress();
    EXPECT_EQ(vc.mainImgV->picture().raster.data, overlay.raster.data);
    EXPECT_EQ(vc.backimg->picture().raster.data, st().currentImage.raster.data);
    EXPECT_TRUE(vc.repairBtn->isEnabled());  // a mask exists, so it can be repaired again
}

TEST_F(UndoHistoryTest, WithoutAResultNoLastPhotoIsWritten) {
    editor().arrayAddCurImage();  // currentImage is none right after a load
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_FALSE(QFile::exists(lastSavedPath()));
}

TEST_F(UndoHistoryTest, AdjustmentButtonsAreDisabledByUndo) {
    toolResult({10, 0, 0, 255});
    auto& vc = editor();
    for (QWidget* w : {static_cast<QWidget*>(vc.applyTool06Btn), static_cast<QWidget*>(vc.cancelSharpenBtn)})
        setEnabledWithOpacity(w, true);
    vc.undoPress();
    EXPECT_FALSE(vc.applyTool06Btn->isEnabled());
    EXPECT_FALSE(vc.cancelSharpenBtn->isEnabled());
    EXPECT_DOUBLE_EQ(layerOpacity(vc.applyTool06Btn), 0.7);
}

}  // namespace
}  // namespace pm::testing

namespace pm::testing {
namespace {

// "Original" goes back to the photo as loaded without touching the history, and with the eraser
// open it leaves the panel ready to paint on the photo again.
TEST_F(UndoHistoryTest, OriginalRevertsTheWorkingImageAndKeepsTheHistory) {
    editor().tool05open();
    toolResult({10, 200, 10, 255});
    st().maskMat.setTo(255);
    editor().setInitialBtn->show();
    LogCapture log;
    editor().setInitialBtn->click();

    EXPECT_TRUE(st().currentImage.isNull());
    EXPECT_EQ(st().imageMat.at<cv::Vec4b>(5, 5), cv::Vec4b(40, 40, 200, 255));  // B, G, R of the red photo
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_TRUE(editor().setInitialBtn->isHidden());
    EXPECT_EQ(cv::countNonZero(st().maskMat), 0) << "the eraser was not prepared again";
    EXPECT_TRUE(st().paintEnabled);
    EXPECT_TRUE(log.contains("DEBUG setting initial"));

    // Undo brings the newest result back: nothing is lost by looking at the original.
    editor().undoPress();
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_FALSE(st().currentImage.isNull());
    EXPECT_EQ(red(st().currentImage), red(st().aOfImgs->back()));
    EXPECT_EQ(savedRed(), red(st().aOfImgs->back()));
}

// Only "Original" makes an undo bring the newest result back: a push with no current result
// (the mask tools do that) is undone as any other step.
TEST_F(UndoHistoryTest, UndoWithoutOriginalStepsBackAsUsual) {
    editor().arrayAddCurImage();  // no current result: the loaded photo again
    ASSERT_EQ(st().aOfImgs->size(), 2u);
    editor().undoPress();
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_FALSE(editor().undoBtn->isEnabled());
}

}  // namespace
}  // namespace pm::testing
