#include "engine/restore/face_restore.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

// The ellipse over a detected face box: the box runs from the brows to the chin, so the ellipse
// reaches a little beyond it to take in forehead, cheeks and jaw.
constexpr double kAxisX = 0.55;
constexpr double kAxisY = 0.65;
// Inside this fraction of the ellipse radius the restoration applies in full; beyond it, it fades.
constexpr double kFeatherStart = 0.7;
// Strength of the local-contrast lift and of the unsharp mask on lightness.
constexpr double kLocalContrast = 0.05;
constexpr double kSharpen = 0.3;

struct Ellipse {
    cv::Point2d centre;
    cv::Size2d axes;
};

Ellipse ellipseFor(const cv::Rect& face) {
    return {cv::Point2d(face.x + face.width * 0.5, face.y + face.height * 0.5),
            cv::Size2d(face.width * kAxisX, face.height * kAxisY)};
}

cv::Rect boundsOf(const Ellipse& e, int margin, cv::Size size) {
    const cv::Rect box(int(std::floor(e.centre.x - e.axes.width)) - margin,
                       int(std::floor(e.centre.y - e.axes.height)) - margin,
                       int(std::ceil(2 * e.axes.width)) + 2 * margin + 2,
                       int(std::ceil(2 * e.axes.height)) + 2 * margin + 2);
    return box & cv::Rect(cv::Point(0, 0), size);
}

// A robust estimate of the noise's standard deviation from the residual of a 3 x 3 median.
double estimateNoise(const cv::Mat& bgr) {
    cv::Mat gray, median, diff;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    cv::medianBlur(gray, median, 3);
    cv::absdiff(gray, median, diff);
    std::vector<uchar> values(diff.begin<uchar>(), diff.end<uchar>());
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return 1.4826 * values[values.size() / 2] * 1.6;
}

// Denoise, restore local contrast on lightness and sharpen one face region.
cv::Mat restoreRegion(const cv::Mat& region) {
    const double sigma = estimateNoise(region);
    const float h = float(std::clamp(sigma * 1.1, 3.0, 18.0));
    cv::Mat denoised;
    // Colour noise is removed more gently than lightness noise: skin tones smeared across the
    // lips and eyes cost more than the grain they remove.
    cv::fastNlMeansDenoisingColored(region, denoised, h, h * 0.6f, 5, 15);

    cv::Mat f, lab;
    denoised.convertTo(f, CV_32F, 1.0 / 255.0);
    cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    cv::Mat& l = planes[0];
    // Mild on purpose: the denoised face is soft, but sharpening finer than the detail that
    // survived brings the noise back. Both radii grow with the face.
    const double scale = std::max(region.cols, region.rows) / 200.0;
    cv::Mat base, fine;
    cv::GaussianBlur(l, base, cv::Size(), std::max(2.0, 6.0 * scale));
    l = l + kLocalContrast * (l - base);
    cv::GaussianBlur(l, fine, cv::Size(), std::max(1.5, 1.5 * scale));
    l = l + kSharpen * (l - fine);
    cv::min(cv::max(l, 0.0), 100.0, l);
    cv::merge(planes, lab);
    cv::cvtColor(lab, f, cv::COLOR_Lab2BGR);
    cv::Mat out;
    f.convertTo(out, CV_8U, 255.0);
    return out;
}

}  // namespace

cv::Mat faceRestoreWeights(cv::Size size, const std::vector<cv::Rect>& faces) {
    cv::Mat weights(size, CV_32FC1, cv::Scalar(0));
    for (const cv::Rect& face : faces) {
        // A degenerate box has no ellipse (and would divide by zero below).
        if (face.width < 2 || face.height < 2)
            continue;
        const Ellipse e = ellipseFor(face);
        const cv::Rect box = boundsOf(e, 0, size);
        for (int y = box.y; y < box.y + box.height; ++y) {
            float* row = weights.ptr<float>(y);
            for (int x = box.x; x < box.x + box.width; ++x) {
                const double dx = (x + 0.5 - e.centre.x) / e.axes.width;
                const double dy = (y + 0.5 - e.centre.y) / e.axes.height;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r >= 1.0)
                    continue;
                double w = 1.0;
                if (r > kFeatherStart) {
                    const double t = (r - kFeatherStart) / (1.0 - kFeatherStart);
                    w = 1.0 - t * t * (3.0 - 2.0 * t);
                }
                row[x] = std::max(row[x], float(w));
            }
        }
    }
    return weights;
}

cv::Mat restoreFacesIn(const cv::Mat& bgr, const std::vector<cv::Rect>& faces) {
    requireBgr8(bgr, "restoreFacesIn");
    cv::Mat out = bgr.clone();
    if (faces.empty())
        return out;
    const cv::Mat weights = faceRestoreWeights(bgr.size(), faces);
    for (const cv::Rect& face : faces) {
        if (face.width < 2 || face.height < 2)
            continue;
        const Ellipse e = ellipseFor(face);
        const cv::Rect inner = boundsOf(e, 0, bgr.size());
        // Filters need context beyond the ellipse; the margin keeps their borders out of it.
        const cv::Rect outer = boundsOf(e, std::max(8, face.width / 8), bgr.size());
        if (inner.area() == 0)
            continue;
        const cv::Mat restored = restoreRegion(bgr(outer));
        for (int y = inner.y; y < inner.y + inner.height; ++y) {
            const float* w = weights.ptr<float>(y);
            const cv::Vec3b* src = bgr.ptr<cv::Vec3b>(y);
            const cv::Vec3b* fix = restored.ptr<cv::Vec3b>(y - outer.y);
            cv::Vec3b* dst = out.ptr<cv::Vec3b>(y);
            for (int x = inner.x; x < inner.x + inner.width; ++x) {
                if (w[x] <= 0.0f)
                    continue;
                const cv::Vec3b& r = fix[x - outer.x];
                for (int k = 0; k < 3; ++k)
                    dst[x][k] = cv::saturate_cast<uchar>(w[x] * r[k] + (1.0f - w[x]) * src[x][k]);
            }
        }
    }
    return out;
}

cv::Mat restorePhotoFaces(const cv::Mat& bgr, const std::string& cascadePath) {
    requireBgr8(bgr, "restorePhotoFaces");
    return restoreFacesIn(bgr, findFrontalFaces(bgr, cascadePath));
}

}  // namespace pm
