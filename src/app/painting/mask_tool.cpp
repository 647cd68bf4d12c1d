#include "app/painting/mask_tool.h"

#include <QGridLayout>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <cmath>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/painting/brush_preview.h"
#include "app/painting/painting.h"
#include "app/painting/stroke_input.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/spinner.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

constexpr int kBrushPreviewIdleMs = 700;

}  // namespace

MaskTool::MaskTool(ViewController& vc) : QObject(&vc), vc_(vc) {
    setObjectName("maskTool");
    previewIdle_ = new QTimer(this);
    previewIdle_->setSingleShot(true);
    previewIdle_->setInterval(kBrushPreviewIdleMs);
    connect(previewIdle_, &QTimer::timeout, this, [this] {
        // A held handle keeps the preview; its release ends it.
        if (vc_.brushSlid->isSliderDown()) {
            previewIdle_->start();
        } else {
            brushChangeEnd();
        }
    });
    connectControls();
}

void MaskTool::connectControls() {
    connect(vc_.brushSliderSmooth, &FloatSlider::valueChangedF, this, &MaskTool::changeBrushSizeSmoother);
    connect(vc_.tool05Brush, &FloatSlider::valueChangedF, this, &MaskTool::tool05BrushChange);
    connect(vc_.tool04Brush, &FloatSlider::valueChangedF, this, &MaskTool::tool04BrushChange);
    connect(vc_.brushSlid, &FloatSlider::valueChangedF, this, &MaskTool::brushChanger);
    connect(vc_.brushSlid, &QSlider::sliderReleased, this, &MaskTool::brushChangeEnd);
    connect(vc_.newmaskbtn, &QPushButton::clicked, this, &MaskTool::newMaskAction);
    connect(vc_.editBtn, &QPushButton::clicked, this, &MaskTool::editCurrentMask);
    connect(vc_.maskBtn, &QPushButton::clicked, this, &MaskTool::makeMask);
    // "Repair" hands the mask over and closes the panel; "Repair mask" hands it over and
    // reopens the panel for more painting.
    connect(vc_.repairBtn, &QPushButton::clicked, this, &MaskTool::applyMask);
    connect(vc_.repairBtn2, &QPushButton::clicked, this, &MaskTool::applymask1);

    auto* smaller = new QShortcut(QKeySequence(QStringLiteral("[")), &vc_);
    auto* larger = new QShortcut(QKeySequence(QStringLiteral("]")), &vc_);
    connect(smaller, &QShortcut::activated, this, [this] { stepBrush(-1); });
    connect(larger, &QShortcut::activated, this, [this] { stepBrush(+1); });
}

// --- Brush ------------------------------------------------------------------------------------

void MaskTool::changeBrushSizeSmoother() { vc_.state().brushRadius = int(vc_.brushSliderSmooth->value()); }

void MaskTool::tool05BrushChange() { vc_.state().brushRadius = int(vc_.tool05Brush->value()); }

void MaskTool::tool04BrushChange() { vc_.state().brushRadius = int(vc_.tool04Brush->value()); }

void MaskTool::brushChanger() {
    EditorState& s = vc_.state();
    if (!vc_.tool02->isHidden()) s.brushRadius = int(vc_.brushSlid->value());
    ImageView* loupe = s.magnifierView;
    if (!loupe) return;
    if (loupe->isHidden()) {
        savedMagnifierFrame_ = loupe->geometry();
        // Just above the tool panels, where the thumb of the slider is, and inside the photo
        // view whatever the window's size.
        StrokeInput& input = strokeInput(vc_);
        loupe->setGeometry(brushPreviewFrame(input.photoViewFrame(), input.magnifierSide()));
        loupe->show();
        loupe->raise();
        if (s.magnifierGrid) setLayerOpacity(s.magnifierGrid, 0.0);
        loupe->setStyleSheet(QStringLiteral("#magnifierView { background: black; }"));
    }
    loupe->setPicture(getPreviewBrush());
    previewIdle_->start();
}

void MaskTool::brushChangeEnd() {
    previewIdle_->stop();
    EditorState& s = vc_.state();
    ImageView* loupe = s.magnifierView;
    if (!loupe) return;
    loupe->hide();
    if (savedMagnifierFrame_.isValid()) loupe->setGeometry(savedMagnifierFrame_);
    if (s.magnifierGrid) setLayerOpacity(s.magnifierGrid, 1.0);
    loupe->setStyleSheet(QString());
}

