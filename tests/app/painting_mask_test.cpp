// The brush sliders, the brush preview and the manual mask panel.
#include <QShortcut>
#include <QUrl>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "editor_fixture.h"
#include "app/automask/automask_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/painting/stroke_input.h"

namespace pm::testing {
namespace {

class MaskPanelTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenManual", true);
        load(solidPicture(80, 60, {90, 120, 150, 255}));
        QApplication::processEvents();
    }
    ViewController& vc() { return editor(); }
    MaskTool& tool() { return maskTool(editor()); }
};

TEST_F(MaskPanelTest, EverySliderSetsTheSharedRadiusByTruncation) {
    struct Case {
        FloatSlider* EditorOutlets::*slider;
        int panel;
    } cases[] = {
        {&EditorOutlets::brushSliderSmooth, 3},
        {&EditorOutlets::tool04Brush, 4},
        {&EditorOutlets::tool05Brush, 5},
        {&EditorOutlets::brushSlid, 2},
    };
    for (const auto& c : cases) {
        FloatSlider* s = vc().*c.slider;
        SCOPED_TRACE(s->objectName().toStdString());
        for (int n = 1; n <= 10; ++n) vc().panel(n)->setHidden(n != c.panel);
        st().brushRadius = 3;
        s->setValue(12.9f);
        emit s->valueChangedF(12.9f);  // as the user's drag reports it
        EXPECT_EQ(st().brushRadius, 12);
    }
    // The mask brush shows its preview while it moves and hides it on release.
    ASSERT_FALSE(st().magnifierView->isHidden());
    emit vc().brushSlid->sliderReleased();
    EXPECT_TRUE(st().magnifierView->isHidden());
}

// Each brush slider shows the stroke's width in pixels of the working photo, following the
// handle while it is dragged and whatever sets the value, and leaves with its slider.
TEST_F(MaskPanelTest, BrushSlidersShowTheBrushWidthInPhotoPixels) {
    for (FloatSlider* s : {vc().brushSlid, vc().brushSliderSmooth, vc().tool04Brush, vc().tool05Brush}) {
        SCOPED_TRACE(s->objectName().toStdString());
        auto* size = vc().rootView->findChild<QLabel*>(s->objectName() + "Size");
        ASSERT_NE(size, nullptr);
        s->setValue(12.9f);
        EXPECT_EQ(size->text(), "24 px");
        s->setSliderDown(true);
        s->QSlider::setValue(s->maximum());  // as a drag moves the handle
        EXPECT_EQ(size->text(), "200 px");
        s->setSliderDown(false);
        s->hide();
        EXPECT_TRUE(size->isHidden());
        s->show();
        EXPECT_FALSE(size->isHidden());
    }
}

TEST_F(MaskPanelTest, MaskBrushWithThePanelClosedOnlyPreviews) {
    ImageView* loupe = st().magnifierView;
    const QRect home = loupe->geometry();
    ASSERT_TRUE(vc().tool02->isHidden());
    st().brushRadius = 10;
    vc().brushSlid->setValue(40.0f);
    emit vc().brushSlid->valueChangedF(40.0f);
    EXPECT_EQ(st().brushRadius, 10);
    EXPECT_FALSE(loupe->isHidden());
    EXPECT_NE(loupe->geometry(), home);
    EXPECT_EQ(layerOpacity(st().magnifierGrid), 0.0);
    EXPECT_TRUE(loupe->hasImage());
    // A white disc on black: the centre is lit, the corner is not.
    const QImage preview = loupe->image();
    EXPECT_EQ(qGray(preview.pixel(preview.width() / 2, preview.height() / 2)), 255);
    EXPECT_EQ(qGray(preview.pixel(0, 0)), 0);

    tool().brushChangeEnd();
    EXPECT_TRUE(loupe->isHidden());
    EXPECT_EQ(loupe->geometry(), home);
    EXPECT_EQ(layerOpacity(st().magnifierGrid), 1.0);
}

// A wheel, a key or a click on the groove moves the slider with no handle to release: the
// preview goes once the brush rests, but not while the handle is held.
TEST_F(MaskPanelTest, BrushPreviewHidesWhenTheSliderRests) {
    ImageView* loupe = st().magnifierView;
    const QRect home = loupe->geometry();
    vc().brushSlid->setValue(30.0f);
    emit vc().brushSlid->valueChangedF(30.0f);
    ASSERT_FALSE(loupe->isHidden());
    EXPECT_TRUE(waitFor([&] { return loupe->isHidden(); }, 3000));
    EXPECT_EQ(loupe->geometry(), home);

    vc().brushSlid->setSliderDown(true);
    emit vc().brushSlid->valueChangedF(32.0f);
    EXPECT_FALSE(waitFor([&] { return loupe->isHidden(); }, 1500));
    vc().brushSlid->setSliderDown(false);
    emit vc().brushSlid->sliderReleased();
    EXPECT_TRUE(loupe->isHidden());
}

