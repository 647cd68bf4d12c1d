#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "engine/inpaint/fill_priorities.h"

namespace pm {
namespace {

Contour run(cv::Point from, cv::Point step, int n) {
    Contour c;
    for (int k = 0; k < n; ++k) c.push_back(from + step * k);
    return c;
}

TEST(ContourNormal, SpecialShapes) {
    const int R = 8;
    EXPECT_EQ(contourNormal({{5, 5}}, {5, 5}, R), cv::Vec2f(1, 0));
    // Fewer than 2R+1 points: the normal comes from the next point.
    const Contour shortRun = run({3, 3}, {1, 1}, 5);
    const cv::Vec2f diag = contourNormal(shortRun, {4, 4}, R);
    EXPECT_FLOAT_EQ(diag[0], static_cast<float>(1 / std::sqrt(2.0)));
    EXPECT_FLOAT_EQ(diag[1], static_cast<float>(-1 / std::sqrt(2.0)));
    // The last point's next point wraps to the first.
    EXPECT_EQ(contourNormal(run({0, 0}, {1, 0}, 3), {2, 0}, R), cv::Vec2f(0, 1));
    // A vertical run of 2R+1 points or more is not solved.
    EXPECT_EQ(contourNormal(run({7, 0}, {0, 1}, 2 * R + 1), {7, R}, R), cv::Vec2f(1, 0));
    const cv::Vec2f flat = contourNormal(run({0, 4}, {1, 0}, 30), {15, 4}, R);
    EXPECT_NEAR(flat[0], 0.0f, 1e-6f);
    EXPECT_NEAR(flat[1], 1.0f, 1e-6f);
    // A 45-degree line: slope 1 gives (-1, 1)/sqrt(2).
    const cv::Vec2f slope = contourNormal(run({0, 0}, {1, 1}, 20), {10, 10}, R);
    EXPECT_NEAR(slope[0], -0.70710678f, 1e-5f);
    EXPECT_NEAR(slope[1], 0.70710678f, 1e-5f);
}

TEST(FillPriorities, EveryPointIsScoredWhateverTheRangeSplit) {
    const int R = 4;
    cv::Mat G(30, 40, CV_32F);
    cv::RNG(3).fill(G, cv::RNG::UNIFORM, 0.0, 1.0);
    const cv::Mat F(30, 40, CV_32F, cv::Scalar(1.0f));
    for (const int n : {1, 15, 16, 17, 40}) {
        Contour c;
        for (int k = 0; k < n; ++k) c.emplace_back(k % 40, 2 + (k / 40));
        cv::Mat P(30, 40, CV_32F, cv::Scalar(-0.1f));
        computeFillPriorities({c}, G, F, P, R);
        int scored = 0;
        for (const cv::Point& p : c) scored += P.at<float>(p) >= 0.0f;
        EXPECT_EQ(scored, n) << n << " points";
        EXPECT_EQ(cv::countNonZero(P >= 0.0f), n) << "only contour points are written";
    }
}

TEST(FillPriorities, FlatOrUnknownSurroundingsScoreZero) {
    const int R = 4;
    // Left half flat known grey, right half unknown with an edge behind it.
    cv::Mat G(30, 40, CV_32F, cv::Scalar(0.5f));
    G(cv::Rect(30, 0, 10, 30)).setTo(1.0f);
    cv::Mat F(30, 40, CV_32F, cv::Scalar(1.0f));
    F(cv::Rect(20, 0, 20, 30)).setTo(0.0f);
    cv::Mat P(30, 40, CV_32F, cv::Scalar(-0.1f));
    const Contour front = {{20, 10}, {20, 11}, {39, 12}};
    computeFillPriorities({front}, G, F, P, R);
    EXPECT_EQ(P.at<float>(10, 20), 0.0f);  // flat known area: no structure
    EXPECT_EQ(P.at<float>(11, 20), 0.0f);
    EXPECT_EQ(P.at<float>(12, 39), 0.0f);  // no known pixel in its window
}

// Priorities worked out by hand. The step edge is a ramp from column 10 to 14 (0, .25, .5,
// .75, 1) in the known part and 0 in the unknown part, so the Scharr x-derivative (16 times the
// difference across two columns) is 4, 8, 8, 8 at columns 10 to 13; eroded, the strongest
// known edge near the front is 8 at column 13, while at the front itself the photo drops to 0.
// The plane ramp 0.01x + 0.03y has the derivatives 0.32 and 0.96 everywhere inside.
TEST(FillPriorities, HandWorkedPriorities) {
    const int R = 2;
    const auto stepEdge = [](int x, int, bool known) {
        return known ? std::clamp((x - 10) / 4.0f, 0.0f, 1.0f) : 0.0f;
    };
    const auto plane = [](int x, int y, bool) { return 0.01f * x + 0.03f * y; };
    // A closed square, 10..18 on each side, starting at its top-left corner and running clockwise.
    Contour square;
    for (int x = 10; x <= 18; ++x) square.emplace_back(x, 10);
    for (int y = 11; y <= 18; ++y) square.emplace_back(18, y);
    for (int x = 17; x >= 10; --x) square.emplace_back(x, 18);
    for (int y = 17; y >= 11; --y) square.emplace_back(10, y);
    struct Case {
        const char* name;
        std::function<float(int, int, bool)> grey;
        cv::Rect unknownA, unknownB;
        Contour contour;
        cv::Point p;
        float expected;
    } cases[] = {
        // Window rows 8-12, columns 13-17: 10 of 25 known, the strongest edge at (13, 8) with
        // gradient (8, 0), the vertical front's normal (1, 0): 0.4 x |0 x 0 - 8 x 1|. Taking the
        // gradient at p (-16, 0) would give 6.4, swapping the normal's components 0.
        {"step edge beside a vertical front", stepEdge, {15, 0, 15, 20}, {}, run({15, 2}, {0, 1}, 16), {15, 10},
         3.2f},
        // At the bottom edge the window is shifted up to rows 15-19; row 19 is unknown too, so
        // 8 of 25 are known (a window clipped to rows 17-19 would have 4 of 15).
        {"window shifted at the bottom edge", stepEdge, {15, 0, 15, 20}, {0, 19, 30, 1}, run({15, 10}, {0, 1}, 10),
         {15, 19}, 0.32f * 8},
        // Slope 2: normal (-2, 1) / sqrt 5, d = 0.96 / sqrt 5 + 0.64 / sqrt 5 (swapped: 2.24 / sqrt 5).
        {"known normal on a slope", plane, {}, {}, run({5, 3}, {1, 2}, 9), {9, 11}, 1.6f / std::sqrt(5.0f)},
        // Index 0: the fit takes (10, 12), (10, 11) from the contour's end and (10, 10), (11, 10),
        // (12, 10): slope -0.5625, normal (0.5625, 1) / 1.1473475; clamped indices would see a
        // horizontal run and give 0.96.
        {"first point of a closed contour", plane, {}, {}, square, {10, 10},
         static_cast<float>((0.96 - 0.32 * 0.5625) / std::sqrt(1.31640625))},
    };
    for (const Case& c : cases) {
        cv::Mat F(20, 30, CV_32F, cv::Scalar(1.0f));
        if (!c.unknownA.empty()) F(c.unknownA).setTo(0.0f);
        if (!c.unknownB.empty()) F(c.unknownB).setTo(0.0f);
        cv::Mat G(20, 30, CV_32F);
        for (int y = 0; y < G.rows; ++y)
            for (int x = 0; x < G.cols; ++x) G.at<float>(y, x) = c.grey(x, y, F.at<float>(y, x) != 0.0f);
        cv::Mat P(20, 30, CV_32F, cv::Scalar(-0.1f));
        computeFillPriorities({c.contour}, G, F, P, R);
        EXPECT_NEAR(P.at<float>(c.p), c.expected, 1e-4f) << c.name;
    }
}

// A one-pixel-wide unknown line makes its contour run along the line and back, so every pixel
// but the ends is visited twice, in ranges far apart. Each pixel must get the value of its first
// visit, and be written once: two threads writing it at the same time is a data race (which the
// thread sanitizer reports) even when the values agree.
TEST(FillPriorities, APointVisitedTwiceIsScoredOnceFromItsFirstVisit) {
    const int R = 2;
    cv::Mat Z(20, 60, CV_8UC1, cv::Scalar(0));
    Z(cv::Rect(5, 10, 50, 1)).setTo(255);
    std::vector<Contour> contours;
    cv::findContours(Z, contours, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
    ASSERT_EQ(contours.size(), 1u);
    const Contour& c = contours[0];
    ASSERT_GE(c.size(), 32u);  // 16 ranges of at least two points
    const size_t repeats = c.size() - static_cast<size_t>(cv::countNonZero(Z));
    ASSERT_GT(repeats, c.size() / 3);

    cv::Mat G(20, 60, CV_32F);
    cv::RNG(5).fill(G, cv::RNG::UNIFORM, 0.0, 1.0);
    cv::Mat F;
    cv::Mat(Z == 0).convertTo(F, CV_32F, 1.0 / 255);
    cv::Mat P(20, 60, CV_32F, cv::Scalar(-0.1f));
    for (int run = 0; run < 20; ++run) computeFillPriorities(contours, G, F, P, R);

    FillPriorityPass pass(R);
    pass.prepare(G, F);
    for (const cv::Point& p : c) {
        const cv::Vec2f n = contourNormal(c, p, R);  // at the first visit
        const cv::Rect w(p.x - R, p.y - R, 2 * R + 1, 2 * R + 1);
        cv::Point q;
        cv::minMaxLoc(pass.strongest()(w), nullptr, nullptr, nullptr, &q);
        q += w.tl();
        const double conf = cv::sum(F(w))[0] / w.area();
        const float d = pass.gy().at<float>(q) * n[1] - pass.gx().at<float>(q) * n[0];
        EXPECT_EQ(P.at<float>(p), std::abs(static_cast<float>(conf * d))) << p;
    }
}

// The pass keeps its gradient maps up to date from the changed windows only; after a series of
// local changes they must equal maps built from scratch, and so must the priorities.
TEST(FillPriorities, IncrementalMapsEqualAFreshPass) {
    const int R = 4;
    cv::Mat G(45, 60, CV_32F), F(45, 60, CV_32F, cv::Scalar(1.0f));
    cv::RNG rng(11);
    rng.fill(G, cv::RNG::UNIFORM, 0.0, 1.0);
    F(cv::Rect(15, 10, 30, 25)).setTo(0.0f);
    FillPriorityPass kept(R);
    kept.prepare(G, F);
    const std::vector<cv::Point> centres = {{0, 0}, {59, 44}, {30, 22}, {2, 40}, {57, 3}, {20, 12}};
    for (const cv::Point& t : centres) {
        const cv::Rect blend = cv::Rect(t.x - 2 * R, t.y - 2 * R, 4 * R + 1, 4 * R + 1) &
                               cv::Rect(0, 0, 60, 45);
        cv::Mat part = G(blend);
        rng.fill(part, cv::RNG::UNIFORM, 0.0, 1.0);
        const cv::Rect target = cv::Rect(t.x - R, t.y - R, 2 * R + 1, 2 * R + 1) &
                                cv::Rect(0, 0, 60, 45);
        F(target).setTo(0.25f);
        kept.update(G, F, blend, target);

        FillPriorityPass fresh(R);
        fresh.prepare(G, F);
        EXPECT_EQ(cv::norm(kept.gx(), fresh.gx(), cv::NORM_INF), 0.0) << t;
        EXPECT_EQ(cv::norm(kept.gy(), fresh.gy(), cv::NORM_INF), 0.0) << t;
        EXPECT_EQ(cv::norm(kept.strongest(), fresh.strongest(), cv::NORM_INF), 0.0) << t;
    }
}

}  // namespace
}  // namespace pm
