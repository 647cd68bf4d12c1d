/*
 * Implements the smoothing brush. applyGaussianBlur splits the image, and for each plane it
 * feathers the shared mask once more, blurs the plane and mixes the two through blendThroughMask.
 * That function weights the blurred copy against the original per pixel, with rows in parallel,
 * and the planes are then merged.
 */
#include "engine/brushes/smoothing.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace pm {

cv::Mat blendThroughMask(const cv::Mat& plane, const cv::Mat& blurred, const cv::Mat& mask) {
    CV_Assert(plane.type() == CV_8UC1 && blurred.type() == CV_8UC1 && mask.type() == CV_8UC1);
    CV_Assert(plane.size() == blurred.size() && plane.size() == mask.size());
    cv::Mat out(plane.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, plane.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* p = plane.ptr<uchar>(y);
            const uchar* b = blurred.ptr<uchar>(y);
            const uchar* m = mask.ptr<uchar>(y);
            uchar* o = out.ptr<uchar>(y);
            for (int x = 0; x < plane.cols; ++x) {
                // Example: mask 128 gives w = 0.502; blurred 200 and original 100 give 100.39 +
                // 49.80 = 150.2, stored as 150.
                const float w = float(m[x]) / 255.0f;
                // Truncation, not rounding: a blend of a value with itself may lose one step.
                o[x] = uchar(int(w * float(b[x]) + (1.0f - w) * float(p[x])));
            }
        }
    });
    return out;
}

cv::Mat applyGaussianBlur(cv::Mat& mask, const cv::Mat& image, int featherKernel, int blurKernel) {
    // This runs before the type checks, so an empty input never reaches the assertion.
    if (mask.empty() || image.empty()) return image.clone();
    CV_Assert(mask.type() == CV_8UC1 && mask.size() == image.size() && image.depth() == CV_8U);
    const int kg = std::max(featherKernel, 1);
    const int ks = std::max(blurKernel, 1);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    for (cv::Mat& plane : planes) {
        // Moving this feathering out of the loop would change the result for every plane after the
        // first.
        cv::GaussianBlur(mask, mask, cv::Size(kg, kg), 0, 0, cv::BORDER_REFLECT_101);
        cv::Mat blurred;
        cv::GaussianBlur(plane, blurred, cv::Size(ks, ks), 0, 0, cv::BORDER_REFLECT_101);
        plane = blendThroughMask(plane, blurred, mask);
    }
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

}  // namespace pm
