#pragma once
// The clone stamp's patch: a painted area of the photo lifted as a feathered patch with a
// straight alpha channel, and its composite into the photo at an offset and an opacity. Pure
// functions of their inputs, safe on any thread.
#include <opencv2/core.hpp>

namespace pm {

// The patch of `image` (8-bit B, G, R, A) under `mask` (8-bit, 1 channel, the image's size):
// B, G, R of the image and the feathered mask as alpha. The mask is feathered in place with a
// Gaussian kernel of side `featherKernel` (odd; 1 = no feathering, below 1 counts as 1), so
// the caller keeps the feathered mask, whose centroid the patch geometry turns about.
cv::Mat applyGaussianTool04(cv::Mat& mask, const cv::Mat& image, int featherKernel);

// Swaps channels 0 and 2 of a 4-channel matrix in place: B, G, R, A <-> R, G, B, A. The patch
// is shown in R, G, B, A order and composited in B, G, R, A order.
void swapRedBlue(cv::Mat& bgra);

// Where the patch lands in image pixels when its view's origin is at `frameOrigin` points and
// the photo is shown `fitSize` points large: truncated towards zero. A photo shown with no
// size gives (0, 0).
cv::Point patchOffsetInPixels(cv::Point2d frameOrigin, cv::Size2d fitSize, cv::Size imageSize);

// Blends `patch` (B, G, R, straight alpha, 8 bit) into `image` (B, G, R, A, 8 bit) with the
// patch's pixel (y, x) over the image's (y + offset.y, x + offset.x). The alpha is first scaled
// by `opacity` (0..1, truncated); each colour channel is then
//     a * patch + (1 - a) * image,   a = alpha / 255,
// in double precision, truncated. Patch pixels that land outside the image are dropped (the
// offset may be negative); the image's own alpha channel is not touched. Returns a new image.
cv::Mat compositePatch(const cv::Mat& image, const cv::Mat& patch, float opacity, cv::Point offset);

}  // namespace pm
