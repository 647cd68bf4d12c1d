/*
 * Renders the brush preview. previewBrushDiameter scales the brush radius by the view ratios and
 * the zoom. getPreviewBrush draws that disc with value 255 at the centre of an opaque black raster
 * of the surface size times kPreviewBrushScale. It then feathers the result once for each visible
 * panel.
 */
#include "engine/painting/brush_preview.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/painting/coverage.h"

namespace pm {
namespace {

// The feather of a brush tool: a Gaussian blur of the preview at the tool's inner radius.
Picture feathered(const Picture& picture, float innerRadius) {
    cv::Mat m = cvMatWithImage(picture);
    const int k = oddKernelSize(innerRadius);
    cv::GaussianBlur(m, m, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
    return UIImageFromCVMat(m);
}

}  // namespace

float previewBrushDiameter(const PreviewBrushParams& p) {
    // Height ratio 2 and radius 10 give 20. A root width of 800 leaves it at 20, and zoom 1.5
    // makes 30.
    const float a = static_cast<float>(p.rootViewHeight / p.mainImageFrameHeight);
    const float b = a * static_cast<float>(p.brushRadius);
    const float c = static_cast<float>(p.rootViewWidth / 800 * b);
    return static_cast<float>(p.zoomScale * c);
}

int oddKernelSize(float sliderValue) {
    // Truncation first: 4.7 becomes 4, then 5. GaussianBlur rejects even sides.
    const int k = static_cast<int>(sliderValue);
    return k % 2 == 0 ? k + 1 : k;
}

Picture getPreviewBrush(const PreviewBrushParams& p) {
    const double scale = kPreviewBrushScale;
    // ceil keeps the raster covering the whole scaled surface.
    const cv::Size pixels(static_cast<int>(std::ceil(p.surfaceWidth * scale)),
                          static_cast<int>(std::ceil(p.surfaceHeight * scale)));
    cv::Mat raster(pixels, CV_8UC4, cv::Scalar(0, 0, 0, 255));

    const float d = previewBrushDiameter(p);
    const float halfD = static_cast<float>(d * 0.5);
    // The disc is laid out in points and drawn on the scaled surface.
    const double originX = p.surfaceWidth * 0.5 - halfD;
    const double originY = p.surfaceHeight * 0.5 - halfD;
    // originX + halfD cancels, so the disc sits at the surface centre.
    const cv::Point2d centre((originX + halfD) * scale, (originY + halfD) * scale);
    fillCapsule(raster, centre, centre, halfD * scale, 255);

    Picture picture = Picture::fromRaster(raster);
    // The picture reports its size in points while the raster holds scaled pixels.
    picture.width = p.surfaceWidth;
    picture.height = p.surfaceHeight;
    picture.scale = scale;

    if (p.smoothPanelVisible) picture = feathered(picture, p.smoothInnerRadius);
    // With both panels visible the picture is blurred twice, smooth radius first.
    if (p.replicatorPanelVisible) picture = feathered(picture, p.replicatorInnerRadius);
    return picture;
}

}  // namespace pm
