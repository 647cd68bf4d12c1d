#include "app/painting/painting.h"

#include "engine/core/conversions.h"

#include "app/automask/automask_tool.h"
#include "app/automask/find_damage_tool.h"
#include "app/painting/mask_files.h"
#include "app/painting/mask_tool.h"
#include "app/painting/stroke_input.h"
#include "app/shell/view_controller.h"

namespace pm {

void installPainting(ViewController& vc) {
    new StrokeInput(vc);
    new MaskTool(vc);
    new AutoMaskTool(vc);
    new FindDamageTool(vc);
    new MaskFiles(vc);
}

StrokeInput& strokeInput(ViewController& vc) {
    return *vc.findChild<StrokeInput*>(QString(), Qt::FindDirectChildrenOnly);
}

MaskTool& maskTool(ViewController& vc) { return *vc.findChild<MaskTool*>(QString(), Qt::FindDirectChildrenOnly); }

void showEmptyMaskOverPhoto(ViewController& vc) {
    EditorState& s = editorState();
    s.maskMat = cv::Mat::zeros(s.imageMat.size(), CV_8UC1);
    s.maskImage = UIImageFromCVMat(s.maskMat);
    vc.mainImgV->setPicture(s.maskImage);
    vc.mainImgV->setAlpha(0.5);
    vc.backimg->show();
    vc.backimg->setPicture(s.currentImage.isNull() ? UIImageFromCVMat(s.imageMat) : s.currentImage);
}

}  // namespace pm