// While the mask is edited the Open button is off; the shortcut and a drop obey it, so a new
// photo cannot arrive under a mask edit and leave its locked chrome behind.
TEST_F(MaskPanelTest, OpenShortcutAndDropsObeyTheOpenButton) {
    int picks = 0;
    const auto saved = ViewController::photoPicker();
    ViewController::photoPicker() = [&](QWidget*) {
        ++picks;
        return QString();
    };
    QShortcut* open = nullptr;
    for (QShortcut* sc : vc().findChildren<QShortcut*>())
        if (sc->key() == QKeySequence(QKeySequence::Open)) open = sc;
    ASSERT_NE(open, nullptr);
    const QList<QUrl> photo{QUrl::fromLocalFile(dataPath("fruits.jpg"))};

    const cv::Size size = st().imageMat.size();
    tool().editCurrentMask();
    ASSERT_FALSE(vc().addBtn->isEnabled());
    emit open->activated();
    EXPECT_EQ(picks, 0);
    EXPECT_FALSE(vc().openDroppedUrls(photo));
    QApplication::processEvents();
    EXPECT_TRUE(st().maskEditMode);
    EXPECT_EQ(st().imageMat.size(), size) << "the dropped photo was loaded";

    vc().restoreToolChrome();
    emit open->activated();
    EXPECT_EQ(picks, 1);
    EXPECT_TRUE(vc().openDroppedUrls(photo));
    ViewController::photoPicker() = saved;
}

TEST_F(MaskPanelTest, OpeningWithAnEmptySelectionOffersOnlyANewMask) {
    st().brushRadius = 17;
    vc().tool02enable();
    EXPECT_FALSE(vc().tool02->isHidden());
    EXPECT_EQ(vc().visiblePanelCount(), 1);
    EXPECT_EQ(vc().brushSlid->value(), 17.0f);
    EXPECT_FALSE(vc().newmaskbtn->isHidden());
    EXPECT_FALSE(vc().editBtn->isEnabled());
    EXPECT_FALSE(vc().repairBtn->isEnabled());
}

TEST_F(MaskPanelTest, NewMaskSharesOneBufferBetweenSelectionAndRepairMask) {
    vc().tool02enable();
    const size_t history = st().aOfImgs->size();
    tool().newMaskAction();
    EXPECT_EQ(vc().addsub->selectedSegmentIndex(), 1);
    EXPECT_TRUE(vc().newmaskbtn->isHidden());
    EXPECT_TRUE(st().maskEditMode);
    EXPECT_TRUE(st().paintEnabled);
    EXPECT_TRUE(st().maskPainted);
    EXPECT_EQ(st().aOfImgs->size(), history + 1);
    ASSERT_EQ(st().selMat.size(), st().imageMat.size());
    EXPECT_EQ(st().selMat.data, st().maskMat.data);
    st().maskMat.at<uchar>(5, 7) = 200;
    EXPECT_EQ(st().selMat.at<uchar>(5, 7), 200);
    EXPECT_EQ(vc().mainImgV->alpha(), 0.5);
    EXPECT_FALSE(vc().backimg->isHidden());
    EXPECT_EQ(cv::countNonZero(vc().mainImgV->picture().raster), 0);
    EXPECT_TRUE(vc().repairBtn->isEnabled());
    EXPECT_FALSE(vc().editBtn->isEnabled());
    EXPECT_FALSE(vc().addBtn->isEnabled());
    EXPECT_TRUE(vc().undoBtn->isHidden());

    // A second "new mask" keeps the selection painted so far and only reopens it.
    vc().addsub->setSelectedSegmentIndex(0);
    tool().newMaskAction();
    EXPECT_EQ(vc().addsub->selectedSegmentIndex(), 1);
    EXPECT_EQ(st().selMat.at<uchar>(5, 7), 200);
    EXPECT_EQ(vc().mainImgV->picture().raster.at<uchar>(5, 7), 200);
    EXPECT_EQ(st().aOfImgs->size(), history + 1);
}

TEST_F(MaskPanelTest, FirstUseHintsUntilAMaskWasEdited) {
    Preferences::setBool("firstOpenManual", false);
    vc().tool02enable();
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("manual1"));
    tool().editCurrentMask();
    EXPECT_EQ(HintBubble::current()->text(), localizedString("manual2"));
    EXPECT_TRUE(Preferences::boolForKey("firstOpenManual"));
}

