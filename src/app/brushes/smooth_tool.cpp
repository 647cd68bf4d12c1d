#include "app/brushes/smooth_tool.h"

#include <QPointer>

#include "engine/brushes/smoothing.h"
#include "engine/core/conversions.h"
#include "engine/record/edit_record.h"
#include "engine/painting/brush_preview.h"
#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/painting.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {

SmoothTool::SmoothTool(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("smoothTool");
    ui_.tool03->setSetup([this] {
        EditorState& s = editorState();
        if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
        setupTool03();
        ui_.brushSliderSmooth->setValue(float(s.brushRadius));
    });
    host_.setTool(ui_.tool03, this);
    connect(ui_.gaussApplier, &QPushButton::clicked, this, &SmoothTool::GaussApplier);
    // Every stroke is smoothed as the brush lifts (the first-use hint says so), so the button
    // never finds anything left to smooth; shown, it would be a button that does nothing.
    ui_.gaussApplier->hide();
    connect(ui_.smoothSlider, &FloatSlider::valueChangedF, this, &SmoothTool::changeSmoothWidth);
}

void SmoothTool::tool03enable() {
    EditorState& s = editorState();
    ui_.undoBtn->show();
    if (!Preferences::boolForKey("firstOpenSmooth")) {
        host_.ShowAlert(localizedString("smooth1"));
        Preferences::setBool("firstOpenSmooth", true);
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    ui_.brushSliderSmooth->setValue(float(s.brushRadius));
    // The opening sequence runs the panel's setup (installed above) and opens the tool menu.
    host_.openToolPanel(ui_.tool03);
}

void SmoothTool::setupTool03() {
    EditorState& s = editorState();
    s.maskPainted = false;
    s.paintEnabled = true;
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(ui_.undoBtn, false);
    showEmptyMaskOverPhoto(host_);
    setEnabledWithOpacity(ui_.editBtn, false);
    setEnabledWithOpacity(ui_.repairBtn, false);
}

std::function<void()> SmoothTool::strokeEndWork() { return postedToMainThread(this, &SmoothTool::smoothPaintedArea); }

QAbstractButton* SmoothTool::applyButton() const { return ui_.gaussApplier; }

void SmoothTool::applyTool03() { strokeEndWork()(); }

void SmoothTool::GaussApplier() { applyTool03(); }

void SmoothTool::smoothPaintedArea() {
    EditorState& s = editorState();
    // Right after an apply the mask is released: there is nothing to smooth.
    if (s.maskMat.empty() || s.maskImage.isNull() || s.imageMat.empty() || ui_.tool03->isHidden()) return;

    const cv::Size size = s.maskMat.size();
    s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
    cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
    gray.convertTo(s.maskMat, CV_8U);
    // The blend feathers the mask in place; the overlay picture must keep its own pixels.
    if (s.maskMat.data == gray.data) s.maskMat = gray.clone();

    const int feather = oddKernelSize(ui_.gaussInnerRadius->value());
    const int blur = oddKernelSize(ui_.brushSliderSmooth->value());
    // The blend feathers the mask in place; the record keeps the stroke as painted.
    const SmoothEdit step{s.maskMat.clone(), feather, blur};
    const cv::Mat out = applyGaussianBlur(s.maskMat, s.imageMat, feather, blur);
    editHistory().note({s.imageMat.size(), step});
    s.currentImage = UIImageFromCVMat(out);
    ui_.mainImgV->setPicture(s.currentImage);
    ui_.backimg->setPicture(s.currentImage);
    s.imageMat = out;
    host_.removeLoad();
    s.paintEnabled = true;
    host_.arrayAddCurImage();
    ui_.setInitialBtn->show();
    s.maskMat.release();
    s.selMat.release();
}

}  // namespace pm
