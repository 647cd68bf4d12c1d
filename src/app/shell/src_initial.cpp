// Going back to the photo as loaded: the working image is rebuilt from it and the open tool is
// prepared again. The undo history stays as it is, so the step can itself be undone.
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "app/inpaint/eraser_tool.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm {

void ViewController::setSrcInitial() {
    EditorState& s = state();
    s.imageMat = imageMatFromPicture(s.loadedImage);
    s.grayMat = cvMatGrayFromUIImage(s.loadedImage);
    s.currentImage = Picture{};
    backimg->show();
    mainImgV->setAlpha(0.5);
    backimg->setPicture(s.currentImage);
    setEnabledWithOpacity(repairBtn, false);
    if (tool02->isHidden()) setEnabledWithOpacity(editBtn, false);
    mainImgV->setPicture(s.loadedImage);
    backimg->setPicture(s.loadedImage);
    setEnabledWithOpacity(maskBtn, true);
    setEnabledWithOpacity(repairBtn, false);
    blursegment->setSelectedSegmentIndex(1);

    if (!tool03->isHidden()) {
        setupTool03();
    } else if (!tool04->isHidden()) {
        setupTool04();
    } else if (!tool05->isHidden()) {
        if (eraserTool()) eraserTool()->setupTool05();
    } else if (!tool06->isHidden()) {
        setupTool06();
    } else if (!tool07->isHidden()) {
        setupTool07();
    } else if (!tool08->isHidden()) {
        setupTool08();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cancelHazeBtn, applyTool06Btn, cancelSharpenBtn,
                                                      applySharpenBtn, applytool08btn, canceltool08btn})
        setEnabledWithOpacity(w, false);
    setInitialBtn->hide();
    brushSliderSmooth->setValue(float(s.brushRadius));
    newmaskbtn->setVisible(s.maskMat.cols <= 0);
    originalShown_ = true;
    logLine("DEBUG setting initial");
}

}  // namespace pm
