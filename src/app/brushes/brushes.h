#pragma once
// The brush tools on the editor screen: the smoothing brush (tool03) and the replicator, the
// clone stamp (tool04). installBrushes attaches both to a new editor screen and installs their
// hooks in the view controller.
namespace pm {

class ReplicatorTool;
class SmoothTool;
class ViewController;

void installBrushes(ViewController& vc);
SmoothTool& smoothTool(ViewController& vc);
ReplicatorTool& replicatorTool(ViewController& vc);

}  // namespace pm
