/*
 * Tests for the editor's tool panels, on a fixture that loads an 80 x 60 grey picture. The first
 * test opens each of ten tools in turn through a pointer-to-member table and checks the common
 * state reset each open must do. The second toggles the menu and the whole tool area and reads the
 * offsets they leave. The third confirms a tool switch through an alert and checks that the
 * history collapses to one entry and the right panels show.
 */
#include "engine/core/conversions.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class PanelsTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Grey 120 is the value the painting-off check reads back, so it must differ from the
        // black picture set over it in the loop.
        load(solidPicture(80, 60, {120, 120, 120, 255}));
    }
};

TEST_F(PanelsTest, EachToolOpensAloneThroughTheCommonSequence) {
    auto& vc = editor();
    struct Case {
        // Each case pairs a tool's open method with its panel member, the tool-area top it must
        // leave (93, or 4 as after openMenu) and whether painting stays armed afterwards.
        void (ViewController::*open)();
        ToolPanel* ViewController::*panel;
        double menu;
        bool paints;
    } cases[] = {
        {&ViewController::tool01enable, &ViewController::tool01, 93, false},
        {&ViewController::tool02enable, &ViewController::tool02, 93, true},
        {&ViewController::tool03enable, &ViewController::tool03, 93, true},
        {&ViewController::tool04enable, &ViewController::tool04, 93, true},
        {&ViewController::tool05open, &ViewController::tool05, 93, true},
        {&ViewController::tool06open, &ViewController::tool06, 93, false},
        {&ViewController::tool07open, &ViewController::tool07, 4, false},
        {&ViewController::tool08open, &ViewController::tool08, 4, false},
        {&ViewController::tool09open, &ViewController::tool09, 93, false},
        {&ViewController::tool10enable, &ViewController::tool10, 93, false},
    };
    int setups = 0;
    // Counts tool05's setup callback across the whole loop; only its case opens it, so the count
    // must end at exactly 1.
    vc.tool05->setSetup([&] { ++setups; });
    for (const auto& c : cases) {
        ToolPanel* p = vc.*c.panel;
        SCOPED_TRACE(p->objectName().toStdString());
        // Closing first keeps the previous case's panel from counting, so the visible count can be
        // checked as exactly 1.
        vc.closeTools();
        // What a painting tool leaves behind: a brush armed over a half-transparent mask.
        st().paintEnabled = true;
        st().maskPainted = true;
        // A black picture at half alpha lets the painting-off checks prove the front view was
        // reset to the loaded grey photo at full alpha.
        vc.mainImgV->setPicture(solidPicture(80, 60, {0, 0, 0, 255}));
        vc.mainImgV->setAlpha(0.5);
        st().panMode = true;
        vc.scrollV->setZoomScale(3);
        vc.centerBtn->show();
        (vc.*c.open)();
        EXPECT_FALSE(p->isHidden());
        EXPECT_EQ(vc.visiblePanelCount(), 1);
        EXPECT_TRUE(vc.bottomViewStart->isHidden());
        EXPECT_TRUE(vc.centerBtn->isHidden());
        EXPECT_FALSE(st().panMode);
        EXPECT_EQ(vc.scrollV->zoomScale(), 1.0);
        EXPECT_EQ(vc.toolsTopConst(), c.menu);
        EXPECT_EQ(st().paintEnabled, c.paints);
        if (!c.paints) {
            // The front view shows the photo, so nothing can take the photo for a mask.
            EXPECT_FALSE(st().maskPainted);
            EXPECT_EQ(vc.mainImgV->alpha(), 1.0);
            ASSERT_FALSE(vc.mainImgV->picture().isNull());
            EXPECT_EQ(vc.mainImgV->picture().raster.at<cv::Vec4b>(5, 5)[0], 120);
        }
        EXPECT_TRUE(vc.toolButton(p->number())->isChecked());
    }
    EXPECT_EQ(setups, 1);
}

