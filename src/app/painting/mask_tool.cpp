/*
 * Connects the brush sliders, the "[" and "]" shortcuts and the manual mask panel's buttons to the
 * EditorState shared through ToolHost. Each brush control writes one shared brushRadius.
 * brushChanger also shows a brush preview in the magnifier view, and the idle timer or the
 * slider's release restores the view afterwards. editCurrentMask creates or reuses the selection
 * mask and turns painting on. makeMask and scheduleSelection lock the UI, show progress, then
 * after one second pass the work to MaskWorkers, or end the run themselves when no workers are
 * set.
 */
#include "app/painting/mask_tool.h"

#include <QGridLayout>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <cmath>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/painting/brush_preview.h"
#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/painting.h"
#include "app/painting/stroke_input.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/spinner.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

// Each size change restarts the timer, so the preview closes once this long passes with no further
// change.
constexpr int kBrushPreviewIdleMs = 700;

}  // namespace

// Parented to the editor window, so Qt deletes it along with the window. It registers itself as
// the tool of the tool02 panel.
MaskTool::MaskTool(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("maskTool");
    host_.setTool(ui_.tool02, this);
    previewIdle_ = new QTimer(this);
    previewIdle_->setSingleShot(true);
    previewIdle_->setInterval(kBrushPreviewIdleMs);
    connect(previewIdle_, &QTimer::timeout, this, [this] {
        // A held handle keeps the preview; its release ends it.
        if (ui_.brushSlid->isSliderDown()) {
            previewIdle_->start();
        } else {
            brushChangeEnd();
        }
    });
    // Controls are connected only after the timer exists, because brushChanger starts
    // previewIdle_.
    connectControls();
}

void MaskTool::connectControls() {
    connect(ui_.brushSliderSmooth, &FloatSlider::valueChangedF, this, &MaskTool::changeBrushSizeSmoother);
    connect(ui_.tool05Brush, &FloatSlider::valueChangedF, this, &MaskTool::tool05BrushChange);
    connect(ui_.tool04Brush, &FloatSlider::valueChangedF, this, &MaskTool::tool04BrushChange);
    // A value change both sets the radius and shows the preview; the release below ends the
    // preview without waiting for the timer.
    connect(ui_.brushSlid, &FloatSlider::valueChangedF, this, &MaskTool::brushChanger);
    connect(ui_.brushSlid, &QSlider::sliderReleased, this, &MaskTool::brushChangeEnd);
    connect(ui_.newmaskbtn, &QPushButton::clicked, this, &MaskTool::newMaskAction);
    connect(ui_.editBtn, &QPushButton::clicked, this, &MaskTool::editCurrentMask);
    connect(ui_.maskBtn, &QPushButton::clicked, this, &MaskTool::makeMask);
    // "Repair" hands the mask over and closes the panel; "Repair mask" hands it over and
    // reopens the panel for more painting.
    connect(ui_.repairBtn, &QPushButton::clicked, this, &MaskTool::applyMask);
    connect(ui_.repairBtn2, &QPushButton::clicked, this, &MaskTool::applymask1);

    // The shortcuts belong to the editor window, so with Qt's default window context they fire
    // wherever focus is inside it.
    auto* smaller = new QShortcut(QKeySequence(QStringLiteral("[")), host_.editorWindow());
    auto* larger = new QShortcut(QKeySequence(QStringLiteral("]")), host_.editorWindow());
    connect(smaller, &QShortcut::activated, this, [this] { stepBrush(-1); });
    connect(larger, &QShortcut::activated, this, [this] { stepBrush(+1); });
}

// --- Brush ------------------------------------------------------------------------------------

void MaskTool::changeBrushSizeSmoother() { host_.state().brushRadius = int(ui_.brushSliderSmooth->value()); }

// int() truncates the float slider value, so 12.7 becomes a radius of 12.
void MaskTool::tool05BrushChange() { host_.state().brushRadius = int(ui_.tool05Brush->value()); }

void MaskTool::tool04BrushChange() { host_.state().brushRadius = int(ui_.tool04Brush->value()); }

