// photomend-cli filter, run in-process: the result matches the editor's filter at the working
// size, and bad input is refused with one line and no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <opencv2/imgcodecs.hpp>

#include "cli/filter_command.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"

#include "cli/scratch_dir_test.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

const std::string kFruits = std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg";  // 512 x 480

class FilterCommandTest : public ScratchDirTest {
protected:
    // Runs the command in-process with a string stream standing in for stderr, and returns the
    // exit code together with everything written there, so a test can check the code and the exact
    // message.
    static std::pair<int, std::string> run(const FilterOptions& options) {
        std::ostringstream err;
        const int code = runFilter(options, err);
        return {code, err.str()};
    }
};

// Each filter with its default strength gives the engine's result on the working image.
TEST_F(FilterCommandTest, WritesTheFilteredPhotoAtTheWorkingSize) {
    const auto photo = readPicture(kFruits);
    ASSERT_TRUE(photo);
    // Resolution 128 scales the 512 x 480 photo by a quarter to 128 x 120, so the engine's filters
    // are applied here to the same working image the command builds.
    const cv::Mat working = imageMatFromPicture(imageWithImage(*photo, 128, 120));
    // These are the default strengths that a strength of std::nullopt must produce. The comparison
    // is exact, so the dehaze strength must be the float 0.7f widened to double, which is not the
    // same value as 0.7.
    const cv::Mat expected[] = {hazeRemovalFilter(working, 20, 3, double(0.7f)).image, sharpenImg(working, 3.0),
                                denoiseImg(working, 3.0)};
    // k steps through expected in the same order as the filter names in the loop.
    int k = 0;
    for (const char* name : {"dehaze", "sharpen", "denoise"}) {
        SCOPED_TRACE(name);
        const std::string out = path(std::string(name) + ".png");
        const auto [code, err] = run({name, kFruits, out, std::nullopt, 128});
        ASSERT_EQ(code, 0) << err;
        EXPECT_TRUE(err.empty()) << err;
        const auto written = readPicture(out);
        ASSERT_TRUE(written);
        const cv::Mat got = imageMatFromPicture(*written);
        ASSERT_EQ(got.size(), cv::Size(128, 120));
        // A maximum difference of 0 means every pixel of the PNG read back equals the engine's
        // result.
        EXPECT_EQ(cv::norm(got, expected[k++], cv::NORM_INF), 0);
    }
}

// --colour gives the panel's Colour: the engine's colour dehaze on the working image.
TEST_F(FilterCommandTest, DehazeInColourKeepsTheRestoredColour) {
    const auto photo = readPicture(kFruits);
    ASSERT_TRUE(photo);
    const cv::Mat working = imageMatFromPicture(imageWithImage(*photo, 128, 120));
    // 0.5 is exact as a float, so double(0.5f) equals the 0.5 passed on the command below.
    const cv::Mat expected = hazeRemovalFilter(working, 20, 3, double(0.5f), DehazeOutput::Colour).image;
    const std::string out = path("colour.png");
    // The sixth field set to true asks for colour output.
    const auto [code, err] = run({"dehaze", kFruits, out, 0.5, 128, true});
    ASSERT_EQ(code, 0) << err;
    const auto written = readPicture(out);
    ASSERT_TRUE(written);
    const cv::Mat got = imageMatFromPicture(*written);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0);
    cv::Mat bgr[4];
    cv::split(got, bgr);
    // Equal blue and red planes would mean a grey picture; an L1 norm above 0 shows that at least
    // one pixel differs between them.
    EXPECT_GT(cv::norm(bgr[0], bgr[2], cv::NORM_L1), 0) << "the result is grey";
}

TEST_F(FilterCommandTest, BadInputGivesOneErrorLineAndNoFile) {
    struct Case {
        FilterOptions options;
        const char* message;
    };
    const std::string out = path("out.png");
    // The expected text is searched for in the error line. The strengths lie just outside each
    // range: dehaze 0.2 to 0.9, sharpen 0.01 to 10, denoise 1 to 8. The empty text for the missing
    // photo always matches, so that case checks only the prefix and the single line.
    const Case cases[] = {
        {{"dehaze", kFruits, out, 0.95, 64}, "between 0.2 and 0.9"},
        {{"dehaze", kFruits, out, 0.19, 64}, "between 0.2 and 0.9"},
        {{"sharpen", kFruits, out, 0.0, 64}, "between 0.01 and 10"},
        {{"denoise", kFruits, out, 8.5, 64}, "between 1 and 8"},
        {{"blur", kFruits, out, std::nullopt, 64}, "unknown filter"},
        {{"sharpen", kFruits, path("out.gif"), std::nullopt, 64}, ".jpg, .jpeg or .png"},
        {{"sharpen", kFruits, path("missing/out.png"), std::nullopt, 64}, "does not exist"},
        {{"sharpen", kFruits, kFruits, std::nullopt, 64}, "the photo itself"},
        {{"sharpen", path("none.jpg"), out, std::nullopt, 64}, ""},
        {{"sharpen", kFruits, out, std::nullopt, 64, true}, "--colour is for dehaze only"},
    };
    // Every case names the same out, so the exists check after each one shows that no refused run
    // created it, whatever path that case wrote to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const auto [code, err] = run(c.options);
        EXPECT_NE(code, 0);
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << err;
        // The first newline being the last character means the message is exactly one terminated
        // line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The ends of the sliders' ranges are accepted as typed (0.9 is the slider's 0.9f).
TEST_F(FilterCommandTest, TheRangesIncludeTheirEnds) {
    struct End {
        const char* filter;
        double strength;
    };
    // The listed strengths are the inclusive ends of each range.
    for (const End e : {End{"dehaze", 0.2}, End{"dehaze", 0.9}, End{"sharpen", 0.01}, End{"sharpen", 10.0},
                        End{"denoise", 1.0}, End{"denoise", 8.0}}) {
        // Resolution 32 keeps each run small (32 x 30); every run overwrites end.png.
        const auto [code, err] = run({e.filter, kFruits, path("end.png"), e.strength, 32});
        EXPECT_EQ(code, 0) << e.filter << " " << e.strength << ": " << err;
    }
}

// The program's argument parsing reaches the command and enforces the filter names.
TEST_F(FilterCommandTest, TheProgramRunsTheFilterCommand) {
    const std::string cli = PHOTOMEND_CLI_PATH;
    const std::string out = path("cli.jpg");
    // Runs the command through the shell with stderr discarded. It returns the exit status, or -1
    // when the program did not exit normally.
    const auto status = [](const std::string& command) {
        const int s = std::system((command + " 2>/dev/null").c_str());
        return WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    };
    // Single quotes keep the paths as one shell word each, even if the temporary folder holds
    // spaces.
    EXPECT_EQ(status("'" + cli + "' filter sharpen '" + kFruits + "' -o '" + out + "' --strength 5 --resolution 64"), 0);
    const cv::Mat written = cv::imread(out);
    // Resolution 64 gives 64 x 60 for the 512 x 480 photo, showing that --resolution reached the
    // command.
    EXPECT_EQ(written.size(), cv::Size(64, 60));
    EXPECT_NE(status("'" + cli + "' filter blur '" + kFruits + "' -o '" + out + "'"), 0);
    const std::string colour = path("colour.png");
    EXPECT_EQ(status("'" + cli + "' filter dehaze '" + kFruits + "' -o '" + colour + "' --colour --resolution 64"), 0);
    EXPECT_TRUE(fs::exists(colour));
}

}  // namespace
}  // namespace pm::cli
