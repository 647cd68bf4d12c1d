#include "engine/filters/sharpen_denoise.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/log.h"

namespace pm {
namespace {

// Differences from the blurred picture below this are noise in a flat area, left as they are.
constexpr int kLowContrast = 5;

int oddAtLeastOne(double v) {
    int n = std::max(1, static_cast<int>(std::lround(v)));
    return n % 2 == 0 ? n + 1 : n;
}

cv::Mat sharpenWithSigma(const cv::Mat& image, double sigma) {
    CV_Assert(image.type() == CV_8UC4);
    cv::Mat sharpened(image.size(), image.type());
    // Bands of rows run side by side. Each band is blurred with `reach` real rows above and
    // below it (more than the Gaussian kernel's radius), and only its own rows are kept, so the
    // bands join without a seam: byte for byte one blur of the whole picture.
    const int reach = 4 * static_cast<int>(std::ceil(sigma)) + 1;
    const int bands = std::max(1, std::min(cv::getNumThreads(), image.rows / (2 * reach)));
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        cv::Mat blurred, difference, lowContrast;
        for (int b = range.start; b < range.end; ++b) {
            const cv::Range rows(image.rows * b / bands, image.rows * (b + 1) / bands);
            const cv::Range padded(std::max(0, rows.start - reach), std::min(image.rows, rows.end + reach));
            cv::GaussianBlur(image.rowRange(padded), blurred, cv::Size(0, 0), sigma, sigma,
                             cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
            const cv::Mat in = image.rowRange(rows);
            const cv::Mat blur = blurred.rowRange(rows.start - padded.start, rows.end - padded.start);
            cv::Mat out = sharpened.rowRange(rows);
            cv::absdiff(in, blur, difference);
            cv::compare(difference, cv::Scalar::all(kLowContrast), lowContrast, cv::CMP_LT);
            cv::addWeighted(in, 2.0, blur, -1.0, 0.0, out);
            in.copyTo(out, lowContrast);
        }
    });
    return sharpened;
}

}  // namespace

int sharpenSigma(double s) { return 2 * static_cast<int>(s) + 1; }

cv::Mat sharpenImg(const cv::Mat& image, double s) { return sharpenWithSigma(image, sharpenSigma(s)); }

cv::Mat sharpenImgAtScale(const cv::Mat& image, double s, double scale) {
    return sharpenWithSigma(image, sharpenSigma(s) * scale);
}

DenoiseWindows denoiseWindows(double n) {
    const int m = static_cast<int>(n);
    return {m, 2 * m + 1, 3 * (2 * m + 1)};
}

DenoiseWindows denoiseWindowsAtScale(double n, double scale) {
    const DenoiseWindows base = denoiseWindows(n);
    const int search = std::min(oddAtLeastOne(base.searchWindowSize * scale),
                                std::max(kMaxScaledSearchWindow, base.searchWindowSize));
    const int templ = std::min(oddAtLeastOne(base.templateWindowSize * scale), search);
    return {base.h, templ, search};
}

cv::Mat denoiseImg(const cv::Mat& image, double n, const DenoiseProgress& progress, const DenoiseStop& stop,
                   int bands) {
    return denoiseImgAtScale(image, n, 1.0, progress, stop, bands);
}

// OpenCV fills its colour-conversion lookup tables lazily and without a lock: two threads
// converting to Lab for the first time at once both build them and one copy is lost. Under a
// local static, which is initialised once, they are built before any concurrent run.
void prepareDenoise() {
    static const bool built = [] {
        cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(0, 0, 0)), lab, back;
        cv::cvtColor(pixel, lab, cv::COLOR_BGR2Lab);
        cv::cvtColor(lab, back, cv::COLOR_Lab2BGR);
        // The conversions the denoise itself makes, on its own kind of picture.
        cv::Mat bgra(8, 8, CV_8UC4, cv::Scalar(0, 0, 0, 255)), linearLab, linearBack;
        cv::cvtColor(bgra, linearLab, cv::COLOR_LBGR2Lab);
        cv::cvtColor(linearLab, linearBack, cv::COLOR_Lab2LBGR, 4);
        return true;
    }();
    (void)built;
}

