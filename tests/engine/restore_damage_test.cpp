#include <gtest/gtest.h>

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/restore/damage_detect.h"

namespace {

const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// A smooth ramp with a hard step edge down the middle: the photo's own structure.
cv::Mat rampWithStep() {
    cv::Mat gray(240, 320, CV_8UC1);
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.cols; ++x)
            gray.at<uchar>(y, x) = cv::saturate_cast<uchar>(60 + y / 3 + (x >= 160 ? 90 : 0));
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

double coverage(const cv::Mat& mask, const cv::Mat& truth) {
    return double(cv::countNonZero(mask & truth)) / cv::countNonZero(truth);
}

TEST(DamageDetect, FindsScratchesAndDustButNotThePhotosEdges) {
    cv::Mat photo = rampWithStep();
    cv::Mat truth(photo.size(), CV_8UC1, cv::Scalar(0));
    cv::line(truth, {20, 30}, {300, 200}, cv::Scalar(255), 2);   // crosses the step edge
    cv::circle(truth, {60, 180}, 2, cv::Scalar(255), cv::FILLED);
    photo.setTo(cv::Scalar(235, 235, 235), truth);

    const cv::Mat mask = pm::detectPhotoDamage(photo, "");
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), photo.size());
    EXPECT_EQ(cv::countNonZero((mask != 0) & (mask != 255)), 0);
    EXPECT_GE(coverage(mask, truth), 0.8);
    cv::Mat step(photo.size(), CV_8UC1, cv::Scalar(0));
    cv::line(step, {159, 0}, {159, 239}, cv::Scalar(255), 4);
    // Where the scratch crosses the edge, the mask may spread a little along it.
    cv::Mat nearDamage;
    cv::dilate(truth, nearDamage, cv::Mat(), cv::Point(-1, -1), 10);
    EXPECT_EQ(cv::countNonZero(mask & step & ~nearDamage), 0) << "the step edge was marked as damage";
}

TEST(DamageDetect, CleanPicturesGiveAnEmptyMask) {
    EXPECT_EQ(cv::countNonZero(pm::detectPhotoDamage(rampWithStep(), "")), 0);
    EXPECT_EQ(cv::countNonZero(pm::detectPhotoDamage(cv::Mat(100, 80, CV_8UC3, cv::Scalar(90, 120, 40)), "")), 0);
    // Too small to hold a defect: an empty mask of its size, not an error.
    const cv::Mat tiny = pm::detectPhotoDamage(cv::Mat(3, 5, CV_8UC3, cv::Scalar(1, 2, 3)), "");
    EXPECT_EQ(tiny.size(), cv::Size(5, 3));
    EXPECT_EQ(cv::countNonZero(tiny), 0);
}

TEST(DamageDetect, FindsASeededScratchOnARealPhoto) {
    cv::Mat photo = cv::imread(PHOTOMEND_TEST_DATA_DIR "/building.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    cv::Mat truth(photo.size(), CV_8UC1, cv::Scalar(0));
    cv::line(truth, {40, 60}, {photo.cols - 60, photo.rows / 2}, cv::Scalar(255), 2);
    photo.setTo(cv::Scalar(20, 20, 20), truth);
    const cv::Mat mask = pm::detectPhotoDamage(photo, kCascade);
    EXPECT_GE(coverage(mask, truth), 0.8);
    // The mask panel's edge drawing marks every strong edge of the building; the damage mask far less.
    cv::Mat edges;
    cv::cvtColor(pm::edgeMask(photo, pm::EdgeMaskSettings{}), edges, cv::COLOR_BGR2GRAY);
    EXPECT_LT(cv::countNonZero(mask), cv::countNonZero(edges) / 2);
}

TEST(DamageDetect, RejectsUnusableInput) {
    EXPECT_THROW(pm::detectPhotoDamage(cv::Mat(), ""), std::invalid_argument);
    EXPECT_THROW(pm::detectPhotoDamage(cv::Mat(20, 20, CV_8UC1, cv::Scalar(0)), ""), std::invalid_argument);
    EXPECT_THROW(pm::detectPhotoDamage(cv::Mat(20, 20, CV_8UC4, cv::Scalar(0)), ""), std::invalid_argument);
    EXPECT_THROW(pm::detectPhotoDamage(rampWithStep(), "/nonexistent/cascade.xml"), std::runtime_error);
}

}  // namespace
