#pragma once
// The smoothing brush's blend: the photo under a painted stroke is replaced by a blurred copy of
// itself, faded in through a feathered version of the stroke. Pure functions of their inputs,
// safe on any thread.
#include <opencv2/core.hpp>

namespace pm {

// Blends every plane of `image` (8-bit, 4 channels) with its Gaussian blur through `mask`
// (8-bit, 1 channel, the image's size). The mask is feathered in place with a kernel of
// `featherKernel` before each plane, so plane i sees the mask feathered i + 1 times and the
// caller's mask ends up feathered four times. Each pixel is
//     m * blurred + (1 - m) * original,   m = mask / 255,
// computed in single precision and truncated, so where the mask is 0 the image is kept exactly
// and where it is 255 the blurred copy is taken exactly. Kernel sides are odd (1 = identity);
// a side below 1 counts as 1. An empty mask or image gives a copy of the image.
cv::Mat applyGaussianBlur(cv::Mat& mask, const cv::Mat& image, int featherKernel, int blurKernel);

// out = m * blurred + (1 - m) * plane per pixel, m = mask / 255, single precision, truncated.
// All three are 8-bit, 1 channel, of one size.
cv::Mat blendThroughMask(const cv::Mat& plane, const cv::Mat& blurred, const cv::Mat& mask);

}  // namespace pm
