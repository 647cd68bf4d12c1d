// Dehaze, sharpen and denoise on small synthetic pictures.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"

namespace pm {
namespace {

cv::Mat randomBgra(int rows, int cols, unsigned seed) {
    cv::Mat m(rows, cols, CV_8UC4);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::Mat alpha(rows, cols, CV_8UC1, cv::Scalar(255));
    cv::mixChannels(&alpha, 1, &m, 1, std::vector<int>{0, 3}.data(), 1);
    return m;
}

bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0;
}

TEST(DehazeTest, TransmissionAndRestoringFollowTheHazeModel) {
    struct T {
        int dark;
        double w;
        int t;
    };
    // (1 - dark * w / 250) * 255, truncated.
    for (const T c : {T{0, 0.7, 255}, T{255, 0.9, 20}, T{255, 0.2, 202}, T{100, 0.7, 183}}) {
        cv::Mat dark(1, 1, CV_8UC1, cv::Scalar(c.dark)), t(1, 1, CV_8UC1, cv::Scalar(0));
        makeTransmission(dark, t, c.w, kAtmosphericLight, 0, 1, 0, 1);
        EXPECT_EQ(t.at<uchar>(0, 0), c.t) << "dark " << c.dark << " w " << c.w;
    }
    struct R {
        int value, t, restored;
    };
    for (const R c : {
             R{0, 255, 0},      // full transmission: unchanged
             R{100, 255, 100},  // likewise
             R{245, 20, 200},   // t = 0.078 is floored to 0.1: |-5 / 0.1 + 250|
             R{255, 20, 255},   // |5 / 0.1 + 250| = 300, clamped
             R{100, 128, 48},   // |-150 / 0.502 + 250| folds a negative result back
         }) {
        cv::Mat image(1, 1, CV_8UC3, cv::Scalar::all(c.value)), t(1, 1, CV_8UC1, cv::Scalar(c.t));
        performDehaze(image, t, kAtmosphericLight, 0, 1, 0, 1);
        EXPECT_EQ(image.at<cv::Vec3b>(0, 0), cv::Vec3b::all(uchar(c.restored))) << c.value << " at t " << c.t;
    }
}

TEST(DehazeTest, ABlackPixelInALargeBlackRegionIsUnchanged) {
    cv::Mat image(120, 120, CV_8UC4, cv::Scalar(200, 180, 160, 255));
    image(cv::Rect(20, 20, 80, 80)).setTo(cv::Scalar(0, 0, 0, 255));
    const DehazeResult r = hazeRemovalFilter(image, 20, 3, 0.9);
    EXPECT_EQ(r.hazeMats[0].at<uchar>(60, 60), 255);
    EXPECT_EQ(r.image.at<cv::Vec4b>(60, 60), cv::Vec4b(0, 0, 0, 255));
    // The bright surroundings are hazy and do change.
    EXPECT_NE(r.image.at<cv::Vec4b>(5, 5)[0], image.at<cv::Vec4b>(5, 5)[0]);
    EXPECT_FLOAT_EQ(r.atmosphericLight, 250.0f);
}

// The quarters split at rows / 2 and cols / 2; odd sizes must neither skip nor repeat a pixel,
// which a whole-picture run shows (restoring twice would change a pixel again).
TEST(DehazeTest, QuartersCoverEveryPixelExactlyOnce) {
    for (const cv::Size size : {cv::Size(9, 7), cv::Size(8, 8), cv::Size(5, 1), cv::Size(1, 5), cv::Size(1, 1)}) {
        SCOPED_TRACE(testing::Message() << size);
        cv::Mat dark(size, CV_8UC1);
        cv::randu(dark, 0, 256);
        cv::Mat whole(size, CV_8UC1, cv::Scalar(7)), quartered(size, CV_8UC1, cv::Scalar(7));
        makeTransmission(dark, whole, 0.6, kAtmosphericLight, 0, size.height, 0, size.width);
        concurrentTransmission(quartered, dark, 0.6, kAtmosphericLight);
        EXPECT_TRUE(sameBytes(whole, quartered));

        cv::Mat image(size, CV_8UC3);
        cv::randu(image, 0, 256);
        cv::Mat wholeImage = image.clone(), quarteredImage = image.clone();
        performDehaze(wholeImage, whole, kAtmosphericLight, 0, size.height, 0, size.width);
        concurrentDehaze(quarteredImage, whole, kAtmosphericLight);
        EXPECT_TRUE(sameBytes(wholeImage, quarteredImage));
    }
}

// Pure red or pure blue on the left, grey 250 on the right, w = 0.5. The colour's dark channel
// is 0 (transmission 255); the grey's, eroded one column inwards, is 250 (transmission 127).
// The red bytes are the filter's first channel after its conversion and weigh 0.114 in the
// grey, blue weighs 0.299: deep in the colour, tt = 1 and red gives 29, blue 76. Ten columns
// from the grey (column 31) a single 20-wide box still sees only 255, but the second one
// averages in its ramp to 241 (sum 4812 / 20 = 240.6): tt = 0.945, the zero channels rise to
// |-250 / 0.945 + 250| = 14, and red gives 41, blue 86.
TEST(DehazeTest, RedAndBlueWeighAsTheirChannelsAndTheTransmissionIsBoxedTwice) {
    struct Case {
        cv::Scalar colour;
        int deep, nearGrey;
    } cases[] = {{cv::Scalar(0, 0, 255, 255), 29, 41}, {cv::Scalar(255, 0, 0, 255), 76, 86}};
    for (const Case& c : cases) {
        cv::Mat image(40, 80, CV_8UC4, cv::Scalar(250, 250, 250, 255));
        image.colRange(0, 40).setTo(c.colour);
        const DehazeResult r = hazeRemovalFilter(image, 20, 3, 0.5);
        EXPECT_EQ(r.hazeMats[3].at<uchar>(20, 40), 0);
        EXPECT_EQ(r.hazeMats[3].at<uchar>(20, 41), 250);
        EXPECT_EQ(r.hazeMats[0].at<uchar>(20, 5), 255);
        EXPECT_EQ(r.hazeMats[0].at<uchar>(20, 31), 241);
        EXPECT_EQ(r.image.at<cv::Vec4b>(20, 5), cv::Vec4b(uchar(c.deep), uchar(c.deep), uchar(c.deep), 255)) << c.colour;
        EXPECT_EQ(r.image.at<cv::Vec4b>(20, 31), cv::Vec4b(uchar(c.nearGrey), uchar(c.nearGrey), uchar(c.nearGrey), 255))
            << c.colour;
    }
}

TEST(DehazeTest, AColourInputGivesGreyOutputWithOpaqueAlphaAndIsNotWritten) {
    const cv::Mat image = randomBgra(64, 48, 3);
    const cv::Mat before = image.clone();
    const DehazeResult r = hazeRemovalFilter(image, 20, 3, 0.7);
    ASSERT_EQ(r.image.type(), CV_8UC4);
    std::vector<cv::Mat> ch;
    cv::split(r.image, ch);
    EXPECT_TRUE(sameBytes(ch[0], ch[1]));
    EXPECT_TRUE(sameBytes(ch[0], ch[2]));
    EXPECT_EQ(cv::countNonZero(ch[3] != 255), 0);
    EXPECT_TRUE(sameBytes(image, before));
}

TEST(SharpenTest, AUniformPictureIsUnchanged) {
    const cv::Mat image(40, 30, CV_8UC4, cv::Scalar(90, 140, 200, 255));
    EXPECT_TRUE(sameBytes(sharpenImg(image, 3.0), image));
}

// A step of 100 between two flat areas overshoots on both sides of the edge, saturating where
// the overshoot leaves 0..255; far from the edge the flat areas keep their values.
TEST(SharpenTest, AStepOvershootsOnBothSidesAndSaturates) {
    struct Step {
        int low, high;
        bool lowHitsZero, highHitsTop;
    };
    for (const Step c : {Step{10, 110, true, false}, Step{150, 250, false, true}}) {
        SCOPED_TRACE(c.low);
        cv::Mat image(20, 200, CV_8UC4, cv::Scalar(c.low, c.low, c.low, 255));
        image.colRange(100, 200).setTo(cv::Scalar(c.high, c.high, c.high, 255));
        const cv::Mat out = sharpenImg(image, 3.0);
        const int left = out.at<cv::Vec4b>(10, 99)[1];
        const int right = out.at<cv::Vec4b>(10, 100)[1];
        EXPECT_LT(left, c.low);
        EXPECT_GT(right, c.high);
        if (c.lowHitsZero) {
            EXPECT_EQ(left, 0);
        }
        if (c.highHitsTop) {
            EXPECT_EQ(right, 255);
        }
        EXPECT_EQ(out.at<cv::Vec4b>(10, 2), image.at<cv::Vec4b>(10, 2));
        EXPECT_EQ(out.at<cv::Vec4b>(10, 197), image.at<cv::Vec4b>(10, 197));
        EXPECT_EQ(out.at<cv::Vec4b>(10, 100)[3], 255);
    }
}

// The strength is truncated before it becomes a sigma: 0.5 blurs like 0.99, 9.99 like 9.
TEST(SharpenTest, TheSigmaComesFromTheTruncatedStrength) {
    struct S {
        double s;
        int sigma;
    };
    for (const S c : {S{0.01, 1}, S{0.5, 1}, S{3.0, 7}, S{9.99, 19}, S{10.0, 21}}) EXPECT_EQ(sharpenSigma(c.s), c.sigma);
    const cv::Mat image = randomBgra(40, 40, 5);
    EXPECT_TRUE(sameBytes(sharpenImg(image, 0.5), sharpenImg(image, 0.99)));
    EXPECT_FALSE(sameBytes(sharpenImg(image, 0.5), sharpenImg(image, 1.0)));
    EXPECT_TRUE(sameBytes(sharpenImg(image, 9.99), sharpenImg(image, 9.0)));
}

// The picture is sharpened in bands of rows; they must join exactly as one whole-picture pass.
TEST(SharpenTest, BandsGiveTheWholePictureResult) {
    const cv::Mat image = randomBgra(401, 57, 8);
    for (const double s : {0.5, 3.0, 10.0}) {
        const int sigma = sharpenSigma(s);
        cv::Mat blurred, difference, whole;
        cv::GaussianBlur(image, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_REFLECT_101);
        cv::absdiff(image, blurred, difference);
        cv::addWeighted(image, 2.0, blurred, -1.0, 0.0, whole);
        image.copyTo(whole, difference < 5);
        EXPECT_TRUE(sameBytes(sharpenImg(image, s), whole)) << s;
    }
}

TEST(DenoiseTest, WindowsFollowTheStrengthAndAlphaStaysOpaque) {
    struct W {
        double n;
        int h, templ, search;
    };
    for (const W c : {W{1.0, 1, 3, 9}, W{3.0, 3, 7, 21}, W{3.9, 3, 7, 21}, W{8.0, 8, 17, 51}}) {
        const DenoiseWindows w = denoiseWindows(c.n);
        EXPECT_EQ(w.h, c.h);
        EXPECT_EQ(w.templateWindowSize, c.templ);
        EXPECT_EQ(w.searchWindowSize, c.search);
    }
    // Flat grey with noise in the colour channels.
    cv::Mat noisy(32, 32, CV_8UC4, cv::Scalar(120, 120, 120, 255));
    std::vector<cv::Mat> ch;
    cv::split(noisy, ch);
    cv::RNG rng(11);
    for (int c = 0; c < 3; ++c) rng.fill(ch[c], cv::RNG::NORMAL, 120, 12);
    cv::merge(ch, noisy);
    // The stronger setting smooths the noise far more than the weakest one.
    double spread[2] = {};
    for (int k = 0; k < 2; ++k) {
        const cv::Mat out = denoiseImg(noisy, k == 0 ? 1.0 : 8.0);
        ASSERT_EQ(out.type(), CV_8UC4);
        std::vector<cv::Mat> outCh;
        cv::split(out, outCh);
        EXPECT_EQ(cv::countNonZero(outCh[3] != 255), 0);
        cv::Scalar mean, sd;
        cv::meanStdDev(outCh[1], mean, sd);
        spread[k] = sd[0];
    }
    EXPECT_LT(spread[1], spread[0] / 2);
}

}  // namespace
}  // namespace pm
