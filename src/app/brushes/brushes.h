#pragma once
// The brush tools on the editor screen: the smoothing brush (tool03) and the replicator, the
// clone stamp (tool04). installBrushes attaches both to a new editor screen, each serving its
// panel as its tool.
namespace pm {

class ReplicatorTool;
class SmoothTool;
class ToolHost;

void installBrushes(ToolHost& host);
SmoothTool& smoothTool(ToolHost& host);
ReplicatorTool& replicatorTool(ToolHost& host);

}  // namespace pm
