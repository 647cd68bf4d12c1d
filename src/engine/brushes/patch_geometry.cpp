/*
 * Turns and mirrors the clone stamp's patch and places its view on screen. rotatePatch always
 * starts from the unrotated patch. mirrorPatch turns the patch about the mask's centre, flips the
 * mask, the turned copy and the unrotated copy together, and computes how far the patch must
 * shift. patchDisplayScale and centredPatchOrigin convert between image pixels and view points.
 */
#include "engine/brushes/patch_geometry.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "engine/painting/stroke.h"

namespace pm {
namespace {

bool finite(cv::Point2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

cv::Mat rotatePatch(const cv::Mat& unrotated, cv::Point2f centre, double angleDegrees, cv::Size outSize) {
    // Unturned, the warp would only copy (the identity samples every pixel exactly).
    if (!finite(centre) || !std::isfinite(angleDegrees) || angleDegrees == 0.0) {
        // A non-finite centre or angle, or a zero angle, skips the warp. The same size returns a
        // clone; otherwise the top-left overlap is copied into a zero, transparent matrix of
        // outSize, which crops or pads on the right and bottom.
        if (outSize == unrotated.size()) return unrotated.clone();
        cv::Mat out = cv::Mat::zeros(outSize, unrotated.type());
        const cv::Rect common = cv::Rect(0, 0, outSize.width, outSize.height) & cv::Rect(0, 0, unrotated.cols, unrotated.rows);
        unrotated(common).copyTo(out(common));
        return out;
    }
    const cv::Mat m = cv::getRotationMatrix2D(centre, angleDegrees, 1.0);
    cv::Mat out;
    cv::warpAffine(unrotated, out, m, outSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    return out;
}

MirroredPatch mirrorPatch(const cv::Mat& mask, const cv::Mat& unrotated, cv::Size outSize, double angleDegrees,
                          MirrorAxis axis) {
    // Flip code 1 mirrors about the vertical axis (left-right), and 0 mirrors about the horizontal
    // axis (up-down).
    const int code = axis == MirrorAxis::LeftRight ? 1 : 0;
    const cv::Point2f before = getCenterOfDraw(mask);
    MirroredPatch r;
    cv::flip(mask, r.mask, code);
    cv::flip(rotatePatch(unrotated, before, angleDegrees, outSize), r.shown, code);
    cv::flip(unrotated, r.unrotated, code);
    // The mirrored mask's centroid is the mirror image of the centroid; no second pass needed.
    const cv::Point2f after = axis == MirrorAxis::LeftRight ? cv::Point2f(float(mask.cols - 1) - before.x, before.y)
                                                            : cv::Point2f(before.x, float(mask.rows - 1) - before.y);
    // Example: a 100-column mask whose centre has x 30 mirrors left-right to x 69, so shift = (30
    // - 69, 0) = (-39, 0).
    if (finite(before) && finite(after)) {
        if (axis == MirrorAxis::LeftRight) {
            r.shift = {before.x - after.x, 0.0f};
        } else {
            r.shift = {0.0f, before.y - after.y};
        }
    }
    return r;
}

float patchDisplayScale(cv::Size2d fitSize, cv::Size imageSize) {
    if (imageSize.width <= 0 || imageSize.height <= 0) return 0.0f;
    // Example: a 4000 x 3000 image drawn 800 points wide gives 0.2; a square image uses the
    // height.
    if (imageSize.width > imageSize.height) return float(fitSize.width / imageSize.width);
    return float(fitSize.height / imageSize.height);
}

std::optional<cv::Point2f> centredPatchOrigin(cv::Point2f centroid, cv::Size imageSize, float scale) {
    if (!finite(centroid)) return std::nullopt;
    const double s = scale;
    // Example: a 4000 x 3000 image, centroid (1000, 1000) and scale 0.2 give (200, 100).
    return cv::Point2f(float((imageSize.width * 0.5 - centroid.x) * s), float((imageSize.height * 0.5 - centroid.y) * s));
}

}  // namespace pm
