#include "engine/automask/edge_mask.h"

#include <climits>

#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"

namespace pm {
namespace {

const cv::Scalar kWhite(255, 255, 255);

}  // namespace

cv::Mat cannyEdges(const cv::Mat& image, const EdgeMaskSettings& settings) {
    const int t = settings.threshold;
    cv::Mat edges;
    if (settings.blurFirst) {
        cv::Mat blurred;
        cv::blur(image, blurred, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
        cv::Canny(blurred, edges, t, 3.0 * t, 3, false);
    } else {
        cv::Canny(image, edges, t, 3.0 * t, 3, false);
    }
    logLine("low thresh %d", t);
    return edges;
}

EdgeContours edgeContours(const cv::Mat& edges) {
    EdgeContours found;
    cv::findContours(edges, found.contours, found.hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_NONE, cv::Point(0, 0));
    return found;
}

void drawContoursOneByOne(cv::Mat& canvas, const EdgeContours& found, int thickness) {
    for (int i = 0; i < int(found.contours.size()); ++i) {
        cv::drawContours(canvas, found.contours, i, kWhite, thickness, cv::LINE_AA, found.hierarchy, 0, cv::Point(0, 0));
    }
}

void drawContoursAtOnce(cv::Mat& canvas, const std::vector<std::vector<cv::Point>>& contours, int thickness) {
    // Without a hierarchy, drawContours walks the list once and draws each contour as the
    // single-contour call would, in the same order, so the anti-aliased blends come out the
    // same. The per-contour call instead rebuilds a header for every contour of the list each
    // time, which is what makes it quadratic.
    if (contours.empty()) return;
    cv::drawContours(canvas, contours, -1, kWhite, thickness, cv::LINE_AA, cv::noArray(), INT_MAX, cv::Point(0, 0));
}

cv::Mat edgeMask(const cv::Mat& image, const EdgeMaskSettings& settings) {
    const cv::Mat edges = cannyEdges(image, settings);
    const EdgeContours found = edgeContours(edges);
    cv::Mat result = cv::Mat::zeros(edges.size(), CV_8UC3);
    logLine("image res %dx%d and width %d", image.cols, image.rows, settings.threshold);
    drawContoursAtOnce(result, found.contours, settings.lineThickness);
    return result;
}

}  // namespace pm
