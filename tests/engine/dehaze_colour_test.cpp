// Dehaze's two outputs: grey stays byte for byte what it always was, colour restores each channel
// with the grey run's own transmission and atmospheric light, clamped instead of folded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "engine/fullres/replay.h"

namespace pm {
namespace {

// An odd-sized picture of random colours with a blue cast that grows to the right.
cv::Mat hazyFixture() {
    cv::Mat m(61, 97, CV_8UC4);
    cv::RNG rng(2024);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            cv::Vec4b& p = m.at<cv::Vec4b>(r, c);
            p[0] = static_cast<uchar>(std::min(255, p[0] / 4 + 150 + c / 2));
            p[3] = 255;
        }
    }
    return m;
}

std::uint64_t fnv1a(const cv::Mat& m) {
    std::uint64_t h = 1469598103934665603ull;
    for (int r = 0; r < m.rows; ++r) {
        const uchar* p = m.ptr(r);
        for (size_t i = 0; i < m.cols * m.elemSize(); ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

TEST(DehazeOutputTest, GreyIsByteForByteTheFilterAsItWas) {
    LogCapture quiet;
    const cv::Mat image = hazyFixture();
    // Hashes of the grey filter's output taken before it had a colour output.
    const struct {
        double w;
        std::uint64_t hash;
    } pinned[] = {{0.2, 0x99bdb15eb0aa6916ull}, {0.7, 0x3d69c5e33c7396c4ull}, {0.9, 0xa4fff57670acb4deull}};
    for (const auto& p : pinned) {
        SCOPED_TRACE(p.w);
        EXPECT_EQ(fnv1a(hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, p.w).image), p.hash);
        EXPECT_EQ(fnv1a(hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, p.w, DehazeOutput::Grey).image),
                  p.hash);
    }
}

// Every channel of every pixel is (I_c - A) / max(t, 0.1) + A, clamped to 0..255 and truncated,
// with the transmission the grey run computes for the same picture.
TEST(DehazeOutputTest, ColourRestoresEachChannelWithTheGreyRunsTransmission) {
    LogCapture quiet;
    cv::Mat image = hazyFixture();
    // A lone low blue in a bright veil: restored below zero, which grey folds back up.
    image(cv::Rect(40, 20, 20, 20)).setTo(cv::Scalar(245, 245, 245, 255));
    image.at<cv::Vec4b>(30, 50) = cv::Vec4b(100, 245, 245, 255);
    const double w = 0.9;
    const DehazeResult grey = hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, w);
    const DehazeResult colour = hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, w, DehazeOutput::Colour);
    ASSERT_EQ(cv::norm(grey.hazeMats[0], colour.hazeMats[0], cv::NORM_INF), 0);
    ASSERT_EQ(colour.image.type(), CV_8UC4);
    const float a = colour.atmosphericLight;
    int mismatches = 0;
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            const double tt = std::max(colour.hazeMats[0].at<uchar>(r, c) / 255.0, kTransmissionFloor);
            const cv::Vec4b in = image.at<cv::Vec4b>(r, c);
            const cv::Vec4b out = colour.image.at<cv::Vec4b>(r, c);
            for (int k = 0; k < 3; ++k) {
                const double v = std::clamp((static_cast<float>(in[k]) - a) / tt + a, 0.0, 255.0);
                mismatches += out[k] != static_cast<int>(v);
            }
            mismatches += out[3] != 255;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(colour.image.at<cv::Vec4b>(30, 50)[0], 0) << "a restored value below zero must clamp, not fold";
}

TEST(DehazeOutputTest, ABlueMistStaysBlueInColour) {
    LogCapture quiet;
    // A misty lake: blue water under a pale blue veil, a darker shore band.
    cv::Mat lake(120, 160, CV_8UC4, cv::Scalar(215, 185, 160, 255));
    lake.rowRange(70, 90).setTo(cv::Scalar(120, 125, 110, 255));
    const cv::Scalar in = cv::mean(lake);
    const cv::Scalar out = cv::mean(hazeRemovalFilter(lake, kDehazeBoxSize, kDehazePatchSize, 0.7,
                                                      DehazeOutput::Colour).image);
    EXPECT_GT(out[0], out[1] + 20) << "blue over green";
    EXPECT_GT(out[1], out[2]) << "green over red";
    // The haze is taken out: the spread between blue and red grows.
    EXPECT_GT(out[0] - out[2], in[0] - in[2]);
}

// The export replays the choice: at the working size the replayed step is the panel's picture.
TEST(DehazeOutputTest, TheExportReplaysTheColourChoice) {
    LogCapture quiet;
    const cv::Mat image = hazyFixture();
    for (const bool colour : {false, true}) {
        SCOPED_TRACE(colour);
        const DehazeOutput output = colour ? DehazeOutput::Colour : DehazeOutput::Grey;
        const cv::Mat shown = hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, 0.7, output).image;
        const std::optional<cv::Mat> replayed =
            replayEdits(image, {{image.size(), DehazeEdit{kDehazeBoxSize, kDehazePatchSize, 0.7, colour}}});
        ASSERT_TRUE(replayed);
        EXPECT_EQ(cv::norm(*replayed, shown, cv::NORM_INF), 0);
    }
}

}  // namespace
}  // namespace pm
