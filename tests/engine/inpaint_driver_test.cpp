#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"
#include "engine/inpaint/eraser.h"
#include "engine/inpaint/fill_priorities.h"
#include "engine/inpaint/patch_blend.h"
#include "engine/inpaint/patch_search.h"
#include "engine/search_reference.h"

namespace pm {
namespace {

EraserSettings exactSettings(int R) {
    EraserSettings s;
    s.patchRadius = R;
    s.speedMode = false;
    return s;
}

// A 40x30 picture with texture: stripes and a gradient, B, G, R, 255.
cv::Mat texturedPicture(int cols = 40, int rows = 30) {
    cv::Mat m(rows, cols, CV_8UC4);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            m.at<cv::Vec4b>(r, c) = cv::Vec4b(static_cast<uchar>((c * 37 + r * 11) % 256),
                                              static_cast<uchar>(((c / 3) % 2) * 200 + r),
                                              static_cast<uchar>(r * 8), 255);
        }
    }
    return m;
}

cv::Mat photoCrop(cv::Rect crop) {
    const cv::Mat bgr = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg");
    cv::Mat bgra;
    cv::cvtColor(bgr(crop), bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// The fill written as plainly as possible: every map rebuilt from scratch in every step, and
// the source searched with cv::matchTemplate.
// The driver keeps its maps, spectra and padded image up to date incrementally and must give
// exactly the same pixels.
cv::Mat referenceFill(const cv::Mat& I, const cv::Mat& M, const EraserSettings& settings) {
    const int R = settings.patchRadius;
    cv::Mat K, bgr, W, F, E, G;
    cv::bitwise_not(M, K);
    cv::cvtColor(I, bgr, cv::COLOR_BGRA2BGR);
    bgr.convertTo(W, CV_32FC3, 0.00392156862745098);
    K.convertTo(F, CV_32F, 0.00392156862745098);
    cv::Mat P(K.size(), CV_32F);
    cv::erode(K, E, cv::Mat(), cv::Point(-1, -1), R, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    cv::cvtColor(W, G, cv::COLOR_RGBA2GRAY);
    while (cv::countNonZero(K) != static_cast<int>(K.total())) {
        P.setTo(-0.1f);
        cv::Mat Z = K == 0;
        std::vector<Contour> contours;
        cv::findContours(Z, contours, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        computeFillPriorities(contours, G, F, P, R);
        cv::Point t;
        cv::minMaxLoc(P, nullptr, nullptr, nullptr, &t);
        const cv::Mat T = patchWindow(W, t, R);
        cv::Mat Ct = patchWindow(F, t, R);
        cv::Mat tm, tm1, TM3;
        tm = Ct != 0;
        tm.convertTo(tm1, CV_32F, 0.00392156862745098);
        cv::merge(std::vector<cv::Mat>{tm1, tm1, tm1}, TM3);
        const cv::Point s = settings.fastMatchEnabled ? testing::referenceFastSearch(W, T, TM3, E, R)
                                                      : testing::referenceExactSearch(W, T, TM3, E, R);
        cv::Mat Q;
        // W is a view into the previous step's Q; without BORDER_ISOLATED OpenCV would take
        // the border from the pixels around that view instead of replicating W's edge.
        cv::copyMakeBorder(W, Q, 3 * R, 3 * R, 3 * R, 3 * R,
                           cv::BORDER_REPLICATE | cv::BORDER_ISOLATED);
        const cv::Mat S = patchWindow(Q, s + cv::Point(3 * R, 3 * R), R, R).clone();
        const cv::Mat U = patchWindow(Z, t, R).clone();
        t.x = std::clamp(t.x, R, W.cols - 1 - R);
        t.y = std::clamp(t.y, R, W.rows - 1 - R);
        W = getGradualPatch(S, U, Q, t.x + 3 * R, t.y + 3 * R, R, settings.inpaintBaseSize);
        cv::cvtColor(W, G, cv::COLOR_RGB2GRAY);
        const double c = cv::sum(Ct)[0] / static_cast<double>(Ct.total());
        if (c == 0) break;  // the fixtures below never get here
        Ct.setTo(c);
        K = F != 0;
    }
    cv::Mat out;
    W.convertTo(out, CV_8UC3, 255);
    return out;
}

class SilentLog : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setLogSink([](const std::string&) {}); }
    void TearDown() override { setLogSink(previous_); }

private:
    LogSink previous_;
};

using InpaintNew = SilentLog;

TEST_F(InpaintNew, IncrementalUpkeepMatchesRebuildingEverythingEachStep) {
    struct Case {
        const char* name;
        cv::Mat image;
        int fast;
        int R;
    };
    const std::vector<Case> cases = {
        {"stripes exact", texturedPicture(), 0, 4},
        {"stripes fast", texturedPicture(), 1, 4},
        {"photo exact", photoCrop({200, 150, 90, 70}), 0, 8},
        {"photo fast", photoCrop({200, 150, 90, 70}), 1, 8},
        // Large enough for the reduced picture of the fast search to span several tiles.
        {"large photo fast", photoCrop({40, 60, 400, 300}), 1, 8},
    };
    for (const Case& c : cases) {
        cv::Mat mask(c.image.size(), CV_8UC1, cv::Scalar(0));
        // A blob in the middle, one touching the left edge and a ring: every contour kind and
        // blend windows reaching the crop's border.
        cv::circle(mask, {c.image.cols / 2, c.image.rows / 2}, c.image.rows / 6, 255, -1);
        cv::rectangle(mask, cv::Rect(0, 2, 4, 6), 255, -1);
        cv::circle(mask, {c.image.cols - 9, c.image.rows - 8}, 4, 255, 2);
        EraserSettings s = exactSettings(c.R);
        s.fastMatchEnabled = c.fast;
        const cv::Mat third = cv::Mat::zeros(mask.size(), CV_8UC1);
        const cv::Mat filled = inpaintNew(c.image, mask, third, s);
        const cv::Mat expected = referenceFill(c.image, mask, s);
        cv::Mat diff;
        cv::absdiff(filled, expected, diff);
        EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << c.name;
    }
}

// The fill scores again only the front near the last step's change and chooses the fast
// search's source from the reduced scores in one pass; the pixels must be those of the full
// passes over the front and the resized scores, on each test photo, with a stroke and a blob,
// both precisions.
TEST_F(InpaintNew, ScoringOnlyTheChangedFrontGivesTheSamePixels) {
    for (const char* name : {"fruits.jpg", "building.jpg", "baboon.jpg"}) {
        cv::Mat bgr = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/" + name);
        ASSERT_FALSE(bgr.empty()) << name;
        cv::resize(bgr, bgr, cv::Size(200, 160), 0, 0, cv::INTER_AREA);
        cv::Mat image;
        cv::cvtColor(bgr, image, cv::COLOR_BGR2BGRA);
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(0));
        cv::polylines(mask, std::vector<cv::Point>{{20, 30}, {90, 70}, {120, 140}}, false, cv::Scalar(255), 12);
        cv::circle(mask, {160, 40}, 18, cv::Scalar(255), cv::FILLED);
        cv::line(mask, {150, 100}, {190, 100}, cv::Scalar(255), 1);  // one pixel wide: points visited twice
        for (const int fast : {0, 1}) {
            EraserSettings s = exactSettings(8);
            s.fastMatchEnabled = fast;
            const cv::Mat near = inpaintNew(image, mask, cv::Mat(), s);
            s.fullPassesEachStep = true;
            const cv::Mat whole = inpaintNew(image, mask, cv::Mat(), s);
            EXPECT_EQ(cv::norm(near, whole, cv::NORM_INF), 0) << name << " fast " << fast;
        }
    }
}

TEST_F(InpaintNew, FillsOnlyWhatWasUnknownAndReportsEveryStep) {
    struct Case {
        const char* name;
        cv::Mat mask;
    };
    const int R = 4;
    const cv::Mat image = texturedPicture();
    auto blank = [] { return cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)); };
    cv::Mat single = blank(), two = blank(), ring = blank(), corner = blank();
    single.at<uchar>(15, 20) = 255;
    cv::rectangle(two, cv::Rect(5, 5, 4, 4), 255, -1);
    cv::rectangle(two, cv::Rect(30, 20, 5, 3), 255, -1);
    cv::circle(ring, {20, 15}, 7, 255, 3);
    cv::rectangle(corner, cv::Rect(34, 25, 6, 5), 255, -1);
    const std::vector<Case> cases = {
        {"single pixel", single}, {"two regions", two}, {"ring", ring}, {"corner", corner}};
    for (const Case& c : cases) {
        std::vector<long> known;
        long total = 0;
        const cv::Mat out = inpaintNew(image, c.mask, cv::Mat(), exactSettings(R),
                                       [&](long k, long t) {
                                           known.push_back(k);
                                           total = t;
                                       });
        ASSERT_FALSE(known.empty()) << c.name;
        EXPECT_EQ(total, 30 * 40) << c.name;
        EXPECT_EQ(known.back(), total) << c.name;
        EXPECT_TRUE(std::is_sorted(known.begin(), known.end())) << c.name;
        if (c.mask.data == single.data) {
            EXPECT_EQ(known.size(), 1u);
        }

        // Pixels beyond the blend's reach (dilation 1 + blur 4 + R around the mask) keep their
        // values exactly.
        cv::Mat reach;
        cv::dilate(c.mask, reach, cv::Mat(), cv::Point(-1, -1), R + 6);
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
        cv::Mat diff;
        cv::absdiff(out, bgr, diff);
        diff.setTo(0, reach);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0.0) << c.name;
    }
}

