#include <cstring>

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"
#include "engine/inpaint/patch_search.h"
#include "engine/search_reference.h"

namespace pm {
namespace {

cv::Rect windowRect(const cv::Mat& view) {
    cv::Size whole;
    cv::Point ofs;
    view.locateROI(whole, ofs);
    return {ofs, view.size()};
}

struct WindowCase {
    cv::Point p;
    int extra;
    cv::Rect expected;
    std::vector<std::string> logs;
};

TEST(PatchWindow, ShiftsInwardAtEachEdgeAndLogsOnlyWithExtra) {
    // 40 columns by 30 rows, R = 4.
    const cv::Mat m(30, 40, CV_8UC1, cv::Scalar(0));
    const std::vector<WindowCase> cases = {
        {{20, 15}, 0, {16, 11, 9, 9}, {}},
        {{1, 15}, 0, {0, 11, 9, 9}, {}},
        {{39, 2}, 0, {31, 0, 9, 9}, {}},
        {{20, 15}, 2, {14, 9, 13, 13}, {}},
        {{20, 29}, 2, {14, 17, 13, 13}, {"bigger range.x > height"}},
        {{0, 15}, 2, {0, 9, 13, 13}, {"bigger range.y < 0"}},
        {{20, 0}, 2, {14, 0, 13, 13}, {"bigger range.x < 0"}},
        {{39, 15}, 2, {27, 9, 13, 13}, {"bigger range.y > width"}},
        // A corner shifts twice, logged in the order of the checks.
        {{0, 29}, 2, {0, 17, 13, 13}, {"bigger range.x > height", "bigger range.y < 0"}},
        {{39, 0}, 2, {27, 0, 13, 13}, {"bigger range.x < 0", "bigger range.y > width"}},
    };
    for (const WindowCase& c : cases) {
        LogCapture log;
        const cv::Mat w = patchWindow(m, c.p, 4, c.extra);
        EXPECT_EQ(windowRect(w), c.expected) << c.p << " extra " << c.extra;
        EXPECT_EQ(log.lines(), c.logs) << c.p << " extra " << c.extra;
    }
}

TEST(PatchWindow, SharesPixelsWithItsMatrix) {
    cv::Mat m(30, 40, CV_32F, cv::Scalar(0));
    patchWindow(m, {0, 0}, 2).setTo(1.0f);
    EXPECT_EQ(cv::countNonZero(m), 25);
    EXPECT_EQ(m.at<float>(4, 4), 1.0f);
}

// A 40x30 float picture of noise with a copy of one patch placed elsewhere.
struct SearchFixture {
    static constexpr int R = 2;
    cv::Mat W = cv::Mat(30, 40, CV_32FC3);
    cv::Mat E = cv::Mat(30, 40, CV_8UC1, cv::Scalar(255));
    SearchFixture() {
        cv::RNG rng(7);
        rng.fill(W, cv::RNG::UNIFORM, 0.0, 1.0);
    }
    cv::Mat fullMask() const { return cv::Mat(2 * R + 1, 2 * R + 1, CV_32FC3, cv::Scalar::all(1)); }
};

TEST(PatchSearch, ExactSearchFindsTheCopyAndPrefersTheFirstOfEquals) {
    SearchFixture f;
    const cv::Rect src(30, 20, 5, 5);
    const cv::Mat T = f.W(src).clone();
    // The target itself is excluded, as the driver's eroded mask does for unknown pixels.
    f.E(src).setTo(0);
    // Two exact copies: the one with the smaller row wins, then the smaller column.
    T.copyTo(f.W(cv::Rect(20, 10, 5, 5)));
    T.copyTo(f.W(cv::Rect(8, 10, 5, 5)));
    T.copyTo(f.W(cv::Rect(3, 18, 5, 5)));
    EXPECT_EQ(matchSourcePatch(f.W, T, f.fullMask(), f.E, f.R), cv::Point(10, 12));
}

TEST(PatchSearch, EqualScoresGoToTheFirstValidCentreInRowMajorOrder) {
    const int R = 2;
    cv::Mat score(26, 36, CV_32F, cv::Scalar(0.5f));
    // Map entry (v, u) scores the centre (u + R, v + R).
    score.at<float>(8, 30) = 0.1f;
    score.at<float>(9, 3) = 0.1f;
    score.at<float>(8, 12) = 0.1f;
    score.at<float>(2, 2) = 0.0f;  // best, but not a valid centre
    cv::Mat E(30, 40, CV_8UC1, cv::Scalar(255));
    E.at<uchar>(4, 4) = 0;
    EXPECT_EQ(chooseSourceCentre(score, E, R), cv::Point(14, 10));
}

TEST(PatchSearch, BothSearchesFallBackToOriginWithoutValidCentre) {
    SearchFixture f;
    f.E.setTo(0);
    const cv::Mat T = f.W(cv::Rect(10, 10, 5, 5)).clone();
    EXPECT_EQ(matchSourcePatch(f.W, T, f.fullMask(), f.E, f.R), cv::Point(0, 0));
    EXPECT_EQ(fastMatchAlgorithmWithColorMat(f.W, T, f.fullMask(), f.E, cv::Mat(), f.R),
              cv::Point(0, 0));
}

TEST(PatchSearch, TemplateWithoutKnownPixelTakesFirstValidCentre) {
    SearchFixture f;
    f.E.setTo(0);
    f.E(cv::Rect(12, 7, 20, 10)).setTo(255);
    const cv::Mat T = f.W(cv::Rect(10, 10, 5, 5)).clone();
    const cv::Mat none(5, 5, CV_32FC3, cv::Scalar::all(0));
    EXPECT_EQ(matchSourcePatch(f.W, T, none, f.E, f.R), cv::Point(12, 7));
    EXPECT_EQ(fastMatchAlgorithmWithColorMat(f.W, T, none, f.E, cv::Mat(), f.R),
              cv::Point(12, 7));
}

TEST(PatchSearch, FastSearchReturnsValidCentreAndLogsIt) {
    SearchFixture f;
    // Only the right half holds valid centres; the copy lies in the left half.
    f.E(cv::Rect(0, 0, 20, 30)).setTo(0);
    const cv::Mat T = f.W(cv::Rect(5, 5, 5, 5)).clone();
    LogCapture log;
    const cv::Point s = fastMatchAlgorithmWithColorMat(f.W, T, f.fullMask(), f.E, cv::Mat(), f.R);
    EXPECT_GE(s.x, 20);
    EXPECT_LE(s.x, 40 - 1 - f.R);
    EXPECT_GE(s.y, f.R);
    EXPECT_LE(s.y, 30 - 1 - f.R);
    char expected[64];
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Starting matching at i=0 with resizeVal 0.300000");
    EXPECT_EQ(lines[1], "result 40x30 col 40x30");
    std::snprintf(expected, sizeof expected, "At 0 max is x: %d y: %d", s.x - 2, s.y - 2);
    EXPECT_EQ(lines[2], expected);
    std::snprintf(expected, sizeof expected, "At final 0 max is x: %d y: %d", s.x, s.y);
    EXPECT_EQ(lines[3], expected);
}

}  // namespace
}  // namespace pm

