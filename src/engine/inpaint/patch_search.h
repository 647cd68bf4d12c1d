#pragma once
// Square windows around a point and the search for the source patch that best matches a
// partly known target patch.
#include <opencv2/core.hpp>

namespace pm {

// The square of side 2r+1 (r = R + extra) centred on p, as a view that shares M's pixels.
// Near an edge the square is shifted inward so that it keeps its full size; M must be at least
// 2r+1 in both directions. With extra > 0 every shift is logged.
cv::Mat patchWindow(const cv::Mat& M, cv::Point p, int R, int extra = 0);

// Exact search: the centre of the fully known patch of W (E non-zero there) whose masked sum of
// squared differences to the template T (mask TM3, 32-bit float, 3 channels) is lowest; the first
// one in row-major order among equals, (0, 0) when E has no valid centre.
cv::Point matchSourcePatch(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3,
                           const cv::Mat& E, int R);

// Fast search: the same choice, ranked by the score of the images reduced to 0.3 of their size
// and interpolated back to full resolution. debugMat is accepted and ignored.
cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& debugMat, int R);

// Turns the full-resolution score map of either search (H-2R by Wd-2R, entry (v, u) for the
// patch whose top-left corner is (u, v)) into the centre of the best valid patch; the map is
// normalised to [0, 1] in place. Shared by both searches.
cv::Point chooseSourceCentre(cv::Mat& score, const cv::Mat& E, int R);

}  // namespace pm