// Without the workers of the automatic mask and of the selection, each run still ends and
// gives the editor back.
TEST_F(MaskPanelTest, MaskRunsWithoutTheirWorkersEndAndReleaseTheEditor) {
    tool().setWorkers(nullptr);
    vc().tool02enable();
    tool().makeMask();
    EXPECT_TRUE(InputSuspension::instance().isIgnoring());
    EXPECT_TRUE(tool().maskOverlayShown());
    EXPECT_FALSE(vc().maskBtn->isEnabled());
    EXPECT_EQ(vc().mainImgV->alpha(), 1.0);
    LogCapture log;
    ASSERT_TRUE(waitFor([&] { return !tool().maskOverlayShown(); }));
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_TRUE(vc().maskBtn->isEnabled());
    EXPECT_EQ(vc().mainImgV->alpha(), 0.5);
    EXPECT_TRUE(log.contains("aOfImgs size is now " + std::to_string(st().aOfImgs->size())));

    for (void (MaskTool::*apply)() : {&MaskTool::applyMask, &MaskTool::applymask1}) {
        tool().editCurrentMask();  // locks the editor into the mask: no menu, no Open
        ASSERT_FALSE(vc().addBtn->isEnabled());
        (tool().*apply)();
        EXPECT_TRUE(InputSuspension::instance().isIgnoring());
        EXPECT_TRUE(st().loadingOverlay);
        ASSERT_TRUE(waitFor([&] { return !st().loadingOverlay; }));
        EXPECT_FALSE(InputSuspension::instance().isIgnoring());
        // The mask edit is over: the way out is back and the photo, not the bare mask, shows.
        EXPECT_FALSE(st().maskEditMode);
        EXPECT_TRUE(vc().addBtn->isEnabled());
        EXPECT_FALSE(vc().showToolSelector->isHidden());
        EXPECT_FALSE(vc().undoBtn->isHidden());
        EXPECT_EQ(vc().undoBtn->isEnabled(), st().aOfImgs->size() >= 2);
        EXPECT_FALSE(imageIsEqualTo(vc().mainImgV->picture(), UIImageFromCVMat(st().imageMat)));
    }
}

TEST_F(MaskPanelTest, WorkersReceiveTheScheduledWork) {
    struct Workers : MaskWorkers {
        std::function<void()> gen, sel, selm;
        void genMask() override { gen(); }
        void applySel() override { sel(); }
        void applySelm() override { selm(); }
    } workers;
    int generated = 0;
    int applied = 0;
    int appliedKeep = 0;
    workers.gen = [&] {
        ++generated;
        tool().removeMaskLoad();
    };
    workers.sel = [&] { ++applied; vc().removeLoad(); };
    workers.selm = [&] { ++appliedKeep; vc().removeLoad(); };
    tool().setWorkers(&workers);
    // The automatic mask's workers come back however the test ends.
    struct Restore {
        MaskTool& tool;
        AutoMaskTool& real;
        ~Restore() { tool.setWorkers(&real); }
    } restore{tool(), autoMaskTool(vc())};
    tool().makeMask();
    ASSERT_TRUE(waitFor([&] { return generated == 1 && !tool().maskOverlayShown(); }));
    tool().applyMask();
    ASSERT_TRUE(waitFor([&] { return applied == 1 && !st().loadingOverlay; }));
    tool().applymask1();
    ASSERT_TRUE(waitFor([&] { return appliedKeep == 1 && !st().loadingOverlay; }));
    EXPECT_EQ(applied, 1);
}

}  // namespace
}  // namespace pm::testing

namespace pm::testing {
namespace {

TEST_F(MaskPanelTest, BracketKeysStepTheOpenPanelsBrush) {
    vc().tool05open();
    st().paintEnabled = true;
    vc().tool05Brush->setValue(15.0f);
    tool().stepBrush(+1);
    EXPECT_EQ(vc().tool05Brush->value(), 16.0f);
    EXPECT_EQ(st().brushRadius, 16);
    vc().tool05Brush->setValue(60.0f);
    tool().stepBrush(-1);
    EXPECT_EQ(st().brushRadius, 54);
    // Over the photo the cursor is the brush outline while the panel paints.
    EXPECT_EQ(vc().mainImgV->cursor().shape(), Qt::BitmapCursor);
    st().panMode = true;
    strokeInput(vc()).updateBrushCursor();
    EXPECT_NE(vc().mainImgV->cursor().shape(), Qt::BitmapCursor);
}

}  // namespace
}  // namespace pm::testing
