#pragma once
// Sharpening (an unsharp mask that leaves low-contrast areas alone) and non-local-means
// denoising of a whole picture. Both take and return 8-bit B, G, R, A and never write their input.
#include <opencv2/core.hpp>

#include "engine/filters/dehaze.h"

namespace pm {

constexpr StrengthRange kSharpenStrength{0.01f, 10.0f, 3.0f};
constexpr StrengthRange kDenoiseStrength{1.0f, 8.0f, 3.0f};

// The Gaussian sigma of strength s: 2 * (int)s + 1.
int sharpenSigma(double s);
cv::Mat sharpenImg(const cv::Mat& image, double s);

struct DenoiseWindows {
    int h;                   // filter strength for luminance and colour alike
    int templateWindowSize;  // 2m + 1
    int searchWindowSize;    // 3 (2m + 1)
};
// The settings of strength n, with m = (int)n.
DenoiseWindows denoiseWindows(double n);
// Logs "done" when finished.
cv::Mat denoiseImg(const cv::Mat& image, double n);

}  // namespace pm
