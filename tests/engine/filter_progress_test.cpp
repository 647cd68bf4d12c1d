// Long engine runs that report how far they are: reporting changes none of their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <opencv2/photo.hpp>

#include "engine/automask/mask_fill.h"
#include "engine/core/log.h"
#include "engine/filters/sharpen_denoise.h"

namespace pm {
namespace {

cv::Mat noisyPicture(cv::Size size) {
    cv::Mat picture(size, CV_8UC4);
    cv::RNG rng(11);
    rng.fill(picture, cv::RNG::NORMAL, 128, 30);
    cv::rectangle(picture, cv::Rect(10, 10, size.width / 2, size.height / 3), cv::Scalar(40, 160, 220, 255),
                  cv::FILLED);
    picture.reshape(1, int(picture.total())).col(3).setTo(255);
    return picture;
}

// The lightness and then the colour planes are denoised, a long run in bands of rows, so it can
// be reported and stopped as it goes; the result is still the library's one call.
TEST(FilterProgressTest, DenoiseReportsItsBandsAndKeepsTheLibrarysBytes) {
    LogCapture quiet;
    const double l = kDenoiseLightnessShare;
    struct Case {
        cv::Size size;
        int bands;
        std::vector<double> heard;
    } cases[] = {
        {{48, 36}, 0, {0.0, l, 1.0}},                                          // short: whole passes
        {{40, 97}, 2, {0.0, l / 2, l, l + (1 - l) / 2, 1.0}},                  // bands with margins
        {{40, 97}, kDenoiseLongRunBands, {0.0, l / 3, 2 * l / 3, l, l + (1 - l) / 3, l + 2 * (1 - l) / 3, 1.0}},
    };
    for (const Case& c : cases) {
        const cv::Mat picture = noisyPicture(c.size);
        for (double n : {1.0, 8.0}) {
            SCOPED_TRACE(::testing::Message() << c.size << " bands " << c.bands << " n " << n);
            std::vector<double> heard;
            const cv::Mat ours = denoiseImg(picture, n, [&](double done) { heard.push_back(done); }, {}, c.bands);
            const DenoiseWindows win = denoiseWindows(n);
            cv::Mat library;
            cv::fastNlMeansDenoisingColored(picture, library, float(win.h), float(win.h), win.templateWindowSize,
                                            win.searchWindowSize);
            ASSERT_EQ(ours.type(), library.type());
            EXPECT_EQ(cv::norm(ours, library, cv::NORM_INF), 0);
            ASSERT_EQ(heard.size(), c.heard.size());
            for (size_t i = 0; i < heard.size(); ++i) EXPECT_DOUBLE_EQ(heard[i], c.heard[i]) << i;
        }
    }
    // A run of a second or more goes in bands; a short one stays whole.
    EXPECT_EQ(denoiseBands({1024, 707}, denoiseWindows(3.0)), 1);
    EXPECT_EQ(denoiseBands({1024, 707}, denoiseWindows(8.0)), kDenoiseLongRunBands);
    EXPECT_EQ(denoiseBands({2048, 1415}, denoiseWindows(3.0)), kDenoiseLongRunBands);
}

// Esc on a long denoise frees the processor: the run stops at the next band and gives nothing.
TEST(FilterProgressTest, DenoiseStopsBetweenBands) {
    LogCapture log;
    const cv::Mat picture = noisyPicture({40, 97});
    int asked = 0;
    std::vector<double> heard;
    const cv::Mat out = denoiseImg(
        picture, 3.0, [&](double done) { heard.push_back(done); }, [&] { return ++asked > 2; }, kDenoiseLongRunBands);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(heard.size(), 3u) << "the start and the two bands done before the stop";
    EXPECT_TRUE(log.contains("denoise stopped between bands"));
    EXPECT_FALSE(log.contains("done"));
}

TEST(FilterProgressTest, MaskFillCountsItsPlanesAndFillsAsWithoutListening) {
    const cv::Mat picture = noisyPicture({64, 48});
    cv::Mat mask = cv::Mat::zeros(picture.size(), CV_8UC1);
    cv::line(mask, {5, 5}, {60, 40}, cv::Scalar(255), 3);
    std::vector<cv::Mat> quiet, heardPlanes;
    cv::split(picture, quiet);
    cv::split(picture, heardPlanes);
    fillPlanes(quiet, mask);
    std::mutex m;
    std::vector<int> heard;
    fillPlanes(heardPlanes, mask, kMaskFillRadius, [&](int done, int total) {
        EXPECT_EQ(total, 4);
        std::lock_guard<std::mutex> lock(m);
        heard.push_back(done);
    });
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<int>{1, 2, 3, 4}));
    for (size_t i = 0; i < quiet.size(); ++i) EXPECT_EQ(cv::norm(quiet[i], heardPlanes[i], cv::NORM_INF), 0) << i;
}

}  // namespace
}  // namespace pm
