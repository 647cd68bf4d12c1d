/*
 * Creates the two brush tools, each parenting itself to the editor window, and looks each one up
 * again by its type for the code that needs it.
 */
#include "app/brushes/brushes.h"

#include "app/brushes/replicator_tool.h"
#include "app/brushes/smooth_tool.h"
#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"

namespace pm {

void installBrushes(ToolHost& host) {
    new SmoothTool(host);
    new ReplicatorTool(host);
}

SmoothTool& smoothTool(ToolHost& host) {
    return *findTool<SmoothTool>(host);
}

ReplicatorTool& replicatorTool(ToolHost& host) {
    return *findTool<ReplicatorTool>(host);
}

}  // namespace pm