TEST_F(PanelsTest, MenuAndToolAreaToggle) {
    auto& vc = editor();
    ASSERT_EQ(vc.toolsTopConst(), 93);
    vc.openMenu();
    EXPECT_EQ(vc.toolsTopConst(), 4);
    EXPECT_EQ(vc.showToolSelector->text(), QStringLiteral("↑"));
    EXPECT_EQ(vc.toolMenu->height(), 0);
    vc.openMenu();
    EXPECT_EQ(vc.toolsTopConst(), 93);
    EXPECT_EQ(vc.showToolSelector->text(), QStringLiteral("↓"));

    // The first call hides the area, moving both tool offsets to -230; the second call below
    // restores them to 0.
    vc.hideEverything();
    EXPECT_EQ(vc.tool01c(), -230);
    EXPECT_EQ(vc.tool02c(), -230);
    EXPECT_EQ(vc.hideTools->text(), QStringLiteral("↑"));
    EXPECT_TRUE(vc.showToolSelector->isHidden());
    EXPECT_EQ(vc.slideArea->maximumHeight(), 0);
    st().maskEditMode = true;  // editing a mask keeps the menu toggle away
    // This second call shows the area again, but the menu toggle stays hidden while a mask is
    // being edited.
    vc.hideEverything();
    EXPECT_EQ(vc.tool01c(), 0);
    EXPECT_EQ(vc.hideTools->text(), QStringLiteral("↓"));
    EXPECT_TRUE(vc.showToolSelector->isHidden());
    st().maskEditMode = false;
    // With mask editing off, one call hides and the next shows, which brings the menu toggle back.
    vc.hideEverything();
    vc.hideEverything();
    EXPECT_FALSE(vc.showToolSelector->isHidden());
}

TEST_F(PanelsTest, ConfirmedToolSwitchStartsTheHistoryAfresh) {
    auto& vc = editor();
    st().currentImage = solidPicture(80, 60, {30, 60, 90, 255});
    // The loaded photo plus two additions gives three history entries, the count that Cancel must
    // leave untouched.
    vc.arrayAddCurImage();
    vc.arrayAddCurImage();
    int replicatorSetups = 0;
    ToolStandIn replicator(vc, vc.tool04);
    replicator.onSetUp = [&] { ++replicatorSetups; };

    vc.showPreviousStepsAlert4();
    ASSERT_EQ(openAlerts().size(), 1);
    QMessageBox* alert = openAlerts().front();
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Alert"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("Please keep in mind that if you switch to this tool you will loose mask undo memory and "
                             "the current result will be set as active."));
    EXPECT_EQ(alertActionTitles(alert), (QStringList{"Ok", "Cancel"}));
    ASSERT_TRUE(pressAlertAction("Cancel"));
    EXPECT_EQ(st().aOfImgs->size(), 3u);

    vc.showPreviousStepsAlert4();
    ASSERT_TRUE(pressAlertAction("Ok"));
    ASSERT_EQ(st().aOfImgs->size(), 1u);
    // The single entry left is the grey photo as loaded (channel 0 near 120), not the 30/60/90
    // current image.
    EXPECT_NEAR(st().aOfImgs->front().raster.at<cv::Vec4b>(0, 0)[0], 120, 3);  // the loaded photo
    EXPECT_EQ(cv::norm(st().imageMat, imageMatFromPicture(st().currentImage), cv::NORM_INF), 0);
    EXPECT_EQ(vc.visiblePanelCount(), 5);
    for (ToolPanel* p : {vc.tool04, vc.tool05, vc.tool06, vc.tool07, vc.tool08}) EXPECT_FALSE(p->isHidden());
    EXPECT_EQ(replicatorSetups, 1);
    EXPECT_TRUE(openAlerts().isEmpty());

    vc.showPreviousStepsAlert2();
    ASSERT_TRUE(pressAlertAction("Ok"));
    EXPECT_EQ(vc.visiblePanelCount(), 1);
    EXPECT_FALSE(vc.tool01->isHidden());
    EXPECT_EQ(replicatorSetups, 1);
}

}  // namespace
}  // namespace pm::testing