// Only the tool02 slider's own panel writes brushRadius here; when that panel is hidden the call
// only refreshes the preview.
void MaskTool::brushChanger() {
    EditorState& s = host_.state();
    if (!ui_.tool02->isHidden()) s.brushRadius = int(ui_.brushSlid->value());
    ImageView* loupe = s.magnifierView;
    if (!loupe) return;
    // The normal frame is saved only when the loupe is hidden, so repeated changes never store the
    // preview frame as the one to restore.
    if (loupe->isHidden()) {
        savedMagnifierFrame_ = loupe->geometry();
        // Just above the tool panels, where the thumb of the slider is, and inside the photo
        // view whatever the window's size.
        StrokeInput& input = strokeInput(host_);
        loupe->setGeometry(brushPreviewFrame(input.photoViewFrame(), input.magnifierSide()));
        loupe->show();
        loupe->raise();
        // The grid layer is made invisible for the preview and brought back by brushChangeEnd.
        if (s.magnifierGrid) setLayerOpacity(s.magnifierGrid, 0.0);
        loupe->setStyleSheet(QStringLiteral("#magnifierView { background: black; }"));
    }
    loupe->setPicture(getPreviewBrush());
    previewIdle_->start();
}

// Stopping the timer first keeps a pending timeout from running this again.
void MaskTool::brushChangeEnd() {
    previewIdle_->stop();
    EditorState& s = host_.state();
    ImageView* loupe = s.magnifierView;
    if (!loupe) return;
    loupe->hide();
    // savedMagnifierFrame_ stays an invalid default QRect until a preview has been shown, and then
    // the geometry is left alone.
    if (savedMagnifierFrame_.isValid()) loupe->setGeometry(savedMagnifierFrame_);
    if (s.magnifierGrid) setLayerOpacity(s.magnifierGrid, 1.0);
    loupe->setStyleSheet(QString());
}

// Collects view sizes, zoom and radii for the engine's preview renderer; the inner radii of the
// smooth and replicator panels are passed along with flags saying whether those panels are open.
Picture MaskTool::getPreviewBrush() const {
    const EditorState& s = host_.state();
    PreviewBrushParams p;
    // With no magnifier view the preview is sized for a 120 by 120 surface.
    const QSize surface = s.magnifierView ? s.magnifierView->size() : QSize(120, 120);
    p.surfaceWidth = surface.width();
    p.surfaceHeight = surface.height();
    p.rootViewWidth = ui_.rootView->width();
    p.rootViewHeight = ui_.rootView->height();
    p.mainImageFrameHeight = ui_.mainImgV->height();
    p.zoomScale = ui_.scrollV->zoomScale();
    p.brushRadius = s.brushRadius;
    p.smoothPanelVisible = !ui_.tool03->isHidden();
    p.smoothInnerRadius = ui_.gaussInnerRadius->value();
    p.replicatorPanelVisible = !ui_.tool04->isHidden();
    p.replicatorInnerRadius = ui_.tool04Inner->value();
    return pm::getPreviewBrush(p);
}

// The first visible panel in the order tool02, tool03, tool04, tool05 gets the step, and the loop
// returns after it.
void MaskTool::stepBrush(int direction) {
    struct Binding {
        ToolPanel* panel;
        FloatSlider* slider;
        void (MaskTool::*action)();
    };
    const Binding bindings[] = {
        {ui_.tool02, ui_.brushSlid, nullptr},
        {ui_.tool03, ui_.brushSliderSmooth, &MaskTool::changeBrushSizeSmoother},
        {ui_.tool04, ui_.tool04Brush, &MaskTool::tool04BrushChange},
        {ui_.tool05, ui_.tool05Brush, &MaskTool::tool05BrushChange},
    };
    for (const Binding& b : bindings) {
        if (b.panel->isHidden()) continue;
        // Small brushes change a pixel at a time, large ones by a tenth, so both ends of the
        // range are a few key presses away.
        const float value = b.slider->value();
        // Radius 35 steps by floor(3.5) = 3, to 38 or 32; radius 7 gives floor(0.7) = 0, raised to
        // 1.
        const float step = std::max(1.0f, std::floor(value * 0.1f));
        // The radius is read back from the slider afterwards, so the value the slider actually
        // holds is the one used.
        b.slider->setValue(value + float(direction) * step);
        if (b.action) {
            (this->*b.action)();
        } else {
            // tool02 has no action, so its radius is written directly, without the brushChanger
            // preview.
            host_.state().brushRadius = int(b.slider->value());
        }
        // The outline cursor follows the new radius at once.
        strokeInput(host_).updateBrushCursor();
        return;
    }
}

// --- The manual mask panel --------------------------------------------------------------------

