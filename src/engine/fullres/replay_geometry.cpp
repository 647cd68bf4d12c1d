/*
 * Maps between the working image the edits were made on and the photo's own pixels. ratioOf gives
 * the scale along each axis. footprintOf and maskFootprint turn working rectangles into photo
 * rectangles clipped to bounds. gridMaps builds remap coordinates at those photo pixels, which
 * sampleOver and maskOver use to bring working-size maps up to the photo's size, and writeColour
 * stores colour into a photo region while keeping its alpha. workingColourOf goes the other way
 * and brings the photo down or up to the working size.
 */
#include "engine/fullres/replay_geometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace pm::replay {

Ratio ratioOf(const cv::Mat& full, cv::Size working) {
    CV_Assert(working.width > 0 && working.height > 0);
    return {static_cast<double>(full.cols) / working.width, static_cast<double>(full.rows) / working.height};
}

// Rounds to the nearest integer, raises it to at least 1, then bumps even values up: 3.6 gives 4
// and then 5, and 0.2 gives 1.
int oddSide(double v) {
    const int n = std::max(1, static_cast<int>(std::lround(v)));
    return n % 2 == 0 ? n + 1 : n;
}

cv::Rect boundsOf(const cv::Mat& m) { return {0, 0, m.cols, m.rows}; }

cv::Rect unite(const cv::Rect& a, const cv::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a | b;
}

cv::Rect grow(const cv::Rect& r, int by, const cv::Rect& bounds) {
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by) & bounds;
}

cv::Rect footprintOf(const cv::Rect2d& t, Ratio k, const cv::Rect& bounds) {
    // Pixel X is inside when its centre (X + 0.5) / k is at or past t.x, so ceil picks the first
    // such X: with k 2 and t.x 3, x0 = ceil(5.5) = 6. The end is exclusive by the same rule, and
    // max(0, ...) keeps the size non-negative.
    const int x0 = static_cast<int>(std::ceil(t.x * k.x - 0.5));
    const int y0 = static_cast<int>(std::ceil(t.y * k.y - 0.5));
    const int x1 = static_cast<int>(std::ceil((t.x + t.width) * k.x - 0.5));
    const int y1 = static_cast<int>(std::ceil((t.y + t.height) * k.y - 0.5));
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)) & bounds;
}

void gridMaps(const cv::Rect2d& area, cv::Size grid, const cv::Rect& roi, Ratio k, cv::Mat& mx, cv::Mat& my) {
    const double sx = grid.width / area.width;
    const double sy = grid.height / area.height;
    mx.create(roi.size(), CV_32F);
    my.create(roi.size(), CV_32F);
    std::vector<float> xs(static_cast<size_t>(roi.width));
    for (int c = 0; c < roi.width; ++c)
        xs[static_cast<size_t>(c)] = static_cast<float>(((roi.x + c + 0.5) / k.x - area.x) * sx - 0.5);
    for (int r = 0; r < roi.height; ++r) {
        const float y = static_cast<float>(((roi.y + r + 0.5) / k.y - area.y) * sy - 0.5);
        std::copy(xs.begin(), xs.end(), mx.ptr<float>(r));
        std::fill(my.ptr<float>(r), my.ptr<float>(r) + roi.width, y);
    }
}

cv::Mat sampleOver(const cv::Mat& map, const cv::Rect& roi, Ratio k) {
    cv::Mat mx, my, out;
    gridMaps(cv::Rect2d(0, 0, map.cols, map.rows), map.size(), roi, k, mx, my);
    // Edge coordinates such as -0.25 fall outside the map, and replicating the border makes them
    // read the nearest edge sample.
    cv::remap(map, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

cv::Rect maskFootprint(const cv::Mat& mask, Ratio k, const cv::Rect& bounds) {
    const cv::Mat marked = mask != 0;
    const cv::Rect box = cv::boundingRect(marked);
    if (box.empty()) return {};
    // One working pixel more on each side holds everything bilinear sampling lets through.
    return footprintOf(cv::Rect2d(box.x - 1, box.y - 1, box.width + 2, box.height + 2), k, bounds);
}

cv::Mat maskOver(const cv::Mat& mask, const cv::Rect& roi, Ratio k) {
    const cv::Mat binary = mask != 0;
    return sampleOver(binary, roi, k) != 0;
}

void writeColour(cv::Mat& full, const cv::Rect& roi, const cv::Mat& colour, const cv::Mat& mask) {
    CV_Assert(colour.depth() == CV_8U && colour.size() == roi.size() && colour.channels() >= 3);
    cv::Mat target = full(roi);
    // The clone carries the photo's alpha, because mixChannels overwrites only channels 0 to 2 of
    // it.
    cv::Mat merged = target.clone();
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&colour, 1, &merged, 1, pairs, 3);
    if (mask.empty()) {
        merged.copyTo(target);
    } else {
        merged.copyTo(target, mask);
    }
}

cv::Mat workingColourOf(const cv::Mat& full, cv::Size working) {
    cv::Mat bgr = full;
    if (full.channels() == 4) cv::cvtColor(full, bgr, cv::COLOR_BGRA2BGR);
    if (bgr.size() == working) return bgr;
    // Shrinking along either axis selects area averaging for both axes.
    const bool shrinking = working.width < bgr.cols || working.height < bgr.rows;
    cv::Mat out;
    cv::resize(bgr, out, working, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

}  // namespace pm::replay
