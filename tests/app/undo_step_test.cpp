// The undo step with a tool panel open: which panels step back, on what condition, and how the
// eraser and replicator panels are put back afterwards.
#include <functional>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class UndoStepTest : public EditorTest {
protected:
    // Both first-use preferences are set to true before every case runs.
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenEraser", true);
    }
    static int red(const Picture& p) { return p.raster.at<cv::Vec4b>(0, 0)[0]; }
};

// Each row loads a fresh red photo, adds entries - 1 tool results, opens one panel, sets
// paintEnabled and presses Undo once.
TEST_F(UndoStepTest, PanelRule) {
    struct Case {
        const char* name;
        std::function<void(ViewController&)> open;
        bool paintEnabled;
        int entries;
        bool stepsBack;
    };
    const Case cases[] = {
        {"eraser painting", [](ViewController& vc) { vc.tool05open(); }, true, 3, true},
        {"eraser not painting", [](ViewController& vc) { vc.tool05open(); }, false, 3, false},
        {"smooth not painting", [](ViewController& vc) { vc.tool03enable(); }, false, 3, false},
        {"replicator painting", [](ViewController& vc) { vc.tool04enable(); }, true, 3, true},
        {"colorize", [](ViewController& vc) { vc.tool09open(); }, false, 5, true},
        {"face restore, one entry", [](ViewController& vc) { vc.tool10enable(); }, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(solidPicture(80, 60, {200, 40, 40, 255}));
        // Results have red values 20, 40 and so on, so three entries hold reds 200, 20 and 40.
        for (int i = 1; i < c.entries; ++i) toolResult({double(20 * i), 0, 0, 255});
        auto& vc = editor();
        c.open(vc);
        st().paintEnabled = c.paintEnabled;
        // The prepared flag is set to true up front, so the replicator check afterwards shows
        // whether Undo cleared it; it should be cleared only when painting.
        st().tool04Prepared = true;
        // The button starts enabled, so the rows that do not step back prove that Undo turned it
        // off and dimmed it to 0.7.
        setEnabledWithOpacity(vc.undoBtn, true);
        const int size = int(st().aOfImgs->size());
        ASSERT_EQ(size, c.entries);

        LogCapture log;
        vc.undoPress();
        if (c.stepsBack) {
            EXPECT_EQ(int(st().aOfImgs->size()), size - 1);
            // Popping one entry leaves the one below it: with size 3 that is 20 * (3 - 2) = 20,
            // with size 5 it is 60, and with size 2 it would be the loaded 200.
            EXPECT_NEAR(red(st().currentImage), size == 2 ? 200 : 20 * (size - 2), 3);
            // The log reports the size before the pop.
            EXPECT_TRUE(log.contains("aOfImg size " + std::to_string(size)));
            EXPECT_EQ(cv::norm(st().imageMat, imageMatFromPicture(st().currentImage), cv::NORM_INF), 0);
            EXPECT_EQ(vc.backimg->picture().raster.data, st().currentImage.raster.data);
            EXPECT_TRUE(vc.undoBtn->isEnabled());
        } else {
            EXPECT_EQ(int(st().aOfImgs->size()), size);
            EXPECT_FALSE(vc.undoBtn->isEnabled());
            EXPECT_DOUBLE_EQ(layerOpacity(vc.undoBtn), 0.7);
        }
        // The replicator's flag is checked only when that panel is showing.
        if (!vc.tool04->isHidden()) {
            EXPECT_EQ(st().tool04Prepared, !c.paintEnabled);
        }
        if (!vc.tool05->isHidden()) {
            // The eraser shows the restored picture behind an empty mask.
            EXPECT_EQ(cv::countNonZero(st().maskMat), 0);
            EXPECT_EQ(st().maskMat.size(), st().imageMat.size());
            EXPECT_EQ(vc.mainImgV->picture().raster.data, st().maskImage.raster.data);
            EXPECT_DOUBLE_EQ(vc.mainImgV->alpha(), 0.5);
            EXPECT_FALSE(vc.repairBtnTool05->isEnabled());
        } else if (c.stepsBack) {
            EXPECT_EQ(vc.mainImgV->picture().raster.data, st().currentImage.raster.data);
        }
    }
}

}  // namespace
}  // namespace pm::testing
