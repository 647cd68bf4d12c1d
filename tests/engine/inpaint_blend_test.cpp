/*
 * Tests the blending used by the fill. getGradualPatch writes a source window into a target padded
 * by 3R on each side, weighted by the unknown mask through gradualWeight, whose weight is 1 in the
 * middle and fades to 0 at the window's edge. getGradualPart pastes a patch into a copy of a
 * picture and drops what falls outside it.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/inpaint/patch_blend.h"

namespace pm {
namespace {

// Seeded uniform values in [0, 1) on three float channels, so every run sees the same pixels.
cv::Mat noise(int rows, int cols, int seed) {
    cv::Mat m(rows, cols, CV_32FC3);
    cv::RNG(static_cast<uint64_t>(seed)).fill(m, cv::RNG::UNIFORM, 0.0, 1.0);
    return m;
}

TEST(GradualPatch, KnownTargetIsWrittenBackUnchanged) {
    const int R = 8;
    cv::Mat Q = noise(60, 70, 1);
    const cv::Mat before = Q.clone();
    const cv::Mat S = noise(4 * R + 1, 4 * R + 1, 2);
    // An all-zero mask marks no pixel unknown, so nothing may be written into Q.
    const cv::Mat U(2 * R + 1, 2 * R + 1, CV_8UC1, cv::Scalar(0));
    const cv::Mat W = getGradualPatch(S, U, Q, 30, 30, R, 1024);
    EXPECT_EQ(cv::norm(Q, before, cv::NORM_INF), 0.0);
    // The result is the target without its 3R padding: with R = 8, 70 − 48 by 60 − 48, that is 22
    // by 12.
    EXPECT_EQ(W.size(), cv::Size(70 - 6 * R, 60 - 6 * R));
}

TEST(GradualPatch, UnknownTargetTakesTheSourceInsideAndFadesOut) {
    const int R = 8;
    const cv::Mat U(2 * R + 1, 2 * R + 1, CV_8UC1, cv::Scalar(255));
    const cv::Mat w = gradualWeight(U, R, 1024);
    ASSERT_EQ(w.size(), cv::Size(33, 33));
    // w is 1 on about the central 13x13 square and 0 on the outermost 2 pixels.
    EXPECT_EQ(cv::countNonZero(w(cv::Rect(11, 11, 11, 11)) != 1.0f), 0);
    // Nine pixels from the centre the fade has already begun.
    EXPECT_LT(w.at<float>(16, 16 + 9), 1.0f);
    const cv::Mat ring = cv::Mat::ones(33, 33, CV_8UC1);
    ring(cv::Rect(2, 2, 29, 29)).setTo(0);
    // The ring is the outermost two pixels of the 33 x 33 window.
    EXPECT_EQ(cv::countNonZero((w != 0.0f) & ring), 0);
    EXPECT_GT(w.at<float>(16, 2), 0.0f);

    cv::Mat Q = noise(60, 70, 1);
    const cv::Mat before = Q.clone();
    const cv::Mat S = noise(4 * R + 1, 4 * R + 1, 2);
    getGradualPatch(S, U, Q, 30, 25, R, 1024);
    // The 33 x 33 window is centred on (30, 25), so it starts at x = 30 − 16 = 14 and y = 25 − 16
    // = 9.
    const cv::Rect region(30 - 2 * R, 25 - 2 * R, 33, 33);
    EXPECT_EQ(cv::norm(Q(region)(cv::Rect(11, 11, 11, 11)), S(cv::Rect(11, 11, 11, 11)),
                       cv::NORM_INF), 0.0);
    cv::Mat beyond;
    cv::absdiff(Q, before, beyond);
    // Zeroing the window leaves only changes made outside it.
    beyond(region).setTo(0);
    EXPECT_EQ(cv::norm(beyond, cv::NORM_INF), 0.0);
}

TEST(GradualPatch, SmallRadiusBlursWithoutDilation) {
    const cv::Mat U(7, 7, CV_8UC1, cv::Scalar(255));
    const cv::Mat w = gradualWeight(U, 3, 1024);
    ASSERT_EQ(w.size(), cv::Size(13, 13));
    // One dilation would make the centre's 9x9 neighbourhood unknown and its weight 1; the
    // blur alone leaves part of the 9x9 kernel outside the 7x7 square.
    EXPECT_GT(w.at<float>(6, 6), 0.5f);
    EXPECT_LT(w.at<float>(6, 6), 1.0f);
}

TEST(GradualPart, CopiesThePatchAndDropsWhatFallsOutside) {
    const cv::Mat C(30, 40, CV_8UC3, cv::Scalar(1, 2, 3));
    const cv::Mat A(10, 6, CV_8UC3, cv::Scalar(9, 9, 9));
    const cv::Mat mask(10, 6, CV_8UC1, cv::Scalar(0));
    const cv::Mat inside = getGradualPart(A, mask, C, 5, 5);
    // With a zero mask the whole 10 x 6 patch is copied: 60 pixels × 3 channels.
    EXPECT_EQ(cv::countNonZero(inside.reshape(1) == 9), 10 * 6 * 3);
    EXPECT_EQ(C.at<cv::Vec3b>(5, 5), cv::Vec3b(1, 2, 3));  // C unchanged

    // One column and one row past the right and bottom edges are dropped.
    const cv::Mat edge = getGradualPart(A, mask, C, 35, 21);
    // Columns 35 to 39 and rows 21 to 29 stay inside the 40 x 30 picture: 5 × 9 × 3 values.
    EXPECT_EQ(cv::countNonZero(edge.reshape(1) == 9), 5 * 9 * 3);
    EXPECT_EQ(edge.at<cv::Vec3b>(29, 39), cv::Vec3b(9, 9, 9));

    // At x = 50 the patch lies wholly past the 40 columns, so the result equals C.
    const cv::Mat away = getGradualPart(A, mask, C, 50, 0);
    EXPECT_EQ(cv::norm(away, C, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace pm
