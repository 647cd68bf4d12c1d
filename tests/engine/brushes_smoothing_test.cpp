// The smoothing blend: what it may change, and where it must not.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/brushes/smoothing.h"

namespace pm {
namespace {

// A textured working image (B, G, R random, A = 255).
cv::Mat texturedImage(int rows, int cols) {
    cv::Mat bgr(rows, cols, CV_8UC3);
    cv::RNG(7).fill(bgr, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// A painted stroke as the overlay gives it: white with anti-aliased grey edges.
cv::Mat strokeMask(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::line(mask, {12, 20}, {50, 26}, cv::Scalar(255), 9, cv::LINE_AA);
    return mask;
}

cv::Mat blurredTimes(cv::Mat mask, int k, int times) {
    for (int i = 0; i < times; ++i) cv::GaussianBlur(mask, mask, {k, k}, 0, 0, cv::BORDER_REFLECT_101);
    return mask;
}

cv::Mat channel(const cv::Mat& m, int c) {
    cv::Mat out;
    cv::extractChannel(m, out, c);
    return out;
}

TEST(Smoothing, IdentityKernelsChangeOnlyGreyMaskPixelsByAtMostOne) {
    const cv::Mat image = texturedImage(48, 64);
    const cv::Mat stroke = strokeMask(image.size());
    cv::Mat mask = stroke.clone();
    const cv::Mat out = applyGaussianBlur(mask, image, 1, 1);

    cv::Mat diff;
    cv::absdiff(out, image, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0);
    const cv::Mat grey = (stroke > 0) & (stroke < 255);
    ASSERT_GT(cv::countNonZero(grey), 0);
    cv::Mat changed;
    cv::reduce(diff.reshape(1, int(diff.total())), changed, 1, cv::REDUCE_MAX);
    changed = changed.reshape(1, image.rows) > 0;
    EXPECT_EQ(cv::countNonZero(changed & ~grey), 0);
    // ... and some of them do lose one step to the truncation.
    EXPECT_GT(cv::countNonZero(changed), 0);
    EXPECT_EQ(cv::countNonZero(mask != stroke), 0);  // a 1 x 1 feather leaves the mask as painted
}

// A wide blur under a feathered stroke: the rest of the photo is bit-identical, the alpha stays
// opaque (254 allowed only where the blend was partial), and a step edge is softened only where
// it was painted.
TEST(Smoothing, WideKernelSoftensUnderTheStrokeOnly) {
    cv::Mat image = texturedImage(80, 90);
    image.colRange(0, 45).setTo(cv::Scalar(20, 30, 40, 255));
    image.colRange(45, 90).setTo(cv::Scalar(220, 210, 200, 255));
    cv::Mat stroke = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::rectangle(stroke, cv::Rect(30, 30, 30, 20), cv::Scalar(255), cv::FILLED);
    const int kg = 5;
    cv::Mat mask = stroke.clone();
    const cv::Mat out = applyGaussianBlur(mask, image, kg, 21);

    const cv::Mat fourTimes = blurredTimes(stroke.clone(), kg, 4);
    EXPECT_EQ(cv::countNonZero(mask != fourTimes), 0);  // the caller's mask, feathered four times
    const cv::Mat untouched = fourTimes == 0;
    cv::Mat diff;
    cv::absdiff(out, image, diff);
    cv::Mat anyDiff;
    cv::reduce(diff.reshape(1, int(diff.total())), anyDiff, 1, cv::REDUCE_MAX);
    EXPECT_EQ(cv::countNonZero((anyDiff.reshape(1, image.rows) > 0) & untouched), 0);

    const cv::Mat alpha = channel(out, 3);
    EXPECT_EQ(cv::countNonZero((alpha != 255) & ((fourTimes == 0) | (fourTimes == 255))), 0);
    EXPECT_EQ(cv::countNonZero(alpha < 254), 0);

    // Across the edge in the middle of the stroke the step becomes a ramp; far above it the
    // step stays as sharp as it was.
    const cv::Mat blue = channel(out, 0);
    EXPECT_GT(blue.at<uchar>(40, 43), 40);
    EXPECT_LT(blue.at<uchar>(40, 47), 200);
    EXPECT_EQ(blue.at<uchar>(5, 44), 20);
    EXPECT_EQ(blue.at<uchar>(5, 45), 220);
}

// m * blurred + (1 - m) * original, m = mask / 255, in single precision and truncated toward
// zero: 1.506 and 1.510 store 1, not 2.
TEST(Smoothing, BlendIsTruncatedNotRounded) {
    struct Case {
        int original, blurred, mask, stored;
    } cases[] = {
        {0, 3, 128, 1},       // 128 / 255 * 3 = 1.506
        {7, 0, 200, 1},       // 55 / 255 * 7 = 1.510
        {100, 200, 64, 125},  // 50.20 + 74.90 = 125.10
        {9, 250, 0, 9},       // no mask: the original exactly
        {9, 250, 255, 250},   // full mask: the blurred value exactly
    };
    for (const Case& c : cases) {
        const cv::Mat plane(1, 1, CV_8UC1, cv::Scalar(c.original));
        const cv::Mat blurred(1, 1, CV_8UC1, cv::Scalar(c.blurred));
        const cv::Mat mask(1, 1, CV_8UC1, cv::Scalar(c.mask));
        EXPECT_EQ(blendThroughMask(plane, blurred, mask).at<uchar>(0, 0), c.stored)
            << c.original << " / " << c.blurred << " under " << c.mask;
    }
}

TEST(Smoothing, EmptyMaskGivesTheImageBack) {
    const cv::Mat image = texturedImage(10, 12);
    cv::Mat mask;
    EXPECT_EQ(cv::norm(applyGaussianBlur(mask, image, 5, 5), image, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace pm
