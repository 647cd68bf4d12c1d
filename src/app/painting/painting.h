#pragma once
// Mask painting on the editor screen: stroke input on the photo and the brush and manual mask
// controls, and masks as files. installPainting attaches them to a new editor screen.
namespace pm {

class MaskTool;
class StrokeInput;
class ToolHost;

void installPainting(ToolHost& host);
StrokeInput& strokeInput(ToolHost& host);
MaskTool& maskTool(ToolHost& host);
// Starts a painting tool's stroke on a clean slate: an empty mask of the working image's size in
// the front view at half opacity, over the current picture in the back view.
void showEmptyMaskOverPhoto(ToolHost& host);

}  // namespace pm
