#pragma once
// The edge drawing behind the automatic damage mask: Canny edges of the working image, traced
// as contours and drawn as white anti-aliased lines on black. Scratches, cracks and dust in an
// old photo show up as strong thin edges, so the drawing marks them.
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

struct EdgeMaskSettings {
    int threshold = 140;      // Canny low threshold t; the high threshold is 3t
    bool blurFirst = false;   // a 3 x 3 box blur before Canny softens single-pixel noise
    int lineThickness = 6;    // contour line thickness in pixels
};

// Canny edges (t, 3t, aperture 3, L1 gradient) of an 8-bit image of 1, 3 or 4 channels, after
// the optional 3 x 3 box blur. Logs "low thresh %d".
cv::Mat cannyEdges(const cv::Mat& image, const EdgeMaskSettings& settings);

// Contours of an edge image (RETR_CCOMP, CHAIN_APPROX_NONE) with their hierarchy.
struct EdgeContours {
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
};
EdgeContours edgeContours(const cv::Mat& edges);

// Draws every contour on its own (maxLevel 0), in the order they were found, white,
// LINE_AA, with the given thickness: one drawContours call per contour, as the editor has
// always drawn them. Its cost grows with the square of the contour count.
void drawContoursOneByOne(cv::Mat& canvas, const EdgeContours& found, int thickness);

// The same pixels as drawContoursOneByOne in a single pass over the contours.
void drawContoursAtOnce(cv::Mat& canvas, const std::vector<std::vector<cv::Point>>& contours, int thickness);

// The edge drawing of an image: a new 8-bit, 3-channel Mat of its size with white contour lines
// on black. Logs "low thresh %d" and "image res %dx%d and width %d" (columns, rows, t).
cv::Mat edgeMask(const cv::Mat& image, const EdgeMaskSettings& settings);

}  // namespace pm
