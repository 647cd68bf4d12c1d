#include "app/brushes/brushes.h"

#include "app/brushes/replicator_tool.h"
#include "app/brushes/smooth_tool.h"
#include "app/shell/view_controller.h"

namespace pm {

void installBrushes(ViewController& vc) {
    new SmoothTool(vc);
    new ReplicatorTool(vc);
}

SmoothTool& smoothTool(ViewController& vc) {
    return *vc.findChild<SmoothTool*>(QString(), Qt::FindDirectChildrenOnly);
}

ReplicatorTool& replicatorTool(ViewController& vc) {
    return *vc.findChild<ReplicatorTool*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace pm
