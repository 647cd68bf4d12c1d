#include "engine/filters/sharpen_denoise.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/log.h"

namespace pm {
namespace {

// Differences from the blurred picture below this are noise in a flat area, left as they are.
constexpr int kLowContrast = 5;

}  // namespace

int sharpenSigma(double s) { return 2 * static_cast<int>(s) + 1; }

cv::Mat sharpenImg(const cv::Mat& image, double s) {
    CV_Assert(image.type() == CV_8UC4);
    const int sigma = sharpenSigma(s);
    cv::Mat blurred;
    cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
    cv::Mat difference;
    cv::absdiff(image, blurred, difference);
    const cv::Mat lowContrast = difference < kLowContrast;
    cv::Mat sharpened;
    cv::addWeighted(image, 2.0, blurred, -1.0, 0.0, sharpened);
    image.copyTo(sharpened, lowContrast);
    return sharpened;
}

DenoiseWindows denoiseWindows(double n) {
    const int m = static_cast<int>(n);
    return {m, 2 * m + 1, 3 * (2 * m + 1)};
}

cv::Mat denoiseImg(const cv::Mat& image, double n) {
    CV_Assert(image.type() == CV_8UC4);
    const DenoiseWindows win = denoiseWindows(n);
    cv::Mat dst;
    cv::fastNlMeansDenoisingColored(image, dst, static_cast<float>(win.h), static_cast<float>(win.h),
                                    win.templateWindowSize, win.searchWindowSize);
    logLine("done");
    return dst;
}

}  // namespace pm
