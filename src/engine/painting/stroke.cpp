#include "engine/painting/stroke.h"

#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/painting/coverage.h"

namespace pm {

cv::Rect2d aspectFitRect(cv::Size2d imageSize, cv::Size2d boundsSize) {
    if (imageSize.width <= 0 || imageSize.height <= 0) return {};
    double w, h;
    // Compare the aspect ratios by cross-multiplying so the side that fits exactly keeps the
    // bounds' own value, not a rounded product.
    if (imageSize.width * boundsSize.height >= boundsSize.width * imageSize.height) {
        w = boundsSize.width;
        h = boundsSize.width * imageSize.height / imageSize.width;
    } else {
        h = boundsSize.height;
        w = boundsSize.height * imageSize.width / imageSize.height;
    }
    return {(boundsSize.width - w) * 0.5, (boundsSize.height - h) * 0.5, w, h};
}

StrokeMapping StrokeMapping::make(cv::Size2d imageSize, const cv::Rect2d& fit,
                                  cv::Size2d frameSize) {
    StrokeMapping m;
    m.mx = static_cast<float>((frameSize.width - fit.width) * 0.5);
    m.my = static_cast<float>((frameSize.height - fit.height) * 0.5);
    m.sx = static_cast<float>(imageSize.width / fit.width);
    m.sy = static_cast<float>(imageSize.height / fit.height);
    return m;
}

cv::Point2d StrokeMapping::mapToImage(cv::Point2d p) const {
    return {(p.x - static_cast<double>(mx)) * static_cast<double>(sx),
            (p.y - static_cast<double>(my)) * static_cast<double>(sy)};
}

bool insidePaintingArea(cv::Point2d q, const cv::Rect2d& frame) {
    return q.x > frame.x && q.x < frame.x + frame.width && q.y > frame.y &&
           q.y < frame.y + frame.height;
}

StrokeColour strokeColour(bool tool05Visible, int addsubIndex, bool tool03Visible,
                          bool tool04Visible, int tool05segmentIndex) {
    if (tool05Visible) return tool05segmentIndex == 1 ? StrokeColour::Black : StrokeColour::White;
    if (addsubIndex == 0 && !tool03Visible && !tool04Visible) return StrokeColour::Black;
    return StrokeColour::White;
}

void drawStrokeSegment(cv::Mat& raster, cv::Point2d strokePrev, cv::Point2d strokeCur,
                       int brushRadius, StrokeColour colour) {
    CV_Assert(raster.type() == CV_8UC4 || raster.type() == CV_8UC1);
    const cv::Point2d halfway = (strokePrev + strokeCur) * 0.5;
    // Round caps would turn a piece of zero length into a dot; a finger that did not move
    // leaves nothing behind.
    if (halfway == strokePrev) return;
    fillCapsule(raster, strokePrev, halfway, brushRadius, colour == StrokeColour::White ? 255 : 0);
}

cv::Mat strokeSegment(const cv::Mat& raster, cv::Point2d strokePrev, cv::Point2d strokeCur,
                      int brushRadius, StrokeColour colour) {
    cv::Mat out = raster.clone();
    drawStrokeSegment(out, strokePrev, strokeCur, brushRadius, colour);
    return out;
}

cv::Point2f getCenterOfDraw(const cv::Mat& mask) {
    const cv::Moments m = cv::moments(mask, true);
    return {static_cast<float>(m.m10 / m.m00), static_cast<float>(m.m01 / m.m00)};
}

int greySum(const Picture& picture) {
    const cv::Mat grey = cvMatGrayFromUIImage(picture);
    if (grey.empty()) return 0;
    // The sum of whole grey values is itself whole, so rounding here loses nothing.
    return cv::saturate_cast<int>(cv::sum(grey)[0]);
}

bool hasPaintedPixels(const cv::Mat& mask) {
    CV_Assert(mask.empty() || mask.type() == CV_8UC1);
    return !mask.empty() && cv::countNonZero(mask > kPaintedThreshold) > 0;
}

cv::Mat withoutResidue(const cv::Mat& mask) {
    CV_Assert(mask.empty() || mask.type() == CV_8UC1);
    if (mask.empty()) return {};
    // A rim pixel is at most one pixel (also diagonally) from a painted one.
    cv::Mat nearPainted;
    cv::dilate(mask > kPaintedThreshold, nearPainted, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
    cv::Mat out = cv::Mat::zeros(mask.size(), CV_8UC1);
    mask.copyTo(out, nearPainted);
    return out;
}

}  // namespace pm