namespace pm {
namespace {

// Bitwise equality of two float maps: a single differing rounding could change which source
// the fill picks.
bool sameBits(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    for (int r = 0; r < a.rows; ++r) {
        if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
    }
    return true;
}

struct ExactSearchCase {
    cv::Size picture;
    int R;
};

// The search keeps spectra from call to call: its scores must stay those of a fresh search on
// the changed picture (bit for bit), and those of cv::matchTemplate up to float rounding.
TEST(ExactSourceSearch, ScoresStayRightWhileThePictureChanges) {
    // Sizes that give one tile, several tiles, and short last rows and columns of tiles (the
    // transforms of those take another OpenCV path).
    const std::vector<ExactSearchCase> cases = {
        {{40, 30}, 2}, {{300, 200}, 8}, {{520, 270}, 8}, {{257, 513}, 8}, {{700, 90}, 4},
    };
    cv::RNG rng(7);
    for (const ExactSearchCase& c : cases) {
        // The picture is a view into a bordered matrix, as the fill keeps it.
        const int b = 3 * c.R;
        cv::Mat padded(c.picture.height + 2 * b, c.picture.width + 2 * b, CV_32FC3);
        rng.fill(padded, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::Mat W = padded(cv::Rect(b, b, c.picture.width, c.picture.height));
        const int side = 2 * c.R + 1;
        ExactSourceSearch search(c.R);
        for (int step = 0; step < 6; ++step) {
            const cv::Rect window(rng.uniform(0, W.cols - side + 1), rng.uniform(0, W.rows - side + 1),
                                  side, side);
            const cv::Mat T = W(window);
            cv::Mat known(side, side, CV_8UC1);
            rng.fill(known, cv::RNG::UNIFORM, 0, 2);
            cv::Mat known32, TM3;
            known.convertTo(known32, CV_32F);
            cv::merge(std::vector<cv::Mat>{known32, known32, known32}, TM3);
            if (step % 3 == 2) {
                // A mask that differs between channels takes the general path.
                cv::Mat other(side, side, CV_32F);
                rng.fill(other, cv::RNG::UNIFORM, 0.0, 1.0);
                cv::merge(std::vector<cv::Mat>{known32, other, known32}, TM3);
            }

            cv::Mat expected, actual, fresh;
            cv::matchTemplate(W, T, expected, cv::TM_SQDIFF, TM3);
            search.score(W, T, TM3, actual);
            ExactSourceSearch(c.R).score(W, T, TM3, fresh);
            EXPECT_TRUE(sameBits(actual, fresh)) << c.picture << " R " << c.R << " step " << step;
            cv::Mat uncached;  // a search too large to keep its spectra
            ExactSourceSearch(c.R, 0).score(W, T, TM3, uncached);
            EXPECT_TRUE(sameBits(uncached, fresh)) << c.picture << " R " << c.R << " step " << step;
            double largest = 0;
            cv::minMaxLoc(cv::abs(expected), nullptr, &largest);
            EXPECT_LE(cv::norm(actual, expected, cv::NORM_INF), 1e-5 * largest + 1e-6)
                << c.picture << " R " << c.R << " step " << step;

            // A blend changes a square of side 4R+1, sometimes across the picture's edge.
            const cv::Rect changed(rng.uniform(-2 * c.R, W.cols), rng.uniform(-2 * c.R, W.rows),
                                   4 * c.R + 1, 4 * c.R + 1);
            const cv::Rect inside = changed & cv::Rect(0, 0, W.cols, W.rows);
            cv::Mat part = W(inside);
            rng.fill(part, cv::RNG::UNIFORM, 0.0, 1.0);
            search.invalidate(changed);
        }
    }
}

// Both searches choose the source cv::matchTemplate ranks first: the exact one at full size,
// the fast one on the pictures reduced to 0.3 with its scores interpolated back bilinearly.
// Pictures of a few sizes, templates from all over them with partly known masks, and masks of
// valid centres with holes.
TEST(PatchSearch, BothSearchesChooseAsMatchTemplateDoes) {
    const int R = 4;
    const int side = 2 * R + 1;
    cv::RNG rng(23);
    for (const cv::Size size : {cv::Size(60, 45), cv::Size(180, 130), cv::Size(333, 91)}) {
        cv::Mat W(size, CV_32FC3);
        rng.fill(W, cv::RNG::UNIFORM, 0.0, 1.0);
        cv::GaussianBlur(W, W, cv::Size(5, 5), 1.5);  // neighbouring sources alike, as in a photo
        ExactSourceSearch exact(R), reduced(R);
        for (int step = 0; step < 8; ++step) {
            const cv::Rect window(rng.uniform(0, W.cols - side + 1), rng.uniform(0, W.rows - side + 1), side, side);
            const cv::Mat T = W(window).clone();
            cv::Mat known(side, side, CV_8UC1);
            rng.fill(known, cv::RNG::UNIFORM, 0, 2);
            cv::Mat known32, TM3;
            known.convertTo(known32, CV_32F);
            cv::merge(std::vector<cv::Mat>{known32, known32, known32}, TM3);
            cv::Mat E(size, CV_8UC1, cv::Scalar(255));
            E(window).setTo(0);
            cv::circle(E, {rng.uniform(0, size.width), rng.uniform(0, size.height)}, size.height / 5, 0, -1);
            SCOPED_TRACE(::testing::Message() << size << " step " << step);
            EXPECT_EQ(matchSourcePatch(W, T, TM3, E, R), testing::referenceExactSearch(W, T, TM3, E, R));
            EXPECT_EQ(exact.find(W, T, TM3, E), testing::referenceExactSearch(W, T, TM3, E, R));
            EXPECT_EQ(fastMatchAlgorithmWithColorMat(W, T, TM3, E, cv::Mat(), R, reduced),
                      testing::referenceFastSearch(W, T, TM3, E, R));
        }
    }
}

// The fast search's one-pass choice against cv::resize followed by chooseSourceCentre, over
// maps like the reduced scores (smooth, a clear minimum), noisy ones, ones with flat stretches
// and exact ties, a constant one, and masks with few valid centres.
TEST(PatchSearch, OnePassChoiceFromTheReducedScoresEqualsResizingFirst) {
    const int R = 8;
    cv::RNG rng(31);
    for (const cv::Size full : {cv::Size(20, 15), cv::Size(157, 98), cv::Size(300, 301), cv::Size(45, 400)}) {
        const cv::Size reducedSize(std::max(1, cvRound((full.width + 2 * R) * 0.3) - 4),
                                   std::max(1, cvRound((full.height + 2 * R) * 0.3) - 4));
        for (int kind = 0; kind < 5; ++kind) {
            cv::Mat coarse(reducedSize, CV_32F);
            rng.fill(coarse, cv::RNG::UNIFORM, 0.0, 50.0);
            if (kind == 0) cv::GaussianBlur(coarse, coarse, cv::Size(5, 5), 2.0);
            if (kind == 2) coarse(cv::Rect(0, 0, coarse.cols, (coarse.rows + 1) / 2)).setTo(3.0f);
            if (kind == 3) coarse.setTo(7.5f);
            if (kind == 4) coarse = coarse * 1e-3f + 1e4f;  // large scores, tiny differences
            cv::Mat E(full.height + 2 * R, full.width + 2 * R, CV_8UC1, cv::Scalar(0));
            cv::Mat inner = E(cv::Rect(R, R, full.width, full.height));
            rng.fill(inner, cv::RNG::UNIFORM, 0, kind == 1 ? 40 : 2);
            inner = inner == 0;  // kind 1: few valid centres
            cv::Mat score;
            cv::resize(coarse, score, full, 0, 0, cv::INTER_LINEAR);
            EXPECT_EQ(chooseFromReducedScore(coarse, E, R, full), chooseSourceCentre(score, E, R))
                << full << " kind " << kind;
        }
    }
}

// A caller's mistake in the mask or the template is refused before anything is read.
TEST(PatchSearch, MismatchedInputsAreRefused) {
    SearchFixture f;
    const cv::Mat T = f.W(cv::Rect(10, 10, 5, 5)).clone();
    const cv::Mat TM3 = f.fullMask();
    struct Case {
        const char* name;
        cv::Mat T, TM3, E;
    } cases[] = {
        {"mask smaller than the picture", T, TM3, cv::Mat(20, 20, CV_8UC1, cv::Scalar(255))},
        {"mask of another type", T, TM3, cv::Mat(30, 40, CV_32F, cv::Scalar(1))},
        {"template of another radius", f.W(cv::Rect(0, 0, 7, 7)).clone(), cv::Mat(7, 7, CV_32FC3, cv::Scalar::all(1)),
         f.E},
        {"template mask of another size", T, cv::Mat(3, 3, CV_32FC3, cv::Scalar::all(1)), f.E},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(matchSourcePatch(f.W, c.T, c.TM3, c.E, f.R), cv::Exception) << c.name;
        EXPECT_THROW(fastMatchAlgorithmWithColorMat(f.W, c.T, c.TM3, c.E, cv::Mat(), f.R), cv::Exception) << c.name;
    }
    cv::Mat score(26, 36, CV_32F, cv::Scalar(0.5f));
    EXPECT_THROW(chooseSourceCentre(score, cv::Mat(20, 20, CV_8UC1, cv::Scalar(255)), 2), cv::Exception);
    EXPECT_THROW(chooseSourceCentre(score, cv::Mat(30, 40, CV_16U, cv::Scalar(1)), 2), cv::Exception);
}

}  // namespace
}  // namespace pm
