#pragma once
// Anti-aliased filling of round shapes by pixel coverage, shared by the stroke and the brush
// preview. OpenCV's own anti-aliased thick lines and circles come out about 1.4 pixels wider
// than asked (their soft rim lies outside the nominal edge), which would make every stroke
// fatter than its brush; here the rim straddles the edge, as a vector drawing surface does it.
#include <opencv2/core.hpp>

namespace pm {

// Blends value into the 1- or 4-channel 8-bit raster over the capsule of the given radius
// around the segment a-b (a disc when a == b), weighted by each pixel's approximate coverage.
// Coordinates put pixel edges on whole numbers: pixel (c, r) covers [c, c + 1) x [r, r + 1).
// The fourth channel (alpha) is left as it is; pixels outside the raster are skipped.
void fillCapsule(cv::Mat& raster, cv::Point2d a, cv::Point2d b, double radius, unsigned char value);

}  // namespace pm
