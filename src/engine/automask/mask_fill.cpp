/*
 * Prepares a one-channel mask and fills it by Navier-Stokes inpainting, with each plane as its own
 * parallel task. fillMaskFor normalises the mask, fillPlanes runs fillPlane over the planes with
 * parallel_for_, and fillMask wraps a split and a merge around that.
 */
#include "engine/automask/mask_fill.h"

#include <atomic>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace pm {

cv::Mat fillMaskFor(const cv::Mat& mask, cv::Size imageSize) {
    cv::Mat grey;
    if (mask.channels() == 3) {
        cv::cvtColor(mask, grey, cv::COLOR_BGR2GRAY);
    } else if (mask.channels() == 4) {
        cv::cvtColor(mask, grey, cv::COLOR_BGRA2GRAY);
    } else {
        grey = mask.clone();
    }
    // A deeper mask is converted to 8 bits before the resize; convertTo saturates, so a 16-bit
    // value above 255 becomes 255.
    if (grey.depth() != CV_8U) grey.convertTo(grey, CV_8U);
    // A mask drawn before the picture was enlarged still covers the same places once scaled.
    if (grey.size() != imageSize) cv::resize(grey, grey, imageSize, 0, 0, cv::INTER_LINEAR);
    return grey;
}

cv::Mat fillPlane(const cv::Mat& plane, const cv::Mat& mask1, double radius) {
    cv::Mat in;
    plane.convertTo(in, CV_8U);
    cv::Mat out;
    cv::inpaint(in, mask1, out, radius, cv::INPAINT_NS);
    return out;
}

void fillPlanes(std::vector<cv::Mat>& planes, const cv::Mat& mask1, double radius, const PlanesProgress& progress) {
    const int total = int(planes.size());
    // The counter is atomic so that planes finishing together report distinct counts, such as 1
    // and 2 of 4, though the calls may arrive out of order.
    std::atomic<int> done{0};
    // Each task reads the shared mask and writes only its own plane.
    cv::parallel_for_(cv::Range(0, total), [&](const cv::Range& r) {
        // Passing the plane count as nstripes asks for one plane per stripe, so a range usually
        // holds a single plane.
        for (int i = r.start; i < r.end; ++i) {
            planes[size_t(i)] = fillPlane(planes[size_t(i)], mask1, radius);
            if (progress) progress(++done, total);
        }
    }, double(total));
}

cv::Mat fillMask(const cv::Mat& image, const cv::Mat& mask1, double radius) {
    std::vector<cv::Mat> planes;
    cv::split(image, planes);
    fillPlanes(planes, mask1, radius);
    cv::Mat merged;
    cv::merge(planes, merged);
    return merged;
}

}  // namespace pm
