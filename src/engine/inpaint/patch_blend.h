#pragma once
// Putting pixels back: the soft blend of a source region into the target region of a fill
// step, and the plain paste of a filled crop into the whole picture.
#include <opencv2/core.hpp>

namespace pm {

// Blends the source region S (32-bit float, 3 channels, side 4R+1) into the 4R+1 window of the
// padded image Q (the working image with a 3R replicated border) centred on (x, y), weighted by
// the unknown window U (8-bit, side 2R+1, 255 = unknown). Q is changed in place; the result is
// the view of Q without its 3R border.
cv::Mat getGradualPatch(const cv::Mat& S, const cv::Mat& U, cv::Mat& Q, int x, int y, int R,
                        int inpaintBaseSize);

// The blend weight of getGradualPatch for an unknown window U: side 4R+1, values in [0, 1].
cv::Mat gradualWeight(const cv::Mat& U, int R, int inpaintBaseSize);

// C (8-bit, 3 channels) with A copied at (x0, y0); pixels of A outside C are dropped. The mask
// argument does not take part. C itself is not changed.
cv::Mat getGradualPart(const cv::Mat& A, const cv::Mat& mask, const cv::Mat& C, int x0, int y0);

}  // namespace pm
