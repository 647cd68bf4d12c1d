#pragma once
// The editor screen's outlets: every widget the tools read or switch, under the names the
// tools use. ViewController inherits them, so tool code reads `vc.undoBtn`, `vc.tool05`.
// buildEditorOutlets creates and lays them out; the behaviour lives elsewhere.
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "app/host/tool_panel.h"
#include "app/platform/blur_panel.h"
#include "app/platform/controls.h"
#include "app/platform/image_view.h"
#include "app/platform/spinner.h"
#include "app/platform/zoom_view.h"

namespace pm {

struct EditorOutlets {
    // Screen structure.
    QWidget* rootView = nullptr;
    QFrame* topBar = nullptr;
    QWidget* photoArea = nullptr;
    ZoomScrollView* scrollV = nullptr;
    QWidget* tmpV = nullptr;  // the view scrollV zooms
    ImageView* backimg = nullptr;
    ImageView* mainImgV = nullptr;
    ImageView* tmp3 = nullptr;  // the replicator's floating patch
    QLabel* topPhotoLabel = nullptr;
    QLabel* arrowUp = nullptr;
    QLabel* arrowUpLabel = nullptr;
    QFrame* bottomHeader = nullptr;
    QWidget* slideArea = nullptr;  // the bottom tool area that hideEverything slides out
    QWidget* toolMenu = nullptr;   // the strip of tool buttons that openMenu expands
    QFrame* bottomViewStart = nullptr;
    QLabel* startHint = nullptr;
    QPushButton* startOpenBtn = nullptr;

    // Top bar.
    QToolButton* addBtn = nullptr;  // add photo
    QToolButton* saveBtn = nullptr;
    QToolButton* exportBtn = nullptr;  // the full-resolution export
    QToolButton* undoBtn = nullptr;
    QToolButton* redoBtn = nullptr;
    QToolButton* setInitialBtn = nullptr;
    QToolButton* undoDrawBtn = nullptr;
    QToolButton* infoBtn = nullptr;
    QLabel* appTitle = nullptr;

    // Bottom header.
    SegmentedControl* zoomSeg = nullptr;
    QPushButton* showToolSelector = nullptr;
    QPushButton* hideTools = nullptr;

    // Tool buttons and panels.
    QToolButton* tool01btn = nullptr;
    QToolButton* tool02btn = nullptr;
    QToolButton* tool03btn = nullptr;
    QToolButton* tool04btn = nullptr;
    QToolButton* tool05Btn = nullptr;
    QToolButton* tool06Btn = nullptr;
    QToolButton* tool07Btn = nullptr;
    QToolButton* tool08btn = nullptr;
    QToolButton* tool09btn = nullptr;
    QToolButton* tool10btn = nullptr;
    ToolPanel* tool01 = nullptr;
    ToolPanel* tool02 = nullptr;
    ToolPanel* tool03 = nullptr;
    ToolPanel* tool04 = nullptr;
    ToolPanel* tool05 = nullptr;
    ToolPanel* tool06 = nullptr;
    ToolPanel* tool07 = nullptr;
    ToolPanel* tool08 = nullptr;
    ToolPanel* tool09 = nullptr;
    ToolPanel* tool10 = nullptr;

    // The remote tools' progress display (tool01, tool09, tool10): loadingInd is the whole
    // blurred panel floating over the photo, holding the spinner, the bar and the stage label.
    BlurPanel* loadingInd = nullptr;
    Spinner* loadingSpinner = nullptr;
    QProgressBar* loadingBar = nullptr;
    QLabel* loadingTxt3 = nullptr;
    QLabel* loadingtxt2 = nullptr;

    // tool01: automatic repair (remote).
    QLabel* autoRepairLbl = nullptr;
    QPushButton* autoRepairBtn = nullptr;

    // tool02: manual and automatic mask.
    QLabel* tool02titlelabel = nullptr;
    QLabel* labSliderT = nullptr;
    FloatSlider* thresholdBar = nullptr;
    QLabel* filterlabel = nullptr;
    FloatSlider* lineSlider = nullptr;
    SegmentedControl* blursegment = nullptr;
    QPushButton* maskBtn = nullptr;
    QPushButton* findDamageBtn = nullptr;  // the learned damage finder's mask, beside Auto mask
    QPushButton* editBtn = nullptr;
    QPushButton* newmaskbtn = nullptr;
    SegmentedControl* addsub = nullptr;
    QLabel* widthlabel = nullptr;
    FloatSlider* brushSlid = nullptr;
    QPushButton* repairBtn = nullptr;
    QPushButton* repairBtn2 = nullptr;

    // tool03: smoothing brush.
    QLabel* tool03title = nullptr;
    FloatSlider* brushSliderSmooth = nullptr;
    FloatSlider* gaussInnerRadius = nullptr;
    FloatSlider* smoothSlider = nullptr;  // kept for its outlet; never shown, its value is not read
    QPushButton* gaussApplier = nullptr;  // smooths what is painted and not yet smoothed

    // tool04: replicator.
    FloatSlider* tool04Brush = nullptr;
    FloatSlider* tool04Inner = nullptr;
    FloatSlider* tool04Alpha = nullptr;  // the copy's opacity, 0..1
    QLabel* alphaIcon = nullptr;
    QLabel* brushIcon = nullptr;
    QLabel* radiusIcon = nullptr;
    QPushButton* mirrorUp = nullptr;
    QPushButton* mirrorLeft = nullptr;
    QLabel* mirrorIcon = nullptr;
    FloatSlider* rotationSlider = nullptr;
    QLabel* rotationIcon = nullptr;
    QPushButton* centerBtn = nullptr;
    QPushButton* applytool04btn = nullptr;

    // tool05: eraser.
    FloatSlider* tool05Brush = nullptr;
    SegmentedControl* tool05segment = nullptr;
    SegmentedControl* precisionSelector = nullptr;
    QPushButton* repairBtnTool05 = nullptr;

    // tool06..08: dehaze, sharpen, denoise.
    FloatSlider* hazePowerSlider = nullptr;
    QPushButton* applyTool06Btn = nullptr;
    QPushButton* cancelHazeBtn = nullptr;
    FloatSlider* sharpenSlider = nullptr;
    QPushButton* applySharpenBtn = nullptr;
    QPushButton* cancelSharpenBtn = nullptr;
    FloatSlider* denoiseSlider = nullptr;
    QPushButton* applytool08btn = nullptr;
    QPushButton* canceltool08btn = nullptr;

    // tool09, tool10: colourise and face restoration (remote).
    QPushButton* colorizeBtn = nullptr;
    QLabel* colLbl = nullptr;
    QPushButton* restFaceBtn = nullptr;
    QLabel* restFaceLbl = nullptr;

    ToolPanel* panel(int number) const;  // 1..10
    QToolButton* toolButton(int number) const;
};

// Creates every outlet as a child of `window` and lays the screen out.
void buildEditorOutlets(EditorOutlets& o, QWidget* window);

}  // namespace pm