Picture MaskTool::getPreviewBrush() const {
    const EditorState& s = vc_.state();
    PreviewBrushParams p;
    const QSize surface = s.magnifierView ? s.magnifierView->size() : QSize(120, 120);
    p.surfaceWidth = surface.width();
    p.surfaceHeight = surface.height();
    p.rootViewWidth = vc_.rootView->width();
    p.rootViewHeight = vc_.rootView->height();
    p.mainImageFrameHeight = vc_.mainImgV->height();
    p.zoomScale = vc_.scrollV->zoomScale();
    p.brushRadius = s.brushRadius;
    p.smoothPanelVisible = !vc_.tool03->isHidden();
    p.smoothInnerRadius = vc_.gaussInnerRadius->value();
    p.replicatorPanelVisible = !vc_.tool04->isHidden();
    p.replicatorInnerRadius = vc_.tool04Inner->value();
    return pm::getPreviewBrush(p);
}

void MaskTool::stepBrush(int direction) {
    struct Binding {
        ToolPanel* panel;
        FloatSlider* slider;
        void (MaskTool::*action)();
    };
    const Binding bindings[] = {
        {vc_.tool02, vc_.brushSlid, nullptr},
        {vc_.tool03, vc_.brushSliderSmooth, &MaskTool::changeBrushSizeSmoother},
        {vc_.tool04, vc_.tool04Brush, &MaskTool::tool04BrushChange},
        {vc_.tool05, vc_.tool05Brush, &MaskTool::tool05BrushChange},
    };
    for (const Binding& b : bindings) {
        if (b.panel->isHidden()) continue;
        // Small brushes change a pixel at a time, large ones by a tenth, so both ends of the
        // range are a few key presses away.
        const float value = b.slider->value();
        const float step = std::max(1.0f, std::floor(value * 0.1f));
        b.slider->setValue(value + float(direction) * step);
        if (b.action) {
            (this->*b.action)();
        } else {
            vc_.state().brushRadius = int(b.slider->value());
        }
        strokeInput(vc_).updateBrushCursor();
        return;
    }
}

// --- The manual mask panel --------------------------------------------------------------------

void MaskTool::tool02enable() {
    EditorState& s = vc_.state();
    if (!Preferences::boolForKey("firstOpenManual")) {
        vc_.ShowAlert(localizedString("manual1"));
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    if (!vc_.tool03->isHidden()) s.paintEnabled = false;
    // The common opening sequence, which ends by opening the tool menu.
    vc_.openToolPanel(vc_.tool02);
    vc_.brushSlid->setValue(float(s.brushRadius));
    vc_.newmaskbtn->setVisible(s.maskMat.cols <= 0);
    if (s.selMat.rows < 1 || s.selMat.cols < 1) {
        setEnabledWithOpacity(vc_.editBtn, false);
        setEnabledWithOpacity(vc_.repairBtn, false);
        vc_.newmaskbtn->show();
    } else {
        setEnabledWithOpacity(vc_.editBtn, true);
        setEnabledWithOpacity(vc_.repairBtn, false);
    }
}

void MaskTool::newMaskAction() {
    vc_.addsub->setSelectedSegmentIndex(1);
    editCurrentMask();
    vc_.newmaskbtn->hide();
}

void MaskTool::editCurrentMask() {
    EditorState& s = vc_.state();
    s.maskEditMode = true;
    vc_.undoBtn->hide();
    vc_.setInitialBtn->hide();
    vc_.addBtn->setEnabled(false);
    if (!Preferences::boolForKey("firstOpenManual")) {
        vc_.ShowAlert(localizedString("manual2"));
        Preferences::setBool("firstOpenManual", true);
        Preferences::synchronize();
    }
    if (s.selMat.cols <= 0) {
        s.maskMat = cv::Mat::zeros(s.imageMat.size(), CV_8UC1);
        // The selection is the repair mask itself until one of the two is reassigned.
        s.selMat = s.maskMat;
        s.maskImage = MatToUIImage(s.maskMat);
        vc_.arrayAddCurImage();
    } else {
        s.maskImage = MatToUIImage(s.selMat);
    }
    vc_.mainImgV->setPicture(MatToUIImage(s.selMat));
    vc_.backimg->show();
    vc_.mainImgV->setAlpha(0.5);
    s.paintEnabled = true;
    setEnabledWithOpacity(vc_.editBtn, false);
    vc_.brushSlid->setValue(float(s.brushRadius));
    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("was nil");
    }
    vc_.showToolSelector->hide();
    s.maskImage = vc_.mainImgV->picture();
    setEnabledWithOpacity(vc_.repairBtn, true);
    s.maskPainted = true;
    vc_.undoBtn->hide();
    vc_.setInitialBtn->hide();
    vc_.closeTools();
    strokeInput(vc_).updateBrushCursor();
}

