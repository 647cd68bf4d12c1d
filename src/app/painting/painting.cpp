#include "app/painting/painting.h"

#include "app/automask/automask_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/stroke_input.h"
#include "app/shell/view_controller.h"

namespace pm {

void installPainting(ViewController& vc) {
    new StrokeInput(vc);
    new MaskTool(vc);
    new AutoMaskTool(vc);
}

StrokeInput& strokeInput(ViewController& vc) {
    return *vc.findChild<StrokeInput*>(QString(), Qt::FindDirectChildrenOnly);
}

MaskTool& maskTool(ViewController& vc) { return *vc.findChild<MaskTool*>(QString(), Qt::FindDirectChildrenOnly); }

}  // namespace pm
