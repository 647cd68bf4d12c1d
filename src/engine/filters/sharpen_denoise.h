#pragma once
// Sharpening (an unsharp mask that leaves low-contrast areas alone) and non-local-means
// denoising of a whole picture. Both take and return 8-bit B, G, R, A and never write their input.
#include <functional>

#include <opencv2/core.hpp>

#include "engine/filters/dehaze.h"

namespace pm {

constexpr StrengthRange kSharpenStrength{0.01f, 10.0f, 3.0f};
constexpr StrengthRange kDenoiseStrength{1.0f, 8.0f, 3.0f};

// The Gaussian sigma of strength s: 2 * (int)s + 1.
int sharpenSigma(double s);
cv::Mat sharpenImg(const cv::Mat& image, double s);

// sharpenImg for a picture `scale` times the size the strength was chosen on (the export at
// the photo's own size): the blur's sigma grows with the picture, so the same details are
// sharpened. A scale of 1 gives sharpenImg's bytes.
cv::Mat sharpenImgAtScale(const cv::Mat& image, double s, double scale);

struct DenoiseWindows {
    int h;                   // filter strength for luminance and colour alike
    int templateWindowSize;  // 2m + 1
    int searchWindowSize;    // 3 (2m + 1)
};
// The settings of strength n, with m = (int)n.
DenoiseWindows denoiseWindows(double n);
// Hears how much of a denoise is done, 0 .. 1, on the denoising thread.
using DenoiseProgress = std::function<void(double done)>;
// The share of the work done once the lightness is denoised and the two colour planes are next.
constexpr double kDenoiseLightnessShare = 0.4;
// Builds the colour-conversion tables the denoise uses, once; every denoise calls it first. A
// program that denoises on worker threads calls it on its main thread at start: tables first
// built on a pool thread were reported lost at the process's exit by the leak checker.
void prepareDenoise();
// Asked between bands of rows whether to stop, on the denoising thread.
using DenoiseStop = std::function<bool()>;
// How many bands of rows each of the two passes runs in, so that a long denoise can stop
// within a band and report band by band: one for a short run, kDenoiseLongRunBands for a long
// one (a picture of `size` searched with these windows).
constexpr int kDenoiseLongRunBands = 3;
int denoiseBands(cv::Size size, const DenoiseWindows& win);
// Logs "done" when finished. The bytes are cv::fastNlMeansDenoisingColored's, in any number
// of bands. A denoise told to stop returns an empty matrix. `bands` 0 lets denoiseBands choose.
cv::Mat denoiseImg(const cv::Mat& image, double n, const DenoiseProgress& progress = {}, const DenoiseStop& stop = {},
                   int bands = 0);

// The windows of strength n on a picture `scale` times the size it was chosen on: both sides
// grow with the picture (kept odd), the search window up to kMaxScaledSearchWindow or its
// own unscaled side, whichever is larger. The search costs its square for every pixel: at 35
// a 3472 x 2400 photo took over four minutes, at 21 (the initial strength's window) about a
// minute.
constexpr int kMaxScaledSearchWindow = 21;
DenoiseWindows denoiseWindowsAtScale(double n, double scale);
cv::Mat denoiseImgAtScale(const cv::Mat& image, double n, double scale, const DenoiseProgress& progress = {},
                          const DenoiseStop& stop = {}, int bands = 0);

}  // namespace pm
