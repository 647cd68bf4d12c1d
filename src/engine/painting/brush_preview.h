#pragma once
// The brush preview shown in the magnifier while a brush slider moves: a white disc of the
// brush's on-screen size on black, softened by the feather the open brush tool will apply.
#include "engine/core/picture.h"

namespace pm {

struct PreviewBrushParams {
    double surfaceWidth = 0;  // the magnifier's frame size, in points
    double surfaceHeight = 0;
    double rootViewWidth = 0;
    double rootViewHeight = 0;
    double mainImageFrameHeight = 0;  // height of the photo view's frame
    double zoomScale = 1;             // the photo view's zoom
    int brushRadius = 0;
    bool smoothPanelVisible = false;  // tool03: feather by its inner radius
    float smoothInnerRadius = 0;
    bool replicatorPanelVisible = false;  // tool04: feather by its inner radius
    float replicatorInnerRadius = 0;
};

// The preview surface is drawn at this scale factor, as the magnifier always did.
constexpr double kPreviewBrushScale = 1.01;

// The disc's diameter in points, with the single-precision roundings of the original
// computation: the on-screen size of the brush, scaled from an 800-point-wide layout.
float previewBrushDiameter(const PreviewBrushParams& p);

// A Gaussian kernel side from a slider value: truncated, and made odd by adding one.
int oddKernelSize(float sliderValue);

// The preview picture. Without a feather it is the drawn surface (scale kPreviewBrushScale);
// a feather goes through the surface's point-size matrix and gives a picture of scale 1.
Picture getPreviewBrush(const PreviewBrushParams& p);

}  // namespace pm
