#include <gtest/gtest.h>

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
