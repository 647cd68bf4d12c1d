#include "engine/restore/damage_detect.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

// Defects up to this wide (in pixels) are found; wider marks are the photo's own content.
constexpr int kWideRankWindow = 9;
constexpr int kNarrowRankWindow = 5;
// Window over which the photo's own texture is measured; large next to a defect, so a scratch
// barely raises its own threshold.
constexpr int kTextureWindow = 21;
// A defect must stand out this much (grey levels) even on a perfectly flat area, so film grain
// and JPEG ringing are never marked.
constexpr float kMinContrast = 14.0f;
// ... and this many times the typical residual of the texture around it.
constexpr float kTextureFactor = 3.0f;

// How far each pixel stands out of its neighbourhood: the difference to the median of a window.
// A median keeps straight edges and smooth shading of the photo but removes anything thinner than
// half its window, which is what scratches, cracks and dust are.
cv::Mat rankResidual(const cv::Mat& gray) {
    cv::Mat residual(gray.size(), CV_8UC1, cv::Scalar(0));
    for (int window : {kNarrowRankWindow, kWideRankWindow}) {
        cv::Mat median, diff;
        cv::medianBlur(gray, median, window);
        cv::absdiff(gray, median, diff);
        cv::max(residual, diff, residual);
    }
    return residual;
}

// Connected components of the candidates that look like damage: long thin strokes (scratches,
// cracks, hairs) or small specks (dust, spots). Large compact regions are texture of the photo.
cv::Mat keepDamageShapes(const cv::Mat& candidates) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(candidates, labels, stats, centroids, 8, CV_32S);
    const double pixels = double(candidates.total());
    const int maxSpeckArea = std::max(12, int(pixels * 4e-5));
    std::vector<uchar> keep(std::size_t(count), 0);
    std::vector<std::vector<cv::Point>> points(static_cast<std::size_t>(count));
    for (int y = 0; y < labels.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        for (int x = 0; x < labels.cols; ++x)
            if (row[x] > 0)
                points[std::size_t(row[x])].emplace_back(x, y);
    }
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (area <= maxSpeckArea) {
            keep[std::size_t(i)] = area >= 2 ? 1 : 0;
            continue;
        }
        const cv::RotatedRect box = cv::minAreaRect(points[std::size_t(i)]);
        const float length = std::max(box.size.width, box.size.height);
        const float width = std::max(1.0f, std::min(box.size.width, box.size.height));
        // A curved scratch fills little of its box; its mean thickness is area / length.
        const float thickness = float(area) / std::max(1.0f, length);
        const bool strokeLike = length >= 15.0f && (length / width >= 4.0f || thickness <= 3.5f);
        keep[std::size_t(i)] = strokeLike ? 1 : 0;
    }
    cv::Mat kept(candidates.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < labels.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        uchar* out = kept.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            out[x] = keep[std::size_t(row[x])] ? 255 : 0;
    }
    return kept;
}

}  // namespace

cv::Mat detectPhotoDamage(const cv::Mat& bgr, const std::string& cascadePath) {
    requireBgr8(bgr, "detectPhotoDamage");
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    if (gray.cols < kWideRankWindow || gray.rows < kWideRankWindow)
        return cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(0));

    const cv::Mat residual = rankResidual(gray);
    cv::Mat texture;
    cv::medianBlur(residual, texture, kTextureWindow);
    cv::Mat residualF, textureF;
    residual.convertTo(residualF, CV_32F);
    texture.convertTo(textureF, CV_32F);
    cv::Mat threshold = textureF * kTextureFactor;
    cv::max(threshold, kMinContrast, threshold);
    cv::Mat candidates = residualF > threshold;

    cv::Mat mask = keepDamageShapes(candidates);
    // The Telea fill that follows needs the defect's soft rim as well.
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));

    if (!cascadePath.empty()) {
        for (const cv::Rect& face : findFrontalFaces(bgr, cascadePath)) {
            const cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
            cv::ellipse(mask, centre, cv::Size(face.width * 11 / 20, face.height * 13 / 20), 0, 0, 360,
                        cv::Scalar(0), cv::FILLED);
        }
    }
    return mask;
}

}  // namespace pm