void MaskTool::tool02enable() {
    EditorState& s = host_.state();
    if (!Preferences::boolForKey("firstOpenManual")) {
        host_.ShowAlert(localizedString("manual1"));
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    // Painting is switched off while the smooth panel (tool03) is still open.
    if (!ui_.tool03->isHidden()) s.paintEnabled = false;
    // The common opening sequence, which ends by opening the tool menu.
    host_.openToolPanel(ui_.tool02);
    // The slider is synced to the shared radius, which the other panels may have changed.
    ui_.brushSlid->setValue(float(s.brushRadius));
    // The new-mask button is offered only while no mask matrix exists.
    ui_.newmaskbtn->setVisible(s.maskMat.cols <= 0);
    // Without a selection nothing can be edited; Repair stays disabled in both cases until a mask
    // edit enables it.
    if (s.selMat.rows < 1 || s.selMat.cols < 1) {
        setEnabledWithOpacity(ui_.editBtn, false);
        setEnabledWithOpacity(ui_.repairBtn, false);
        ui_.newmaskbtn->show();
    } else {
        setEnabledWithOpacity(ui_.editBtn, true);
        setEnabledWithOpacity(ui_.repairBtn, false);
    }
}

void MaskTool::newMaskAction() {
    // Selects segment 1 of addsub, which stroke colouring reads, before editing starts.
    ui_.addsub->setSelectedSegmentIndex(1);
    editCurrentMask();
    ui_.newmaskbtn->hide();
}

// Puts the editor into mask painting: the selection is shown at half opacity over backimg and the
// panel's other controls are put aside.
void MaskTool::editCurrentMask() {
    EditorState& s = host_.state();
    s.maskEditMode = true;
    ui_.undoBtn->hide();
    ui_.setInitialBtn->hide();
    ui_.addBtn->setEnabled(false);
    if (!Preferences::boolForKey("firstOpenManual")) {
        host_.ShowAlert(localizedString("manual2"));
        Preferences::setBool("firstOpenManual", true);
        Preferences::synchronize();
    }
    // An empty selection starts a new single-channel mask of zeros, the size of the working image.
    if (s.selMat.cols <= 0) {
        s.maskMat = cv::Mat::zeros(s.imageMat.size(), CV_8UC1);
        // The selection is the repair mask itself until one of the two is reassigned.
        s.selMat = s.maskMat;
        s.maskImage = MatToUIImage(s.maskMat);
        host_.arrayAddCurImage();
    } else {
        s.maskImage = MatToUIImage(s.selMat);
    }
    // Half alpha lets the photo in backimg show through the mask being painted.
    ui_.mainImgV->setPicture(MatToUIImage(s.selMat));
    ui_.backimg->show();
    ui_.mainImgV->setAlpha(0.5);
    s.paintEnabled = true;
    setEnabledWithOpacity(ui_.editBtn, false);
    ui_.brushSlid->setValue(float(s.brushRadius));
    // The image history is created if missing, so later steps can use it.
    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("was nil");
    }
    ui_.showToolSelector->hide();
    // This overrides the maskImage set above with the picture the view now holds.
    s.maskImage = ui_.mainImgV->picture();
    setEnabledWithOpacity(ui_.repairBtn, true);
    s.maskPainted = true;
    ui_.undoBtn->hide();
    ui_.setInitialBtn->hide();
    // Tools close and the cursor updates because paintEnabled is now true, so the brush outline
    // appears.
    host_.closeTools();
    strokeInput(host_).updateBrushCursor();
}

// --- Automatic mask overlay -----------------------------------------------------------------

QAbstractButton* MaskTool::applyButton() const { return ui_.repairBtn; }

// Both UI steps run on the main thread. The one-second delay lets the overlay appear before the
// work starts.
void MaskTool::makeMask() {
    mainSync([this] {
        host_.disableUI();
        maskLoading();
    });
    QPointer<MaskTool> self(this);
    after(1000, [self] {
        // The QPointer turns the callback into a no-op if the tool was destroyed during the delay.
        if (!self) return;
        if (self->workers_) {
            self->workers_->genMask();
        } else {
            // Without the automatic mask the run ends at once, as a finished one would.
            self->removeMaskLoad();
        }
    });
}

