// The clone patch and its composite: offsets, opacity, edges, and the patch geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "engine/brushes/clone_patch.h"
#include "engine/brushes/patch_geometry.h"
#include "engine/painting/brush_preview.h"
#include "engine/painting/stroke.h"

namespace pm {
namespace {

cv::Mat texturedImage(int rows, int cols, int seed = 3) {
    cv::Mat bgr(rows, cols, CV_8UC3);
    cv::RNG(uint64_t(seed)).fill(bgr, cv::RNG::UNIFORM, 0, 256);
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

cv::Mat discMask(cv::Size size, cv::Point centre, int radius) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(mask, centre, radius, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    return mask;
}

TEST(ClonePatch, FeatherKernelsAndThePatchLayout) {
    EXPECT_EQ(oddKernelSize(0.0f), 1);
    EXPECT_EQ(oddKernelSize(4.0f), 5);
    EXPECT_EQ(oddKernelSize(6.9f), 7);

    const cv::Mat image = texturedImage(30, 40);
    const cv::Mat painted = discMask(image.size(), {20, 15}, 8);
    cv::Mat mask = painted.clone();
    const cv::Mat patch = applyGaussianTool04(mask, image, 1);
    EXPECT_EQ(cv::countNonZero(mask != painted), 0);  // kernel 1: no feathering
    cv::Mat planes[4];
    cv::split(patch, planes);
    cv::Mat bgr[4];
    cv::split(image, bgr);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(cv::norm(planes[c], bgr[c], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(planes[3], painted, cv::NORM_INF), 0.0);

    cv::Mat feathered = painted.clone();
    applyGaussianTool04(feathered, image, 5);
    EXPECT_GT(cv::countNonZero((feathered > 0) & (feathered < 255)), cv::countNonZero((painted > 0) & (painted < 255)));
}

TEST(ClonePatch, OffsetInPixelsTruncatesTowardsZero) {
    const cv::Size image(1000, 500);
    EXPECT_EQ(patchOffsetInPixels({0, 0}, {500, 250}, image), cv::Point(0, 0));
    EXPECT_EQ(patchOffsetInPixels({10.9, 5.3}, {500, 250}, image), cv::Point(21, 10));
    EXPECT_EQ(patchOffsetInPixels({-0.4, -10.9}, {500, 250}, image), cv::Point(0, -21));
    EXPECT_EQ(patchOffsetInPixels({10, 10}, {0, 0}, image), cv::Point(0, 0));
}

// Every offset and opacity: pixels the patch does not reach (outside the image or under alpha
// 0) keep their value exactly, opaque patch pixels replace the target, the image's alpha is
// never touched, and everything else is the truncated blend.
TEST(ClonePatch, CompositeBlendsOnlyWhereThePatchLands) {
    const cv::Mat image = texturedImage(40, 60);
    cv::Mat mask = discMask(image.size(), {45, 20}, 10);
    cv::Mat patch = applyGaussianTool04(mask, image, 5);
    struct Case {
        cv::Point offset;
        float opacity;
    } cases[] = {
        {{0, 0}, 1.0f},    {{0, 0}, 0.0f},   {{-30, -4}, 1.0f},   {{12, 0}, 1.0f},  // over the right edge
        {{-50, -25}, 1.0f}, {{-20, 7}, 0.5f}, {{100, 100}, 1.0f},  // nothing overlaps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " opacity " << c.opacity);
        const cv::Mat out = compositePatch(image, patch, c.opacity, c.offset);
        int opaque = 0;
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const cv::Vec4b in = image.at<cv::Vec4b>(y, x);
                const cv::Vec4b got = out.at<cv::Vec4b>(y, x);
                ASSERT_EQ(got[3], in[3]);
                const cv::Point src(x - c.offset.x, y - c.offset.y);
                const bool inside = src.inside(cv::Rect(0, 0, patch.cols, patch.rows));
                const cv::Vec4b p = inside ? patch.at<cv::Vec4b>(src) : cv::Vec4b(0, 0, 0, 0);
                const int alpha = int(c.opacity * float(p[3]));
                for (int ch = 0; ch < 3; ++ch) {
                    if (alpha == 0) {
                        ASSERT_EQ(got[ch], in[ch]);
                    } else if (alpha == 255) {
                        ASSERT_EQ(got[ch], p[ch]);
                    } else {
                        const double a = alpha / 255.0;
                        ASSERT_EQ(got[ch], int(a * p[ch] + (1.0 - a) * in[ch]));
                    }
                }
                opaque += alpha == 255;
            }
        }
        if (c.opacity == 1.0f && c.offset.x > -40 && c.offset.x < 20) {
            EXPECT_GT(opaque, 0);
        }
    }
    // Left where it was, the patch changes no pixel by more than one.
    cv::Mat diff;
    cv::absdiff(compositePatch(image, patch, 1.0f, {0, 0}), image, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0);
}

TEST(PatchGeometry, TwoMirrorsOfOneKindRestorePatchAndPosition) {
    const cv::Mat image = texturedImage(50, 70);
    cv::Mat mask = discMask(image.size(), {18, 14}, 9);
    const cv::Mat patch = applyGaussianTool04(mask, image, 5);
    for (MirrorAxis axis : {MirrorAxis::LeftRight, MirrorAxis::UpDown}) {
        const MirroredPatch once = mirrorPatch(mask, patch, patch.size(), 0, axis);
        const MirroredPatch twice = mirrorPatch(once.mask, once.unrotated, patch.size(), 0, axis);
        EXPECT_EQ(cv::norm(twice.shown, patch, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(twice.unrotated, patch, cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(twice.mask, mask, cv::NORM_INF), 0.0);
        EXPECT_NEAR(once.shift.x + twice.shift.x, 0.0f, 1e-3);
        EXPECT_NEAR(once.shift.y + twice.shift.y, 0.0f, 1e-3);
        EXPECT_NE(once.shift, cv::Point2f(0, 0));
    }
}

TEST(PatchGeometry, MirrorAfterARotationShowsTheOppositeAngle) {
    const cv::Mat image = texturedImage(60, 60);
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    cv::rectangle(mask, cv::Rect(15, 25, 24, 8), cv::Scalar(255), cv::FILLED);
    const cv::Mat patch = applyGaussianTool04(mask, image, 3);
    const MirroredPatch m = mirrorPatch(mask, patch, patch.size(), 30, MirrorAxis::LeftRight);
    const cv::Mat expected = rotatePatch(m.unrotated, getCenterOfDraw(m.mask), -30, patch.size());
    cv::Mat diff;
    cv::absdiff(m.shown, expected, diff);
    // Bilinear sampling of a mirror image is the mirror image of the sampling, up to rounding.
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 2.0);
}

// A 10 x 4 bar whose centroid is (24.5, 31.5), off the picture's centre (30, 30), turned by +90
// degrees: counter-clockwise on screen about the centroid, so the pixel (x, y) lands at
// (y - 7, 56 - x), whole pixels, copied exactly.
TEST(PatchGeometry, QuarterTurnIsCounterClockwiseAboutTheMaskCentroid) {
    cv::Mat patch = cv::Mat::zeros(60, 60, CV_8UC4);
    const cv::Rect bar(20, 30, 10, 4);
    texturedImage(bar.height, bar.width, 9).copyTo(patch(bar));
    cv::Mat mask;
    cv::extractChannel(patch, mask, 3);
    ASSERT_EQ(getCenterOfDraw(mask), cv::Point2f(24.5f, 31.5f));

    const cv::Mat turned = rotatePatch(patch, getCenterOfDraw(mask), 90, patch.size());
    for (int y = bar.y; y < bar.y + bar.height; ++y)
        for (int x = bar.x; x < bar.x + bar.width; ++x)
            ASSERT_EQ(turned.at<cv::Vec4b>(56 - x, y - 7), patch.at<cv::Vec4b>(y, x)) << x << "," << y;
    // The bar now stands in columns 23 to 26, rows 27 to 36; nothing is left where it lay.
    EXPECT_EQ(turned.at<cv::Vec4b>(26, 24)[3], 0);
    EXPECT_EQ(turned.at<cv::Vec4b>(37, 24)[3], 0);
    EXPECT_EQ(turned.at<cv::Vec4b>(31, 20)[3], 0);
    EXPECT_EQ(turned.at<cv::Vec4b>(31, 29)[3], 0);
    EXPECT_EQ(cv::countNonZero(cv::Mat(turned.reshape(1, int(turned.total())).col(3))), bar.area());
}

TEST(PatchGeometry, QuarterTurnNearTheEdgeCutsWhatTurnsOutside) {
    cv::Mat patch = cv::Mat::zeros(40, 80, CV_8UC4);
    patch(cv::Rect(20, 2, 40, 4)).setTo(cv::Scalar(10, 20, 30, 255));  // a bar along the top edge
    cv::Mat mask;
    cv::extractChannel(patch, mask, 3);
    const cv::Mat turned = rotatePatch(patch, getCenterOfDraw(mask), 90, patch.size());
    ASSERT_EQ(turned.size(), patch.size());
    cv::Mat alpha;
    cv::extractChannel(turned, alpha, 3);
    const double before = cv::sum(mask)[0];
    const double after = cv::sum(alpha)[0];
    // Standing upright about its centre (row 3.5), the bar loses the half above row 0.
    EXPECT_GT(after, 0.35 * before);
    EXPECT_LT(after, 0.65 * before);
    EXPECT_EQ(cv::countNonZero(alpha.rowRange(25, 40)), 0);
}

TEST(PatchGeometry, CentroidsMirrorShiftAndCentre) {
    // A patch at column 100 of a 1000-column photo mirrors to about column 899.
    cv::Mat mask = cv::Mat::zeros(200, 1000, CV_8UC1);
    mask(cv::Rect(95, 50, 11, 11)).setTo(255);
    const cv::Mat patch = cv::Mat::zeros(mask.size(), CV_8UC4);
    const MirroredPatch m = mirrorPatch(mask, patch, patch.size(), 0, MirrorAxis::LeftRight);
    EXPECT_NEAR(getCenterOfDraw(m.mask).x, 899.0f, 0.01f);
    EXPECT_NEAR(m.shift.x, -799.0f, 0.01f);
    EXPECT_EQ(m.shift.y, 0.0f);

    // Display scale along the longer side; centring a patch that is already centred keeps it.
    EXPECT_FLOAT_EQ(patchDisplayScale({500, 100}, {1000, 200}), 0.5f);
    EXPECT_FLOAT_EQ(patchDisplayScale({60, 120}, {100, 200}), 0.6f);
    const auto centred = centredPatchOrigin({499.5f, 99.5f}, {1000, 200}, 0.5f);
    ASSERT_TRUE(centred);
    EXPECT_NEAR(centred->x, 0.25f, 1e-6);  // the pixel centre lies half a pixel off the middle
    EXPECT_EQ(*centredPatchOrigin({500.0f, 100.0f}, {1000, 200}, 0.5f), cv::Point2f(0, 0));
    EXPECT_EQ(*centredPatchOrigin({100.0f, 50.0f}, {1000, 200}, 0.5f), cv::Point2f(200, 25));

    // An empty mask has no centroid: nothing moves and nothing turns.
    const cv::Mat empty = cv::Mat::zeros(20, 30, CV_8UC1);
    EXPECT_FALSE(centredPatchOrigin(getCenterOfDraw(empty), {30, 20}, 1.0f));
    const cv::Mat small = cv::Mat(20, 30, CV_8UC4, cv::Scalar(1, 2, 3, 4));
    EXPECT_EQ(mirrorPatch(empty, small, small.size(), 0, MirrorAxis::UpDown).shift, cv::Point2f(0, 0));
    EXPECT_EQ(cv::norm(rotatePatch(small, getCenterOfDraw(empty), 45, small.size()), small, cv::NORM_INF), 0.0);
}

}  // namespace
}  // namespace pm
