/*
 * Installs the three painting tools on a tool host and looks them up again through findTool. The
 * lookups dereference the result, so installPainting must run first on that host.
 */
#include "app/painting/painting.h"

#include "engine/core/conversions.h"

#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/mask_files.h"
#include "app/painting/mask_tool.h"
#include "app/painting/stroke_input.h"

namespace pm {

void installPainting(ToolHost& host) {
    // The objects are not kept here; StrokeInput and MaskTool are parented to the editor window.
    new StrokeInput(host);
    new MaskTool(host);
    new MaskFiles(host);
}

StrokeInput& strokeInput(ToolHost& host) {
    return *findTool<StrokeInput>(host);
}

MaskTool& maskTool(ToolHost& host) {
    return *findTool<MaskTool>(host);
}

void showEmptyMaskOverPhoto(ToolHost& host) {
    EditorState& s = host.state();
    EditorOutlets& ui = host.outlets();
    // The old mask matrix is replaced by zeros, so an earlier stroke's mask is discarded.
    s.maskMat = cv::Mat::zeros(s.imageMat.size(), CV_8UC1);
    s.maskImage = UIImageFromCVMat(s.maskMat);
    ui.mainImgV->setPicture(s.maskImage);
    ui.mainImgV->setAlpha(0.5);
    ui.backimg->show();
    ui.backimg->setPicture(s.currentImage.isNull() ? UIImageFromCVMat(s.imageMat) : s.currentImage);
}

}  // namespace pm
