/*
 * Blends a value into an 8-bit raster over a round-capped segment, weighting each pixel by how far
 * its centre lies from the segment. The soft rim therefore straddles the nominal edge instead of
 * lying outside it.
 */
#include "engine/painting/coverage.h"

#include <algorithm>
#include <cmath>

namespace pm {

void fillCapsule(cv::Mat& raster, cv::Point2d a, cv::Point2d b, double radius,
                 unsigned char value) {
    CV_Assert(raster.depth() == CV_8U && (raster.channels() == 1 || raster.channels() == 4));
    // A zero, negative or NaN radius fails this test and paints nothing.
    if (!(radius > 0) || raster.empty()) return;
    // The rim of half a pixel on either side of the edge is where coverage goes from 1 to 0.
    const double reach = radius + 0.5;
    // The segment's extent on one axis, widened by reach and clamped to pixel indices; it answers
    // false when that widened extent lies wholly off the raster, e.g. radius 2 with both x at -5
    // ends at -2.5.
    auto span = [&](double lo, double hi, int size, int& first, int& last) {
        first = static_cast<int>(std::clamp(std::floor(lo - reach), 0.0, size - 1.0));
        last = static_cast<int>(std::clamp(std::ceil(hi + reach), 0.0, size - 1.0));
        return lo - reach < size && hi + reach > 0;
    };
    int x0, x1, y0, y1;
    if (!span(std::min(a.x, b.x), std::max(a.x, b.x), raster.cols, x0, x1)) return;
    if (!span(std::min(a.y, b.y), std::max(a.y, b.y), raster.rows, y0, y1)) return;

    const cv::Point2d ab = b - a;
    const double len2 = ab.dot(ab);
    const int channels = raster.channels();
    const int colourChannels = std::min(channels, 3);
    for (int y = y0; y <= y1; ++y) {
        uchar* row = raster.ptr<uchar>(y);
        for (int x = x0; x <= x1; ++x) {
            const cv::Point2d p(x + 0.5, y + 0.5);
            // t is the projection onto a-b clamped to the segment; a zero-length segment keeps t
            // at 0, so the nearest point is a and the shape is a disc.
            const double t = len2 > 0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
            const cv::Point2d nearest = a + ab * t;
            const double d = std::hypot(p.x - nearest.x, p.y - nearest.y);
            // Coverage falls linearly over one pixel centred on the edge: with radius 3, d = 2.5
            // gives 1, d = 3 gives 0.5, d = 3.5 gives 0.
            const double coverage = std::clamp(reach - d, 0.0, 1.0);
            if (coverage <= 0) continue;
            uchar* px = row + x * channels;
            for (int ch = 0; ch < colourChannels; ++ch) {
                // With px 0, value 255 and coverage 0.5 this gives 127.5, which saturate_cast
                // rounds to 128.
                px[ch] = cv::saturate_cast<uchar>(px[ch] + (value - px[ch]) * coverage);
            }
        }
    }
}

}  // namespace pm