// Damage that runs off the crop (a scratch reaching the photo's edge) is filled to the last
// pixel: no trace of the paint may remain in the mask.
TEST_F(InpaintNew, FillsDamageThatRunsOffTheCrop) {
    const cv::Mat photo = photoCrop({200, 150, 90, 70});
    const cv::Rect cases[] = {{0, 20, 5, 30}, {85, 20, 5, 30}, {30, 0, 30, 5}, {30, 65, 30, 5}, {0, 0, 12, 12},
                              {78, 58, 12, 12}};
    for (const cv::Rect& damage : cases) {
        for (int fast : {0, 1}) {
            cv::Mat image = photo.clone();
            image(damage).setTo(cv::Scalar(255, 0, 255, 255));
            cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(0));
            mask(damage).setTo(255);
            EraserSettings s = exactSettings(8);
            s.fastMatchEnabled = fast;
            const cv::Mat filled = inpaintNew(image, mask, cv::Mat::zeros(mask.size(), CV_8UC1), s);
            int painted = 0;
            for (int r = damage.y; r < damage.br().y; ++r) {
                for (int c = damage.x; c < damage.br().x; ++c) {
                    const cv::Vec3b p = filled.at<cv::Vec3b>(r, c);
                    if (std::abs(p[0] - 255) + p[1] + std::abs(p[2] - 255) < 200) ++painted;
                }
            }
            EXPECT_EQ(painted, 0) << "damage " << damage << (fast ? " fast" : " exact");
        }
    }
}

