#pragma once
// CImg's patch-based inpainting as a peer of the eraser. Kept in its own file: CImg.h is large
// and compiling it once is enough.
#include <opencv2/core.hpp>

namespace bench {

// Fills the non-zero pixels of mask (8-bit, 1 channel) in an 8-bit B, G, R image with CImg's
// inpaint_patch and the given patch size; CImg's other parameters keep their defaults.
cv::Mat cimgInpaintPatch(const cv::Mat& bgr, const cv::Mat& mask, unsigned patchSize);

}  // namespace bench
