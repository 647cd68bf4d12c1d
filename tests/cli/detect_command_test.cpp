// photomend-cli detect: the learned detector's mask of a photo at the working size, and a
// missing model refused by the CLI and by photomend-server before either does anything else.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_commands.h"
#include "cli/cli_process_test.h"
#include "engine/core/log.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

using DetectCommandTest = CliProcessTest;

TEST_F(DetectCommandTest, WritesTheMaskOfTheWorkingImage) {
    // A bright scratch across the fruit photo at twice the working size.
    cv::Mat photo;
    cv::resize(cv::imread(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg"), photo, {640, 600}, 0, 0, cv::INTER_CUBIC);
    cv::line(photo, {40, 500}, {600, 80}, cv::Scalar(240, 240, 240), 4);
    cv::imwrite(path("photo.png"), photo);

    DetectOptions options;
    options.photo = path("photo.png");
    options.output = path("mask.png");
    options.resolution = 320;
    std::ostringstream err;
    LogCapture quiet;
    ASSERT_EQ(runDetect(options, err), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const cv::Mat mask = cv::imread(options.output, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), cv::Size(320, 300));
    cv::Mat scratch = cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::line(scratch, {20, 250}, {300, 40}, cv::Scalar(255), 1);
    EXPECT_GT(cv::countNonZero(mask & scratch), cv::countNonZero(scratch) / 2);

    // The mask is not written over the photo.
    options.output = options.photo;
    EXPECT_NE(runDetect(options, err), 0);
    EXPECT_NE(err.str().find("is the photo itself"), std::string::npos) << err.str();
}

TEST_F(DetectCommandTest, AMissingModelStopsTheCliAndTheServerWithItsName) {
    cv::imwrite(path("photo.png"), cv::Mat(40, 60, CV_8UC3, cv::Scalar(90, 100, 110)));
    const std::string model = path("nowhere/damage_detector.onnx");
    struct Case {
        std::string program, arguments, error;
    } cases[] = {
        {PHOTOMEND_CLI_PATH, "detect " + path("photo.png") + " -o " + path("mask.png") + " --model " + model,
         "error: damage model not found: " + model + "\n"},
        // Bounded, should the server start after all.
        {"/usr/bin/timeout", std::string("20 ") + PHOTOMEND_SERVER_PATH + " --host 127.0.0.1 --data-dir " +
                                 path("server") + " --damage-model " + model,
         "photomend-server: damage model not found: " + model + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Outcome o = run(c.arguments, c.program);
        EXPECT_NE(o.exitCode, 0);
        EXPECT_EQ(o.err, c.error);
    }
    EXPECT_FALSE(fs::exists(path("mask.png")));
    EXPECT_FALSE(fs::exists(path("server"))) << "the server stopped before making its certificate";
}

}  // namespace
}  // namespace pm::cli