TEST_F(InpaintNew, GreyStrokeEdgesCountAsKnown) {
    // A flat grey square with a painted spot; the mask is a wide grey edge around one fully
    // painted pixel. Only that pixel is filled: one step completes the crop.
    const cv::Mat image(30, 40, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    cv::Mat painted = image.clone();
    cv::circle(painted, {20, 15}, 6, cv::Scalar(0, 0, 255, 255), -1);
    cv::Mat mask(30, 40, CV_8UC1, cv::Scalar(0));
    cv::circle(mask, {20, 15}, 8, 128, -1);
    mask.at<uchar>(15, 20) = 255;
    std::vector<long> known;
    inpaintNew(painted, mask, cv::Mat(), exactSettings(4),
               [&](long k, long) { known.push_back(k); });
    EXPECT_EQ(known, std::vector<long>{30 * 40});
}

TEST_F(InpaintNew, EndsWhenNothingIsKnownToGrowFrom) {
    const cv::Mat image(30, 40, CV_8UC4, cv::Scalar(90, 90, 90, 255));
    const cv::Mat whole(30, 40, CV_8UC1, cv::Scalar(255));
    long steps = 0;
    const cv::Mat out =
        inpaintNew(image, whole, cv::Mat(), exactSettings(4), [&](long, long) { ++steps; });
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(out.at<cv::Vec3b>(0, 0), cv::Vec3b(90, 90, 90));

    // A flat crop whose mask reaches its edges: all priorities are 0 and front points along the
    // crop's edge have no known pixel in their windows; the fill still completes.
    cv::Mat edge(30, 40, CV_8UC1, cv::Scalar(255));
    edge(cv::Rect(0, 0, 40, 2)).setTo(0);
    std::vector<long> known;
    const cv::Mat filled = inpaintNew(image, edge, cv::Mat(), exactSettings(4),
                                      [&](long k, long) { known.push_back(k); });
    ASSERT_FALSE(known.empty());
    EXPECT_EQ(known.back(), 30 * 40);
}

TEST_F(InpaintNew, CropWithoutUnknownOrTooSmallIsReturnedUnchanged) {
    const cv::Mat image = texturedPicture();
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    const cv::Mat greyOnly(30, 40, CV_8UC1, cv::Scalar(200));
    EXPECT_EQ(cv::norm(inpaintNew(image, greyOnly, cv::Mat(), exactSettings(4)), bgr,
                       cv::NORM_INF), 0.0);
    const cv::Mat tiny = image(cv::Rect(0, 0, 40, 8)).clone();
    const cv::Mat tinyMask(8, 40, CV_8UC1, cv::Scalar(255));
    cv::Mat tinyBgr;
    cv::cvtColor(tiny, tinyBgr, cv::COLOR_BGRA2BGR);
    EXPECT_EQ(cv::norm(inpaintNew(tiny, tinyMask, cv::Mat(), exactSettings(4)), tinyBgr,
                       cv::NORM_INF), 0.0);
}

TEST_F(InpaintNew, RadiusBelowOneIsRefused) {
    const cv::Mat image = texturedPicture();
    cv::Mat mask(30, 40, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(15, 10, 6, 6)).setTo(255);
    for (const int R : {0, -1, -8}) EXPECT_THROW(inpaintNew(image, mask, cv::Mat(), exactSettings(R)), cv::Exception) << R;
}

TEST(ProgressGate, ShowsAPercentageOnlyWhenItChangedSinceTheRememberedOne) {
    ProgressGate gate;
    std::vector<int> shown;
    for (const long known : {41L, 41L, 42L, 43L}) {
        if (const auto p = gate.feed(known, 100)) shown.push_back(*p);
    }
    EXPECT_EQ(shown, std::vector<int>{42});
    gate.reset();
    EXPECT_FALSE(gate.feed(43, 100));
    EXPECT_EQ(gate.feed(999, 1000), 99);  // truncated, not rounded
}

}  // namespace
}  // namespace pm
