// The photomend-cli program itself: its argument parsing reaches the erase command.
#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_process_test.h"

namespace {

namespace fs = std::filesystem;
using pm::cli::Outcome;

using CliBinaryTest = pm::cli::CliProcessTest;

// Top-level help and erase's own help both go to stdout with exit code 0.
TEST_F(CliBinaryTest, HelpDescribesTheEraseCommandAndItsOptions) {
    const Outcome top = run("--help");
    EXPECT_EQ(top.exitCode, 0);
    EXPECT_NE(top.out.find("erase"), std::string::npos) << top.out;

    const Outcome erase = run("erase --help");
    EXPECT_EQ(erase.exitCode, 0);
    // Each option erase takes must appear in its help.
    for (const char* option : {"--mask", "--output", "--precision", "--resolution"}) {
        EXPECT_NE(erase.out.find(option), std::string::npos) << option << " missing from\n" << erase.out;
    }
}

TEST_F(CliBinaryTest, BadArgumentsAreRefusedWithAMessage) {
    const std::string photo = std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg";
    for (const std::string& arguments : {
             // No arguments at all also counts as a bad request.
             std::string(""),
             "erase '" + photo + "' --mask '" + photo + "'",  // no output
             "erase '" + photo + "' --mask '" + photo + "' -o x.png --precision 2",
             "erase '" + photo + "' --mask '" + photo + "' -o x.png --resolution -5",
             "erase '" + photo + "' --mask '" + photo + "' -o x.png --frobnicate",
         }) {
        SCOPED_TRACE(arguments);
        const Outcome o = run(arguments);
        // Each refusal gives a nonzero exit and at least some text on stderr.
        EXPECT_NE(o.exitCode, 0);
        EXPECT_FALSE(o.err.empty());
    }
}

TEST_F(CliBinaryTest, VersionAndAnOutOfRangeResolutionAreReadable) {
    const Outcome version = run("--version");
    EXPECT_EQ(version.exitCode, 0);
    // Version text goes to stdout and starts with the program's name.
    EXPECT_EQ(version.out.rfind("photomend-cli ", 0), 0u) << version.out;

    const std::string photo = std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg";
    const Outcome tooLarge = run("fill '" + photo + "' --mask '" + photo + "' -o x.png --resolution 99999");
    EXPECT_NE(tooLarge.exitCode, 0);
    // 99999 lies outside the range of 16 to 16384 pixels, and the message states that range.
    EXPECT_NE(tooLarge.err.find("between 16 and 16384 pixels"), std::string::npos) << tooLarge.err;
}

// In the program the diagnostic log shares stderr with the error: nothing may precede it.
TEST_F(CliBinaryTest, RefusedInputGivesExactlyOneLineOnStderr) {
    // The same 512 by 480 shape as the photo, but with no painted pixel, so the refusal comes from
    // the mask's content rather than its shape.
    const fs::path black = dir_ / "black.png";
    ASSERT_TRUE(cv::imwrite(black.string(), cv::Mat(480, 512, CV_8UC1, cv::Scalar(0))));
    const fs::path output = dir_ / "out.png";
    const Outcome o = run("erase '" + std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg' --mask '" +
                          black.string() + "' -o '" + output.string() + "'");
    EXPECT_NE(o.exitCode, 0);
    EXPECT_EQ(o.err.rfind("error: ", 0), 0u) << o.err;
    // The one newline is the last character: one line, with no log line before it.
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    // A refused run writes no output file.
    EXPECT_FALSE(fs::exists(output));
}

// The options reach the command: --resolution sets the output size and --precision is accepted.
TEST_F(CliBinaryTest, EraseWritesTheRepairedPhotoAtTheChosenResolution) {
    cv::Mat mask(480, 512, CV_8UC1, cv::Scalar(0));
    // A small filled dot of radius 6, so the repair is quick.
    cv::circle(mask, {250, 240}, 6, cv::Scalar(255), cv::FILLED);
    const fs::path maskPath = dir_ / "mask.png";
    ASSERT_TRUE(cv::imwrite(maskPath.string(), mask));
    const fs::path output = dir_ / "out.png";

    const Outcome o = run("erase '" + std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg' --mask '" +
                          maskPath.string() + "' -o '" + output.string() + "' --precision 1 --resolution 128");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    const cv::Mat result = cv::imread(output.string());
    // The long side becomes 128, and 480 × 128 / 512 = 120.
    EXPECT_EQ(result.size(), cv::Size(128, 120));
    // Without --verbose only percentages reach stderr; with it the repair's diagnostics too.
    EXPECT_EQ(o.err.find("Radius"), std::string::npos) << o.err;

    const Outcome verbose = run("erase '" + std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg' --mask '" +
                                maskPath.string() + "' -o '" + output.string() + "' --precision 1 --resolution 128 -v");
    ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
    // -v lets the repair's diagnostics through to stderr along with the percentages.
    EXPECT_NE(verbose.err.find("Inpainting with radius 8 and speed 0"), std::string::npos) << verbose.err;
}

}  // namespace