// Builds a progress overlay on mainImgV: a dimming layer with a dark box and a spinner centred on
// it, all in grid cell 0,0.
void MaskTool::maskLoading() {
    // Zoom is reset to 1.0 so the overlay covers the whole photo view.
    ui_.scrollV->setZoomScaleAnimated(1.0);
    // The layout is created once and reused by every later run.
    if (!overlayLayout_) {
        overlayLayout_ = new QGridLayout(ui_.mainImgV);
        overlayLayout_->setContentsMargins(0, 0, 0, 0);
    }
    // A second run replaces the overlay of the first instead of stacking another one.
    for (QWidget* w : {maskBlur_.data(), maskBox_.data(), maskSpinner_.data()})
        if (w) w->deleteLater();
    auto* blur = new QWidget(ui_.mainImgV);
    blur->setObjectName("maskBlur");
    blur->setAttribute(Qt::WA_StyledBackground);
    blur->setStyleSheet(QStringLiteral("#maskBlur { background: rgba(40, 40, 40, 170); }"));
    auto* box = new QWidget(ui_.mainImgV);
    box->setObjectName("maskBox");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#maskBox { background: rgba(0, 0, 0, 128); border-radius: 10px; }"));
    box->setFixedSize(100, 100);
    auto* spinner = new Spinner(48, ui_.mainImgV);
    spinner->setObjectName("maskSpinner");
    spinner->startAnimating();
    overlayLayout_->addWidget(blur, 0, 0);
    overlayLayout_->addWidget(box, 0, 0, Qt::AlignCenter);
    overlayLayout_->addWidget(spinner, 0, 0, Qt::AlignCenter);
    for (QWidget* w : {blur, box, static_cast<QWidget*>(spinner)}) w->show();
    maskBlur_ = blur;
    maskBox_ = box;
    maskSpinner_ = spinner;
    ui_.mainImgV->setAlpha(1.0);
    // The mask button stays disabled until removeMaskLoad enables it again.
    setEnabledWithOpacity(ui_.maskBtn, false);
}

// Ends an automatic mask run: removes the overlay, restores half-opacity mask viewing and unlocks
// the UI.
void MaskTool::removeMaskLoad() {
    EditorState& s = host_.state();
    host_.closeTools();
    for (QPointer<QWidget>* w : {&maskSpinner_, &maskBox_, &maskBlur_}) {
        if (*w) {
            (*w)->hide();
            (*w)->deleteLater();
        }
        *w = nullptr;
    }
    ui_.mainImgV->setAlpha(0.5);
    ui_.backimg->show();
    setEnabledWithOpacity(ui_.maskBtn, true);
    // The threshold bar's current value is stored as the Canny threshold.
    s.cannyThreshold = int(ui_.thresholdBar->value());
    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("was nil");
    }
    logLine("aOfImgs size is now %lu", static_cast<unsigned long>(s.aOfImgs->size()));
    mainSync([this] { host_.enableUI(); });
}

// --- Hand-over to the selection workers --------------------------------------------------------

void MaskTool::applyMask() { scheduleSelection(false); }

// Same hand-over as applyMask, but with keepEditing set so the workers' applySelm keeps the panel
// open.
void MaskTool::applymask1() { scheduleSelection(true); }

// Until a worker fills painted masks, handing one over ends the mask edit the way a worker's
// entry would (the tool menu and the Open button come back) and keeps the mask for later, so
// the editor never stays locked in the mask panel or showing the bare mask.
void MaskTool::endSelectionWithoutWorker() {
    EditorState& s = host_.state();
    s.maskEditMode = false;
    host_.removeLoad();
    host_.restoreToolChrome();
    // Set Initial is offered only when a current image exists. The view falls back to the
    // converted working matrix.
    if (!s.currentImage.isNull()) ui_.setInitialBtn->show();
    ui_.mainImgV->setPicture(s.currentImage.isNull() ? UIImageFromCVMat(s.imageMat) : s.currentImage);
    host_.ShowAlert(localizedString("masknotfilled"));
}

// Disables the UI, then shows the load screen, both on the main thread and in that order. After
// one second, guarded against destruction, it calls the worker matching keepEditing, or ends the
// run without one.
void MaskTool::scheduleSelection(bool keepEditing) {
    mainSync([this] { host_.disableUI(); });
    mainSync([this] { host_.loadScreen(); });
    QPointer<MaskTool> self(this);
    after(1000, [self, keepEditing] {
        if (!self) return;
        if (!self->workers_) {
            self->endSelectionWithoutWorker();
        } else if (keepEditing) {
            self->workers_->applySelm();
        } else {
            self->workers_->applySel();
        }
    });
}

}  // namespace pm
