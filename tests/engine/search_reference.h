#pragma once
// The source searches written as plainly as possible with cv::matchTemplate: the score map
// padded by R and set to 1.1 (above every normalised score) wherever E is 0, and its first
// minimum in row-major order. The engine's searches compute the same choice with kept spectra
// and a single scan; tests hold them to these.
#include <opencv2/imgproc.hpp>

namespace pm::testing {

inline cv::Point referenceChoice(cv::Mat score, const cv::Mat& E, int R) {
    cv::normalize(score, score, 0, 1, cv::NORM_MINMAX);
    cv::Mat full(E.size(), CV_32F, cv::Scalar(1.1f));
    score.copyTo(full(cv::Rect(R, R, score.cols, score.rows)));
    full.setTo(1.1f, E == 0);
    cv::Point best;
    cv::minMaxLoc(full, nullptr, nullptr, &best, nullptr);
    return best;
}

inline cv::Point referenceExactSearch(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, const cv::Mat& E,
                                      int R) {
    cv::Mat score;
    cv::matchTemplate(W, T, score, cv::TM_SQDIFF, TM3);
    return referenceChoice(score, E, R);
}

// The fast search ranks by the pictures reduced to 0.3 of their size (nearest pixel) and its
// scores brought back to full size by bilinear interpolation.
inline cv::Point referenceFastSearch(const cv::Mat& W, const cv::Mat& T, const cv::Mat& TM3, const cv::Mat& E,
                                     int R) {
    const double s = 0.3f;
    cv::Mat w, t, m, coarse, score;
    cv::resize(W, w, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(T, t, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(TM3, m, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::matchTemplate(w, t, coarse, cv::TM_SQDIFF, m);
    cv::resize(coarse, score, cv::Size(W.cols - 2 * R, W.rows - 2 * R), 0, 0, cv::INTER_LINEAR);
    return referenceChoice(score, E, R);
}

}  // namespace pm::testing
