#pragma once
// Mask painting on the editor screen: stroke input on the photo and the brush and manual mask
// controls. installPainting attaches both to a new editor screen.
namespace pm {

class MaskTool;
class StrokeInput;
class ViewController;

void installPainting(ViewController& vc);
StrokeInput& strokeInput(ViewController& vc);
MaskTool& maskTool(ViewController& vc);
// Starts a painting tool's stroke on a clean slate: an empty mask of the working image's size in
// the front view at half opacity, over the current picture in the back view.
void showEmptyMaskOverPhoto(ViewController& vc);

}  // namespace pm
