/*
 * Builds and composites the clone stamp's patch. The mask is feathered and becomes the alpha of a
 * copy of the photo, and the patch's on-screen offset is converted to image pixels. The patch is
 * then blended into a copy of the image, with its rows handled in parallel.
 */
#include "engine/brushes/clone_patch.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace pm {

cv::Mat applyGaussianTool04(cv::Mat& mask, const cv::Mat& image, int featherKernel) {
    CV_Assert(image.type() == CV_8UC4 && mask.type() == CV_8UC1 && mask.size() == image.size());
    const int k = std::max(featherKernel, 1);
    cv::GaussianBlur(mask, mask, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    // Channel 3, the image's own alpha, is replaced by a copy of the feathered mask, so later
    // changes to the caller's mask do not reach the patch.
    planes[3] = mask.clone();
    cv::Mat patch;
    cv::merge(planes, patch);
    return patch;
}

void swapRedBlue(cv::Mat& bgra) {
    CV_Assert(bgra.type() == CV_8UC4);
    cv::cvtColor(bgra, bgra, cv::COLOR_BGRA2RGBA);
}

cv::Point patchOffsetInPixels(cv::Point2d frameOrigin, cv::Size2d fitSize, cv::Size imageSize) {
    if (!(fitSize.width > 0) || !(fitSize.height > 0)) return {0, 0};
    // Example: origin (50, 20) points on a photo shown 400 x 300 points with 4000 x 3000 pixels
    // gives (500, 200).
    return {int(frameOrigin.x / fitSize.width * imageSize.width),
            int(frameOrigin.y / fitSize.height * imageSize.height)};
}

cv::Mat compositePatch(const cv::Mat& image, const cv::Mat& patch, float opacity, cv::Point offset) {
    CV_Assert(image.type() == CV_8UC4 && patch.type() == CV_8UC4);
    cv::Mat out = image.clone();
    // An opacity outside 0..1 would push the blend past the byte range.
    opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
    // The patch pixels that land inside the image, in patch coordinates.
    const cv::Rect inPatch = cv::Rect(-offset.x, -offset.y, image.cols, image.rows) & cv::Rect(0, 0, patch.cols, patch.rows);
    // Example: offset (-10, 5), a 100 x 80 image and a 50 x 50 patch give (10, -5, 100, 80) & (0,
    // 0, 50, 50) = (10, 0, 40, 50), so patch rows 0..49 land on image rows 5..54. An empty
    // intersection returns the unchanged copy.
    if (inPatch.empty()) return out;
    cv::parallel_for_(cv::Range(inPatch.y, inPatch.y + inPatch.height), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* p = patch.ptr<uchar>(y);
            uchar* o = out.ptr<uchar>(y + offset.y);
            for (int x = inPatch.x; x < inPatch.x + inPatch.width; ++x) {
                const uchar* px = p + 4 * x;
                // Example: opacity 0.5 and alpha 255 give int(127.5) = 127, so a = 0.498; patch
                // 200 over image 100 gives 99.6 + 50.2 = 149.8, stored as 149.
                const int alpha = int(opacity * float(px[3]));
                if (alpha == 0) continue;  // a = 0 keeps the image's value exactly
                const double a = alpha / 255.0;
                uchar* ox = o + 4 * (x + offset.x);
                for (int c = 0; c < 3; ++c) ox[c] = uchar(int(a * px[c] + (1.0 - a) * ox[c]));
            }
        }
    });
    return out;
}

}  // namespace pm
