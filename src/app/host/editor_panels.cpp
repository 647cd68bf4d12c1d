/*
 * Builds the ten tool panels and the progress display that floats over the photo, storing each
 * widget in its EditorOutlets field so tool code can reach it by name. buildPanels creates each
 * ToolPanel in `host`, makes its controls with the shared outlet helpers, and places them with
 * addControl. A control's row and column fix both the wide grid and the order in which a narrow
 * panel wraps the controls into lines. Column stretches choose which columns take spare width, and
 * ToolPanel also gives them to the controls when it wraps. buildRemoteProgress parents its panel
 * to o.photoArea, so it must run after that field is set.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "engine/filters/sharpen_denoise.h"
#include "app/host/editor_outlets.h"
#include "app/host/outlet_builders.h"
#include "app/platform/icons.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm::outlet {

void buildPanels(EditorOutlets& o, QWidget* host) {
    // The number becomes the panel's object name, padded to two digits: 1 gives "tool01", 10 gives
    // "tool10".
    auto make = [&](int n, const QString& title) { return new ToolPanel(n, title, host); };
    const QString soon = localizedString("comingsoon");

    o.tool01 = make(1, "Auto repair");
    o.autoRepairLbl = label(o.tool01, "autoRepairLbl", localizedString("remote01hint"));
    o.autoRepairLbl->setWordWrap(true);
    // The last argument marks the button as the panel's primary one.
    o.autoRepairBtn = pushButton(o.tool01, "autoRepairBtn", "Repair automatically", true);
    o.tool01->addControl(o.autoRepairLbl, 0, 0);
    o.tool01->addControl(o.autoRepairBtn, 0, 1);
    // Column 0 takes all spare width, so the wrapping hint grows while the button keeps its
    // natural width. The same stretch is passed to the label when a narrow panel arranges its
    // controls in lines.
    o.tool01->body()->setColumnStretch(0, 1);

    o.tool02 = make(2, "Mask");
    // This is the panel's own heading label, not a new widget, so text set through the outlet
    // changes the panel title.
    o.tool02titlelabel = o.tool02->titleLabel();
    o.labSliderT = label(o.tool02, "labSliderT", "Threshold");
    o.thresholdBar = slider(o.tool02, "thresholdBar", 0, 255, 140);
    o.filterlabel = label(o.tool02, "filterlabel", "Lines");
    o.lineSlider = slider(o.tool02, "lineSlider", 1, 20, 6);
    o.blursegment = segments(o.tool02, "blursegment", {"Blur first", "No blur"});
    o.maskBtn = pushButton(o.tool02, "maskBtn", "Auto mask");
    o.findDamageBtn = pushButton(o.tool02, "findDamageBtn", "Find damage");
    // What each of the two ways to a mask does, where the pointer rests on either.
    o.maskBtn->setToolTip(localizedString("maskpanelhint"));
    o.findDamageBtn->setToolTip(localizedString("maskpanelhint"));
    o.editBtn = pushButton(o.tool02, "editBtn", "Edit mask");
    o.newmaskbtn = pushButton(o.tool02, "newmaskbtn", "New mask");
    o.addsub = segments(o.tool02, "addsub", {"Remove", "Add"});
    o.widthlabel = label(o.tool02, "widthlabel", "Brush");
    o.brushSlid = slider(o.tool02, "brushSlid", 1, 100, 10);
    o.repairBtn = pushButton(o.tool02, "repairBtn", "Repair", true);
    o.repairBtn2 = pushButton(o.tool02, "repairBtn2", "Repair mask");
    // Three columns keep the mask controls readable down to a phone-sized window.
    o.tool02->addControl(o.labSliderT, 0, 0);
    o.tool02->addControl(o.thresholdBar, 0, 1);
    // The two ways to a mask side by side: every edge, or what the damage finder marks.
    auto* finders = new QWidget(o.tool02);
    auto* findersRow = new QHBoxLayout(finders);
    findersRow->setContentsMargins(0, 0, 0, 0);
    findersRow->addWidget(o.maskBtn);
    findersRow->addWidget(o.findDamageBtn);
    // Both buttons occupy one grid cell. naturalWidth sums every widget in this row layout, so the
    // cell's measured width stays the same if either button is hidden.
    o.tool02->addControl(finders, 0, 2);
    o.tool02->addControl(o.filterlabel, 1, 0);
    o.tool02->addControl(o.lineSlider, 1, 1);
    o.tool02->addControl(o.blursegment, 1, 2);
    o.tool02->addControl(o.widthlabel, 2, 0);
    // The grid holds the wrapper from withBrushSize, not brushSlid itself, so the slider's size
    // readout moves with it.
    o.tool02->addControl(withBrushSize(o.tool02, o.brushSlid), 2, 1);
    o.tool02->addControl(o.addsub, 2, 2);
    // Two groups of two, so a narrow panel can put the repairs on a line of their own.
    auto buttonPair = [&](QPushButton* a, QPushButton* b, bool right) {
        auto* pair = new QWidget(o.tool02);
        auto* row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        // With `right`, the stretch comes first and pushes the pair to the cell's right edge.
        // Otherwise it follows the pair and keeps it on the left.
        if (right) row->addStretch(1);
        row->addWidget(a);
        row->addWidget(b);
        if (!right) row->addStretch(1);
        return pair;
    };
    // This pair spans columns 0 and 1, and lineStartsFor skips spanning controls when it measures
    // columns, so only the single-column controls decide whether the grid fits.
    o.tool02->addControl(buttonPair(o.newmaskbtn, o.editBtn, false), 3, 0, 1, 2);
    o.tool02->addControl(buttonPair(o.repairBtn2, o.repairBtn, true), 3, 2);
    // Column 1 holds the sliders and takes the spare width.
    o.tool02->body()->setColumnStretch(1, 1);

    o.tool03 = make(3, "Smooth");
    o.tool03title = o.tool03->titleLabel();
    o.brushSliderSmooth = slider(o.tool03, "brushSliderSmooth", 1, 100, 10);
    o.gaussInnerRadius = slider(o.tool03, "gaussInnerRadius", 1, 51, 15);
    o.smoothSlider = slider(o.tool03, "smoothSlider", 1, 100, 10);
    // smoothSlider is never passed to addControl, so it sits in no layout. Hiding it stops it
    // drawing over the panel's top-left corner.
    o.smoothSlider->hide();
    o.gaussApplier = pushButton(o.tool03, "gaussApplier", "Smooth");
    o.gaussApplier->setToolTip("Smooth what is painted (each stroke is smoothed when it ends)");
    // These captions are made in place and kept in no outlet, because no tool reads them.
    o.tool03->addControl(label(o.tool03, "smoothBrushLabel", "Brush"), 0, 0);
    o.tool03->addControl(withBrushSize(o.tool03, o.brushSliderSmooth), 0, 1);
    o.tool03->addControl(label(o.tool03, "smoothSoftLabel", "Softness"), 0, 2);
    o.tool03->addControl(o.gaussInnerRadius, 0, 3);
    o.tool03->addControl(o.gaussApplier, 0, 4);
    o.tool03->body()->setColumnStretch(1, 1);
    // Equal stretch on columns 1 and 3 splits spare width evenly between the brush and softness
    // sliders.
    o.tool03->body()->setColumnStretch(3, 1);

    // Brush and feather belong to painting the source; mirrors and rotation to placing the
    // patch. Only one pair of rows is shown at a time, so both share the left columns.
    o.tool04 = make(4, "Clone");
    o.brushIcon = label(o.tool04, "brushIcon", "Brush");
    o.tool04Brush = slider(o.tool04, "tool04Brush", 1, 100, 10);
    o.radiusIcon = label(o.tool04, "radiusIcon", "Feather");
    o.tool04Inner = slider(o.tool04, "tool04Inner", 0, 51, 15);
    o.alphaIcon = label(o.tool04, "alphaIcon", "Opacity");
    // The copy starts fully opaque.
    o.tool04Alpha = slider(o.tool04, "tool04Alpha", 0, 1, 1);
    o.mirrorIcon = label(o.tool04, "mirrorIcon", "Mirror");
    o.mirrorUp = pushButton(o.tool04, "mirrorUp", "⇅");
    o.mirrorUp->setToolTip("Mirror the patch upside down");
    o.mirrorUp->setAccessibleName("Mirror upside down");
    o.mirrorLeft = pushButton(o.tool04, "mirrorLeft", "⇆");
    o.mirrorLeft->setToolTip("Mirror the patch left to right");
    o.mirrorLeft->setAccessibleName("Mirror left to right");
    o.rotationIcon = label(o.tool04, "rotationIcon", "Rotate");
    o.rotationSlider = slider(o.tool04, "rotationSlider", -180, 180, 0);
    o.centerBtn = pushButton(o.tool04, "centerBtn", "Centre");
    o.centerBtn->setToolTip("Move the patch to the middle of the photo");
    o.applytool04btn = pushButton(o.tool04, "applytool04btn", "Apply", true);
    auto* mirrors = new QWidget(o.tool04);
    auto* mirrorRow = new QHBoxLayout(mirrors);
    mirrorRow->setContentsMargins(0, 0, 0, 0);
    mirrorRow->addWidget(o.mirrorUp);
    mirrorRow->addWidget(o.mirrorLeft);
    // Rows 0 and 1 share columns 0 to 3 (painting the source versus placing the patch), while
    // columns 4 and 5 hold opacity, Centre and Apply in both rows.
    o.tool04->addControl(o.brushIcon, 0, 0);
    o.tool04->addControl(withBrushSize(o.tool04, o.tool04Brush), 0, 1);
    o.tool04->addControl(o.radiusIcon, 0, 2);
    o.tool04->addControl(o.tool04Inner, 0, 3);
    o.tool04->addControl(o.mirrorIcon, 1, 0);
    o.tool04->addControl(mirrors, 1, 1);
    o.tool04->addControl(o.rotationIcon, 1, 2);
    o.tool04->addControl(o.rotationSlider, 1, 3);
    o.tool04->addControl(o.alphaIcon, 0, 4);
    o.tool04->addControl(o.tool04Alpha, 0, 5);
    o.tool04->addControl(o.centerBtn, 1, 4);
    o.tool04->addControl(o.applytool04btn, 1, 5);
    o.tool04->body()->setColumnStretch(1, 1);
    o.tool04->body()->setColumnStretch(3, 1);
    o.tool04->body()->setColumnStretch(5, 1);
    // The placing controls start hidden. ToolPanel measures every control, shown or not, so
    // switching between the two pairs of rows later keeps the same arrangement.
    for (QWidget* w : std::initializer_list<QWidget*>{o.mirrorUp, o.mirrorLeft, o.mirrorIcon, o.rotationSlider,
                                                      o.rotationIcon, o.centerBtn})
        w->hide();

    o.tool05 = make(5, "Eraser");
    o.tool05Brush = slider(o.tool05, "tool05Brush", 1, 100, 15);
    o.tool05segment = segments(o.tool05, "tool05segment", {"Paint", "Unpaint"});
    o.tool05segment->setSelectedSegmentIndex(0);
    o.precisionSelector = segments(o.tool05, "precisionSelector", {"Precise", "Fast"});
    o.precisionSelector->setSelectedSegmentIndex(0);
    o.repairBtnTool05 = pushButton(o.tool05, "repairBtnTool05", "Repair", true);
    o.tool05->addControl(label(o.tool05, "eraserBrushLabel", "Brush"), 0, 0);
    o.tool05->addControl(withBrushSize(o.tool05, o.tool05Brush), 0, 1);
    o.tool05->addControl(o.tool05segment, 0, 2);
    o.tool05->addControl(o.precisionSelector, 0, 3);
    o.tool05->addControl(o.repairBtnTool05, 0, 4);
    o.tool05->body()->setColumnStretch(1, 1);

    // Cancel comes before Apply, and only the slider column stretches. The caption's object name
    // repeats across the three panels, which is harmless because each caption has a different
    // parent.
    auto filterPanel = [&](ToolPanel* p, FloatSlider* s, QPushButton* apply, QPushButton* cancel, const char* cap) {
        p->addControl(label(p, "filterStrength", cap), 0, 0);
        p->addControl(s, 0, 1);
        p->addControl(cancel, 0, 2);
        p->addControl(apply, 0, 3);
        p->body()->setColumnStretch(1, 1);
    };
    o.tool06 = make(6, "Dehaze");
    // The slider's bounds and starting value come from the engine's filter constants, so the panel
    // and the filter share one range.
    o.hazePowerSlider = slider(o.tool06, "hazePowerSlider", kHazeStrength.minimum, kHazeStrength.maximum, kHazeStrength.initial);
    o.applyTool06Btn = pushButton(o.tool06, "applyTool06Btn", "Apply", true);
    o.cancelHazeBtn = pushButton(o.tool06, "cancelHazeBtn", "Cancel");
    filterPanel(o.tool06, o.hazePowerSlider, o.applyTool06Btn, o.cancelHazeBtn, "Strength");
    o.tool07 = make(7, "Sharpen");
    // Unlike the other panels built here, sharpen and denoise set their MenuAfterOpen to Close.
    o.tool07->setMenuAfterOpen(ToolPanel::MenuAfterOpen::Close);
    o.sharpenSlider = slider(o.tool07, "sharpenSlider", kSharpenStrength.minimum, kSharpenStrength.maximum,
                             kSharpenStrength.initial);
    o.applySharpenBtn = pushButton(o.tool07, "applySharpenBtn", "Apply", true);
    o.cancelSharpenBtn = pushButton(o.tool07, "cancelSharpenBtn", "Cancel");
    filterPanel(o.tool07, o.sharpenSlider, o.applySharpenBtn, o.cancelSharpenBtn, "Amount");
    o.tool08 = make(8, "Denoise");
    o.tool08->setMenuAfterOpen(ToolPanel::MenuAfterOpen::Close);
    o.denoiseSlider = slider(o.tool08, "denoiseSlider", kDenoiseStrength.minimum, kDenoiseStrength.maximum,
                             kDenoiseStrength.initial);
    o.applytool08btn = pushButton(o.tool08, "applytool08btn", "Apply", true);
    o.canceltool08btn = pushButton(o.tool08, "canceltool08btn", "Cancel");
    filterPanel(o.tool08, o.denoiseSlider, o.applytool08btn, o.canceltool08btn, "Strength");

    // The two remote panels below follow tool01's pattern: a wrapping hint in the stretching
    // column 0 and a primary button beside it.
    o.tool09 = make(9, "Colourise");
    o.colLbl = label(o.tool09, "colLbl", localizedString("remote09hint"));
    o.colLbl->setWordWrap(true);
    o.colorizeBtn = pushButton(o.tool09, "colorizeBtn", "Colourise", true);
    o.tool09->addControl(o.colLbl, 0, 0);
    o.tool09->addControl(o.colorizeBtn, 0, 1);
    o.tool09->body()->setColumnStretch(0, 1);
    o.tool10 = make(10, "Faces");
    o.restFaceLbl = label(o.tool10, "restFaceLbl", localizedString("remote10hint"));
    o.restFaceLbl->setWordWrap(true);
    o.restFaceBtn = pushButton(o.tool10, "restFaceBtn", "Restore faces", true);
    o.tool10->addControl(o.restFaceLbl, 0, 0);
    o.tool10->addControl(o.restFaceBtn, 0, 1);
    o.tool10->body()->setColumnStretch(0, 1);
}

// The remote tools' progress display floats over the bottom of the photo, so each of the
// three panels shows it and the tool area may be slid away without hiding it.
void buildRemoteProgress(EditorOutlets& o) {
    // The panel is a child of the photo area rather than the tool area, so sliding the tools out
    // leaves it visible.
    o.loadingInd = new BlurPanel(o.photoArea);
    o.loadingInd->setObjectName("loadingInd");
    auto* row = new QHBoxLayout(o.loadingInd);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    o.loadingSpinner = new Spinner(22, o.loadingInd);
    o.loadingSpinner->setObjectName("loadingSpinner");
    o.loadingBar = new QProgressBar(o.loadingInd);
    o.loadingBar->setObjectName("loadingBar");
    // The bar counts in thousandths of the whole: a value of 250 fills a quarter of it.
    o.loadingBar->setRange(0, 1000);
    o.loadingBar->setTextVisible(false);
    o.loadingBar->setFixedHeight(8);
    o.loadingTxt3 = label(o.loadingInd, "loadingTxt3", QString());
    // The stage label starts at "Connecting". Its minimum width stops the bar from resizing when
    // the text changes to a shorter stage name.
    o.loadingtxt2 = label(o.loadingInd, "loadingtxt2", QStringLiteral("Connecting"));
    o.loadingtxt2->setMinimumWidth(110);
    o.loadingtxt2->setStyleSheet(QStringLiteral("color: #ffffff; font-weight: bold;"));
    row->addWidget(o.loadingSpinner);
    row->addWidget(o.loadingTxt3);
    // Only the bar stretches, so it absorbs the panel's spare width between the stage labels.
    row->addWidget(o.loadingBar, 1);
    row->addWidget(o.loadingtxt2);
    o.loadingInd->resize(420, 48);
    // The panel starts at 420 by 48 and stays hidden until a remote tool shows it.
    o.loadingInd->hide();
}

}  // namespace pm::outlet
