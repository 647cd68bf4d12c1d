#include "app/brushes/smooth_tool.h"

#include <QPointer>

#include "engine/brushes/smoothing.h"
#include "engine/core/conversions.h"
#include "engine/fullres/edit_record.h"
#include "engine/painting/brush_preview.h"
#include "app/fullres/edit_history.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/painting/painting.h"
#include "app/shell/view_controller.h"

namespace pm {

SmoothTool::SmoothTool(ViewController& vc) : QObject(&vc), vc_(vc) {
    setObjectName("smoothTool");
    vc_.tool03->setSetup([this] {
        EditorState& s = editorState();
        if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
        setupTool03();
        vc_.brushSliderSmooth->setValue(float(s.brushRadius));
    });
    vc_.hooks.setupTool03 = [this] { setupTool03(); };
    // The hook runs on a worker thread; the guard is made here, on the main thread, and only
    // copied there.
    QPointer<SmoothTool> self(this);
    vc_.hooks.applyTool03 = [self] {
        mainAsync([self] {
            if (self) self->smoothPaintedArea();
        });
    };
    connect(vc_.gaussApplier, &QPushButton::clicked, this, &SmoothTool::GaussApplier);
    // Every stroke is smoothed as the brush lifts (the first-use hint says so), so the button
    // never finds anything left to smooth; shown, it would be a button that does nothing.
    vc_.gaussApplier->hide();
    connect(vc_.smoothSlider, &FloatSlider::valueChangedF, this, &SmoothTool::changeSmoothWidth);
}

void SmoothTool::tool03enable() {
    EditorState& s = editorState();
    vc_.undoBtn->show();
    if (!Preferences::boolForKey("firstOpenSmooth")) {
        vc_.ShowAlert(localizedString("smooth1"));
        Preferences::setBool("firstOpenSmooth", true);
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    vc_.brushSliderSmooth->setValue(float(s.brushRadius));
    // The opening sequence runs the panel's setup (installed above) and opens the tool menu.
    vc_.openToolPanel(vc_.tool03);
}

void SmoothTool::setupTool03() {
    EditorState& s = editorState();
    s.maskPainted = false;
    s.paintEnabled = true;
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(vc_.undoBtn, false);
    showEmptyMaskOverPhoto(vc_);
    setEnabledWithOpacity(vc_.editBtn, false);
    setEnabledWithOpacity(vc_.repairBtn, false);
}

void SmoothTool::applyTool03() { vc_.hooks.applyTool03(); }

void SmoothTool::GaussApplier() { applyTool03(); }

void SmoothTool::smoothPaintedArea() {
    EditorState& s = editorState();
    // Right after an apply the mask is released: there is nothing to smooth.
    if (s.maskMat.empty() || s.maskImage.isNull() || s.imageMat.empty() || vc_.tool03->isHidden()) return;

    const cv::Size size = s.maskMat.size();
    s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
    cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
    gray.convertTo(s.maskMat, CV_8U);
    // The blend feathers the mask in place; the overlay picture must keep its own pixels.
    if (s.maskMat.data == gray.data) s.maskMat = gray.clone();

    const int feather = oddKernelSize(vc_.gaussInnerRadius->value());
    const int blur = oddKernelSize(vc_.brushSliderSmooth->value());
    // The blend feathers the mask in place; the record keeps the stroke as painted.
    const SmoothEdit step{s.maskMat.clone(), feather, blur};
    const cv::Mat out = applyGaussianBlur(s.maskMat, s.imageMat, feather, blur);
    editHistory().note({s.imageMat.size(), step});
    s.currentImage = UIImageFromCVMat(out);
    vc_.mainImgV->setPicture(s.currentImage);
    vc_.backimg->setPicture(s.currentImage);
    s.imageMat = out;
    vc_.removeLoad();
    s.paintEnabled = true;
    vc_.arrayAddCurImage();
    vc_.setInitialBtn->show();
    s.maskMat.release();
    s.selMat.release();
}

}  // namespace pm
