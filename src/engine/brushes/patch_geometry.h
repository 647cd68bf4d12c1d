#pragma once
// Turning and mirroring the clone stamp's patch while it is placed. Every rotation starts from
// the unrotated patch, so the angle is absolute; the mask's centroid is the centre of rotation
// and of the mirror's position correction. Pure functions of their inputs, safe on any thread.
#include <opencv2/core.hpp>
#include <optional>

namespace pm {

// `unrotated` (8-bit, 4 channels, straight alpha) turned by `angleDegrees` (counter-clockwise
// on screen) about `centre`, into a new matrix of `outSize`: bilinear, with transparent zero
// pixels where nothing turns in. Parts that turn outside `outSize` are cut off. A non-finite
// centre turns nothing and gives a copy of the unrotated patch.
cv::Mat rotatePatch(const cv::Mat& unrotated, cv::Point2f centre, double angleDegrees, cv::Size outSize);

enum class MirrorAxis { LeftRight, UpDown };

struct MirroredPatch {
    cv::Mat mask;       // the feathered mask, mirrored
    cv::Mat unrotated;  // the unrotated patch, mirrored
    cv::Mat shown;      // the patch as it was shown (turned by `angle`), mirrored
    // How far the patch must move, in image pixels, to stay where it was on screen: the
    // centroid before minus the centroid after, along the mirror's axis (0 across it). Zero
    // when either centroid is not finite, so an empty mask never moves the patch.
    cv::Point2f shift;
};

// Mirrors the patch as shown: it is first turned by `angleDegrees` about the mask's centroid,
// then the mask, the turned patch and the unrotated patch are each flipped. Because the
// unrotated patch is flipped unturned, the next rotation by the same angle shows the mirror
// image turned the other way.
MirroredPatch mirrorPatch(const cv::Mat& mask, const cv::Mat& unrotated, cv::Size outSize, double angleDegrees,
                          MirrorAxis axis);

// Points per image pixel of a patch view whose picture is drawn `fitSize` points large for an
// image of `imageSize` pixels: measured along the longer side of the image, as a float.
float patchDisplayScale(cv::Size2d fitSize, cv::Size imageSize);

// The patch view's origin that puts the centroid in the middle of the photo, in points:
// ((W / 2 - c.x) * s, (H / 2 - c.y) * s), each rounded to single precision. Nothing when the
// centroid is not finite.
std::optional<cv::Point2f> centredPatchOrigin(cv::Point2f centroid, cv::Size imageSize, float scale);

}  // namespace pm