// Each call of the library sets up tables of its own and shares its rows among the threads, so
// bands cost time: on a 1024 x 707 photo at strength 3 (0.9 s) two bands a pass took 40 % more
// than one call, while on runs of several seconds (strength 8 there, or 2048 pixels) three
// bands took within 3 % of one call. Runs shorter than about a second stay whole; they can
// still stop between their two passes.
int denoiseBands(cv::Size size, const DenoiseWindows& win) {
    constexpr double kLongRunWork = 1e9;  // pixels times search positions, about a second here
    const double work = double(size.area()) * win.searchWindowSize * win.searchWindowSize;
    return work < kLongRunWork ? 1 : kDenoiseLongRunBands;
}

namespace {


// Non-local means over one plane in bands of rows, each read with enough rows around it for
// every window its pixels use, so the bytes are those of one run over the whole plane. The
// progress moves from `from` to `to`; between bands the run may stop (false).
bool denoisePlaneInBands(cv::Mat& plane, float h, const DenoiseWindows& win, int bands, double from, double to,
                         const DenoiseProgress& progress, const DenoiseStop& stop) {
    const int margin = win.searchWindowSize / 2 + win.templateWindowSize / 2 + 1;
    bands = std::clamp(bands, 1, std::max(1, plane.rows));
    cv::Mat out(plane.size(), plane.type());
    for (int b = 0; b < bands; ++b) {
        if (stop && stop()) return false;
        const int y0 = plane.rows * b / bands;
        const int y1 = plane.rows * (b + 1) / bands;
        const int above = std::max(0, y0 - margin);
        const int below = std::min(plane.rows, y1 + margin);
        cv::Mat part;
        cv::fastNlMeansDenoising(plane.rowRange(above, below), part, h, win.templateWindowSize, win.searchWindowSize);
        part.rowRange(y0 - above, y1 - above).copyTo(out.rowRange(y0, y1));
        if (progress) progress(from + (to - from) * double(b + 1) / bands);
    }
    out.copyTo(plane);
    return true;
}

}  // namespace

cv::Mat denoiseImgAtScale(const cv::Mat& image, double n, double scale, const DenoiseProgress& progress,
                          const DenoiseStop& stop, int bands) {
    CV_Assert(image.type() == CV_8UC4);
    prepareDenoise();
    const DenoiseWindows win = scale == 1.0 ? denoiseWindows(n) : denoiseWindowsAtScale(n, scale);
    const float h = static_cast<float>(win.h);
    // fastNlMeansDenoisingColored's own steps, one call each, so the lightness pass can report
    // itself done before the colour pass starts: the picture goes to Lab, its lightness and its
    // two colour planes are denoised separately, and the result comes back to B, G, R, A.
    cv::Mat lab;
    cv::cvtColor(image, lab, cv::COLOR_LBGR2Lab);
    cv::Mat l(image.size(), CV_8UC1);
    cv::Mat ab(image.size(), CV_8UC2);
    cv::Mat planes[] = {l, ab};
    const int split[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&lab, 1, planes, 2, split, 3);
    if (progress) progress(0.0);
    if (bands <= 0) bands = denoiseBands(image.size(), win);
    if (!denoisePlaneInBands(l, h, win, bands, 0.0, kDenoiseLightnessShare, progress, stop) ||
        !denoisePlaneInBands(ab, h, win, bands, kDenoiseLightnessShare, 1.0, progress, stop)) {
        logLine("denoise stopped between bands");
        return {};
    }
    cv::mixChannels(planes, 2, &lab, 1, split, 3);
    cv::Mat dst;
    cv::cvtColor(lab, dst, cv::COLOR_Lab2LBGR, image.channels());
    logLine("done");
    return dst;
}

}  // namespace pm
