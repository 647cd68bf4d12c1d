#include "engine/restore/damage_detect.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

// Defects up to about six pixels wide are found; wider marks are taken as the photo's content.
constexpr int kRankWindow = 13;
// Window over which the photo's own texture is measured; large next to a defect, so a scratch
// barely raises its own threshold.
constexpr int kTextureWindow = 21;
// A defect must stand out this much (grey levels) even on a perfectly flat area, so film grain
// and JPEG ringing are never marked...
constexpr float kMinContrast = 14.0f;
// ... this many times the typical residual of the texture around it ...
constexpr float kTextureFactor = 3.0f;
// ... and this fraction of the edge strength of the repaired picture around it, so the photo's
// own thin lines next to strong edges (window frames, wires against a facade) are left alone.
constexpr float kEdgeFactor = 1.6f;
// A scratch holds straight runs at least this long in some direction; a fainter one, standing out
// by only kFaintFactor of the threshold, must hold twice as long runs.
constexpr int kLineLength = 15;
constexpr float kFaintFactor = 0.6f;
constexpr int kLineAngles = 12;
// Dust: specks this large at most (pixels, at a megapixel), standing out this much more.
constexpr int kMaxSpeckArea = 160;
constexpr float kSpeckFactor = 2.0f;
// Photos larger than this (long side, pixels) are examined at this size.
constexpr int kDetectionLongSide = 768;

// A one-pixel line through the centre of a square element. The size is odd, so the line is
// symmetric about the anchor and always passes through image pixels, even at a corner.
cv::Mat lineElement(double angle, int length) {
    length |= 1;
    const int half = length / 2;
    cv::Mat element(length, length, CV_8UC1, cv::Scalar(0));
    const cv::Point2d d(std::cos(angle), std::sin(angle));
    cv::line(element, cv::Point(cvRound(half - d.x * half), cvRound(half - d.y * half)),
             cv::Point(cvRound(half + d.x * half), cvRound(half + d.y * half)), cv::Scalar(1), 1, cv::LINE_8);
    return element;
}

// Candidates that contain a straight run of `length` pixels in some direction.
cv::Mat lineShaped(const cv::Mat& candidates, int length) {
    cv::Mat lines(candidates.size(), CV_8UC1, cv::Scalar(0));
    for (int i = 0; i < kLineAngles; ++i) {
        cv::Mat opened;
        cv::morphologyEx(candidates, opened, cv::MORPH_OPEN, lineElement(CV_PI * i / kLineAngles, length), cv::Point(-1, -1), 1,
                        cv::BORDER_REPLICATE);
        lines |= opened;
    }
    return lines;
}

// Small compact components that stand out clearly: dust and spots.
cv::Mat speckShaped(const cv::Mat& candidates, const cv::Mat& strength, int maxArea) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(candidates, labels, stats, centroids, 8, CV_32S);
    std::vector<float> peak(std::size_t(count), 0.0f);
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        const float* s = strength.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x)
            peak[std::size_t(l[x])] = std::max(peak[std::size_t(l[x])], s[x]);
    }
    std::vector<uchar> keep(std::size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const int area = stats.at<int>(i, cv::CC_STAT_AREA);
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        keep[std::size_t(i)] = area >= 2 && area <= maxArea && std::max(w, h) <= 3 * std::min(w, h) + 2 &&
                               peak[std::size_t(i)] >= kSpeckFactor;
    }
    cv::Mat kept(candidates.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < labels.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* out = kept.ptr<uchar>(y);
        for (int x = 0; x < labels.cols; ++x)
            out[x] = keep[std::size_t(l[x])] ? 255 : 0;
    }
    return kept;
}

// The damage of a grey picture at the size the detector is tuned for.
cv::Mat damageOfGray(const cv::Mat& gray) {

    // How far each pixel stands out of its neighbourhood: the difference to the median of a
    // window. The median keeps straight edges and smooth shading but removes anything thinner
    // than half its window, which is what scratches, cracks and dust are.
    cv::Mat repaired, residual;
    cv::medianBlur(gray, repaired, kRankWindow);
    cv::absdiff(gray, repaired, residual);

    cv::Mat texture, textureF, residualF;
    cv::medianBlur(residual, texture, kTextureWindow);
    texture.convertTo(textureF, CV_32F);
    residual.convertTo(residualF, CV_32F);

    cv::Mat gx, gy, edges;
    cv::Sobel(repaired, gx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(repaired, gy, CV_32F, 0, 1, 3, 0.25);
    cv::magnitude(gx, gy, edges);
    cv::GaussianBlur(edges, edges, cv::Size(), 2.0);

    cv::Mat threshold;
    cv::max(cv::Mat(textureF * kTextureFactor), cv::Mat(edges * kEdgeFactor), threshold);
    cv::max(threshold, kMinContrast, threshold);
    const cv::Mat candidates = residualF > threshold;
    cv::Mat strength;
    cv::divide(residualF, threshold, strength);

    const cv::Mat faint = residualF > threshold * kFaintFactor;
    const cv::Mat lines = lineShaped(candidates, kLineLength) | lineShaped(faint, 2 * kLineLength);
    cv::Mat rest = candidates & ~lines;
    const double scale = double(gray.total()) / 1e6;
    const cv::Mat specks = speckShaped(rest, strength, std::max(6, int(kMaxSpeckArea * scale)));
    return lines | specks;
}

}  // namespace

cv::Mat detectPhotoDamage(const cv::Mat& bgr, const std::string& cascadePath) {
    requireBgr8(bgr, "detectPhotoDamage");
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    if (gray.cols < kRankWindow || gray.rows < kRankWindow)
        return cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(0));

    // Scratches and dust widen with the scan's resolution while the windows above are fixed, so a
    // large photo is examined at a reduced size and its mask enlarged again.
    cv::Mat mask;
    const double scale = double(kDetectionLongSide) / std::max(gray.cols, gray.rows);
    if (scale < 1.0) {
        cv::Mat small, found;
        cv::resize(gray, small, cv::Size(), scale, scale, cv::INTER_AREA);
        if (small.cols < kRankWindow || small.rows < kRankWindow)
            return cv::Mat(bgr.size(), CV_8UC1, cv::Scalar(0));
        cv::resize(damageOfGray(small), found, gray.size(), 0, 0, cv::INTER_LINEAR);
        mask = found >= 128;
    } else {
        mask = damageOfGray(gray);
    }
    // The Telea fill that follows needs the defect's soft rim as well.
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));

    keepFacesOut(mask, bgr, cascadePath);
    return mask;
}

}  // namespace pm