// --- Automatic mask overlay -----------------------------------------------------------------

void MaskTool::makeMask() {
    mainSync([this] {
        vc_.disableUI();
        maskLoading();
    });
    QPointer<ViewController> vc(&vc_);
    QPointer<MaskTool> self(this);
    after(1000, [vc, self] {
        if (!vc || !self) return;
        if (vc->hooks.genMask) {
            vc->hooks.genMask();
        } else {
            // Without the automatic mask the run ends at once, as a finished one would.
            self->removeMaskLoad();
        }
    });
}

void MaskTool::maskLoading() {
    vc_.scrollV->setZoomScaleAnimated(1.0);
    if (!overlayLayout_) {
        overlayLayout_ = new QGridLayout(vc_.mainImgV);
        overlayLayout_->setContentsMargins(0, 0, 0, 0);
    }
    // A second run replaces the overlay of the first instead of stacking another one.
    for (QWidget* w : {maskBlur_.data(), maskBox_.data(), maskSpinner_.data()})
        if (w) w->deleteLater();
    auto* blur = new QWidget(vc_.mainImgV);
    blur->setObjectName("maskBlur");
    blur->setAttribute(Qt::WA_StyledBackground);
    blur->setStyleSheet(QStringLiteral("#maskBlur { background: rgba(40, 40, 40, 170); }"));
    auto* box = new QWidget(vc_.mainImgV);
    box->setObjectName("maskBox");
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#maskBox { background: rgba(0, 0, 0, 128); border-radius: 10px; }"));
    box->setFixedSize(100, 100);
    auto* spinner = new Spinner(48, vc_.mainImgV);
    spinner->setObjectName("maskSpinner");
    spinner->startAnimating();
    overlayLayout_->addWidget(blur, 0, 0);
    overlayLayout_->addWidget(box, 0, 0, Qt::AlignCenter);
    overlayLayout_->addWidget(spinner, 0, 0, Qt::AlignCenter);
    for (QWidget* w : {blur, box, static_cast<QWidget*>(spinner)}) w->show();
    maskBlur_ = blur;
    maskBox_ = box;
    maskSpinner_ = spinner;
    vc_.mainImgV->setAlpha(1.0);
    setEnabledWithOpacity(vc_.maskBtn, false);
}

void MaskTool::removeMaskLoad() {
    EditorState& s = vc_.state();
    vc_.closeTools();
    for (QPointer<QWidget>* w : {&maskSpinner_, &maskBox_, &maskBlur_}) {
        if (*w) {
            (*w)->hide();
            (*w)->deleteLater();
        }
        *w = nullptr;
    }
    vc_.mainImgV->setAlpha(0.5);
    vc_.backimg->show();
    setEnabledWithOpacity(vc_.maskBtn, true);
    s.cannyThreshold = int(vc_.thresholdBar->value());
    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("was nil");
    }
    logLine("aOfImgs size is now %lu", static_cast<unsigned long>(s.aOfImgs->size()));
    mainSync([this] { vc_.enableUI(); });
}

// --- Hand-over to the selection workers --------------------------------------------------------

void MaskTool::applyMask() { scheduleSelection(false); }

void MaskTool::applymask1() { scheduleSelection(true); }

// Until a worker fills painted masks, handing one over ends the mask edit the way a worker's
// entry would (the tool menu and the Open button come back) and keeps the mask for later, so
// the editor never stays locked in the mask panel or showing the bare mask.
void MaskTool::endSelectionWithoutWorker(ViewController& vc) {
    EditorState& s = vc.state();
    s.maskEditMode = false;
    vc.removeLoad();
    vc.restoreToolChrome();
    if (!s.currentImage.isNull()) vc.setInitialBtn->show();
    vc.mainImgV->setPicture(s.currentImage.isNull() ? UIImageFromCVMat(s.imageMat) : s.currentImage);
    vc.ShowAlert(localizedString("masknotfilled"));
}

void MaskTool::scheduleSelection(bool keepEditing) {
    mainSync([this] { vc_.disableUI(); });
    mainSync([this] { vc_.loadScreen(); });
    QPointer<ViewController> vc(&vc_);
    after(1000, [vc, keepEditing] {
        if (!vc) return;
        const auto& worker = keepEditing ? vc->hooks.applySelm : vc->hooks.applySel;
        if (worker) {
            worker();
        } else {
            endSelectionWithoutWorker(*vc);
        }
    });
}

}  // namespace pm
