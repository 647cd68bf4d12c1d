/*
 * Checks that colorizing a photo against a gallery of colour reference photos adds colour while
 * returning every pixel's grey value unchanged. It also checks that the luminance-and-chroma
 * combining step keeps the grey even for extreme colours, that gallery loading drops images it
 * cannot use, and that unusable input throws std::invalid_argument. The gallery directory is
 * loaded once and shared by the tests through gallery().
 */
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/restore/colorize.h"

namespace {

cv::Mat grayOf(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// Takes the mean of sqrt(a² + b²) over all pixels in Lab. The photo is converted to float in 0 to
// 1 first, the range OpenCV's float Lab conversion expects. A pure grey pixel has a = b = 0, so a
// grey photo scores 0.
double meanChroma(const cv::Mat& bgr) {
    cv::Mat f, lab;
    bgr.convertTo(f, CV_32F, 1.0 / 255.0);
    cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    double sum = 0;
    for (auto it = lab.begin<cv::Vec3f>(); it != lab.end<cv::Vec3f>(); ++it)
        sum += std::hypot((*it)[1], (*it)[2]);
    return sum / double(lab.total());
}

const pm::ColorizeGallery& gallery() {
    // A function-local static, so the gallery directory is read only once, on first use, and every
    // later call returns the same gallery.
    static const pm::ColorizeGallery g = pm::ColorizeGallery::load(PHOTOMEND_GALLERY_DIR);
    return g;
}

TEST(Colorize, ColoursAGreyPhotoAndKeepsItsGreyValuesExactly) {
    ASSERT_FALSE(gallery().empty());
    const cv::Mat original = cv::imread(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(original.empty());
    cv::Mat grey;
    cv::cvtColor(grayOf(original), grey, cv::COLOR_GRAY2BGR);
    // An odd size, and a photo that still has colour: both come back with their grey values.
    for (const cv::Mat& input : {grey, cv::Mat(original(cv::Rect(3, 5, 301, 197)))}) {
        const cv::Mat result = pm::colorizePhoto(input, gallery());
        ASSERT_EQ(result.type(), CV_8UC3);
        ASSERT_EQ(result.size(), input.size());
        EXPECT_EQ(cv::countNonZero(grayOf(result) != grayOf(input)), 0);
    }
    EXPECT_GT(meanChroma(pm::colorizePhoto(grey, gallery())), 2.0) << "the photo stayed grey";
}

TEST(Colorize, CombiningKeepsTheGreyEvenForColoursItCannotHold) {
    // A fixed seed makes the random grey and colour pairs the same on every run.
    std::mt19937 rng(5);
    cv::Mat gray(64, 64, CV_8UC1), colour(64, 64, CV_8UC3);
    for (int i = 0; i < 64 * 64; ++i) {
        gray.at<uchar>(i / 64, i % 64) = uchar(rng() % 256);
        colour.at<cv::Vec3b>(i / 64, i % 64) = cv::Vec3b(uchar(rng() % 256), uchar(rng() % 256), uchar(rng() % 256));
    }
    // The extremes: saturated colours asked to sit on black and on white.
    gray.at<uchar>(0, 0) = 0;
    colour.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);
    gray.at<uchar>(0, 1) = 255;
    colour.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 0, 0);
    gray.at<uchar>(0, 2) = 128;
    colour.at<cv::Vec3b>(0, 2) = cv::Vec3b(0, 255, 0);
    const cv::Mat result = pm::combineLuminanceWithChroma(gray, colour);
    EXPECT_EQ(cv::countNonZero(grayOf(result) != gray), 0);
    // A colour whose grey already matches is kept as it is.
    EXPECT_EQ(pm::combineLuminanceWithChroma(grayOf(colour), colour).at<cv::Vec3b>(9, 9), colour.at<cv::Vec3b>(9, 9));
}

TEST(Colorize, GalleryLoadingSkipsWhatItCannotUse) {
    // A directory that does not exist yields an empty gallery rather than an exception.
    EXPECT_TRUE(pm::ColorizeGallery::load("/nonexistent/gallery").empty());
    const cv::Mat photo = cv::imread(PHOTOMEND_TEST_DATA_DIR "/baboon.jpg", cv::IMREAD_COLOR);
    cv::Mat grey;
    cv::cvtColor(grayOf(photo), grey, cv::COLOR_GRAY2BGR);
    // Only the colour photo is kept; the grey copy and the empty matrix are dropped.
    const auto g = pm::ColorizeGallery::fromImages({{"grey", grey}, {"empty", cv::Mat()}, {"colour", photo}});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g.references().front().name, "colour");
}

TEST(Colorize, RejectsUnusableInput) {
    const cv::Mat photo(32, 32, CV_8UC3, cv::Scalar(80, 90, 100));
    EXPECT_THROW(pm::colorizePhoto(photo, pm::ColorizeGallery()), std::invalid_argument);
    EXPECT_THROW(pm::colorizePhoto(cv::Mat(), gallery()), std::invalid_argument);
    EXPECT_THROW(pm::colorizePhoto(cv::Mat(32, 32, CV_8UC1, cv::Scalar(9)), gallery()), std::invalid_argument);
    // The smallest photos still work.
    const cv::Mat one = pm::colorizePhoto(cv::Mat(1, 1, CV_8UC3, cv::Scalar(50, 60, 70)), gallery());
    EXPECT_EQ(one.size(), cv::Size(1, 1));
}

}  // namespace
