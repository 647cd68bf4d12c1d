// photomend-cli automask and fill, run in-process, and once through the program itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_commands.h"
#include "engine/automask/edge_mask.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"

#include "cli/scratch_dir_test.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

// Sample photos are read from this data folder, fixed at build time; outputs go to the scratch
// folder instead.
const std::string kData = PHOTOMEND_TEST_DATA_DIR;

// In-process runs of the automask and fill commands, with dir_ and path() taken from
// ScratchDirTest's scratch folder.
class AutomaskCommandTest : public ScratchDirTest {
protected:
    // Counts only the scratch folder's top-level entries, so a refused run that left behind any
    // file or folder raises this count.
    size_t fileCount() const { return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }

    template <typename Options, typename Fn>
    static std::pair<int, std::string> run(Fn fn, const Options& options) {
        // Scoped to this call, so the capture covers exactly the command's run.
        LogCapture quiet;
        std::ostringstream err;
        const int code = fn(options, err);
        return {code, err.str()};
    }
};

TEST_F(AutomaskCommandTest, MaskMarksEdgesButNotTheFace) {
    AutomaskOptions options;
    options.photo = kData + "/messi5.jpg";
    options.output = path("mask.png");
    // The long side of the working image; this photo comes out 548 by 342 at this resolution.
    options.resolution = 548;
    const auto [code, err] = run(runAutomask, options);
    ASSERT_EQ(code, 0) << err;
    // A successful run writes nothing to the error stream.
    EXPECT_EQ(err, "");
    // IMREAD_UNCHANGED reads the mask as saved, so a one-channel file is not widened to three
    // channels before the type check.
    const cv::Mat mask = cv::imread(options.output, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), cv::Size(548, 342));

    // The face (centred near (244, 110)) has edges but no mask; elsewhere the mask is the
    // edge drawing.
    const auto photo = readPicture(options.photo);
    LogCapture quiet;
    cv::Mat edges;
    // A reference drawing made straight from the photo; the options above set no threshold or
    // line, so these settings must draw exactly what the command's defaults draw, or the
    // pixel-for-pixel grass check fails.
    cv::cvtColor(edgeMask(imageMatFromPicture(*photo), {140, false, 6}), edges, cv::COLOR_BGR2GRAY);
    // A 16-pixel box whose centre is (236 + 8, 102 + 8) = (244, 110), the face centre.
    const cv::Rect face(236, 102, 16, 16);
    // Edges really are present here, so the empty mask below shows the face was excluded rather
    // than that it had no edges.
    EXPECT_GT(cv::countNonZero(edges(face)), 0);
    EXPECT_EQ(cv::countNonZero(mask(face)), 0);
    // Rows 250 to 341 are the last 92 rows of the 342-row mask, across its left 200 columns.
    const cv::Rect grass(0, 250, 200, 92);
    // An infinity norm of 0 means not one pixel differs from the reference.
    EXPECT_EQ(cv::norm(mask(grass), edges(grass), cv::NORM_INF), 0);

    // A uniform photo gives an empty mask.
    cv::imwrite(path("flat.png"), cv::Mat(40, 60, CV_8UC3, cv::Scalar(80, 90, 100)));
    // A 60 by 40 photo of one colour has no edges at all.
    options.photo = path("flat.png");
    options.output = path("flat-mask.png");
    ASSERT_EQ(run(runAutomask, options).first, 0);
    EXPECT_EQ(cv::countNonZero(cv::imread(options.output, cv::IMREAD_UNCHANGED)), 0);
}

TEST_F(AutomaskCommandTest, FillChangesOnlyMaskedPixels) {
    cv::Mat damaged = cv::imread(kData + "/fruits.jpg");
    cv::line(damaged, {40, 300}, {470, 120}, cv::Scalar(245, 245, 245), 3);
    cv::imwrite(path("damaged.png"), damaged);
    // The mask at twice the size, as a painted one may come.
    cv::Mat mask = cv::Mat::zeros(960, 1024, CV_8UC1);
    // Each endpoint is the damage line's doubled, e.g. (40, 300) to (80, 600); width 16 exceeds
    // the doubled damage width of 6, so the scaled mask covers the whole line.
    cv::line(mask, {80, 600}, {940, 240}, cv::Scalar(255), 16);
    cv::imwrite(path("mask.png"), mask);

    // A resolution of 512 equals the photo's width, so the result keeps the input's size and can
    // be compared pixel for pixel.
    FillOptions options{path("damaged.png"), path("mask.png"), path("out.png"), 512, false};
    const auto [code, err] = run(runFill, options);
    ASSERT_EQ(code, 0) << err;
    const cv::Mat out = cv::imread(options.output);
    ASSERT_EQ(out.size(), damaged.size());
    cv::Mat small;
    // With area averaging a small pixel is 0 only when all the big pixels it covers are 0, so
    // small == 0 marks pixels the mask never touched.
    cv::resize(mask, small, damaged.size(), 0, 0, cv::INTER_AREA);
    cv::Mat diff;
    cv::absdiff(out, damaged, diff);
    cv::Mat changed;
    cv::cvtColor(diff, changed, cv::COLOR_BGR2GRAY);
    // No pixel outside the mask may change.
    EXPECT_EQ(cv::countNonZero((changed != 0) & (small == 0)), 0);
    // Guards against a run that changed nothing passing the check above.
    EXPECT_GT(cv::countNonZero(changed), 500);
}

TEST_F(AutomaskCommandTest, BadInputIsRefusedWithOneLineAndNoFile) {
    const std::string photo = kData + "/fruits.jpg";
    // All zero: the "empty mask" case has nothing to fill.
    cv::imwrite(path("black.png"), cv::Mat::zeros(30, 30, CV_8UC1));
    cv::Mat white(30, 30, CV_8UC1, cv::Scalar(255));
    // All 255, 30 by 30 = 900 pixels; the "output is the mask" case must leave it untouched.
    cv::imwrite(path("white.png"), white);
    std::ofstream(path("notes.txt")) << "not a photo";
    // Taken after the fixtures are written, so only files made by the refused runs could change
    // it.
    const size_t before = fileCount();

    // Builds options with a small resolution, then lets tweak change one field so each case
    // differs from a valid run in one way.
    const auto maskOptions = [&](std::string input, std::string output, auto tweak) {
        AutomaskOptions o;
        o.photo = std::move(input);
        o.output = std::move(output);
        o.resolution = 128;
        tweak(o);
        return o;
    };
    const auto asIs = [](AutomaskOptions&) {};
    struct MaskCase {
        const char* name;
        AutomaskOptions options;
    } maskCases[] = {
        {"jpeg output", maskOptions(photo, path("m.jpg"), asIs)},
        {"missing photo", maskOptions(path("none.jpg"), path("m.png"), asIs)},
        {"not a photo", maskOptions(path("notes.txt"), path("m.png"), asIs)},
        {"negative threshold", maskOptions(photo, path("m.png"), [](AutomaskOptions& o) { o.threshold = -1; })},
        {"no line", maskOptions(photo, path("m.png"), [](AutomaskOptions& o) { o.line = 0; })},
        {"missing folder", maskOptions(photo, path("nowhere/m.png"), asIs)},
        {"cascade that is not one",
         maskOptions(photo, path("m.png"), [&](AutomaskOptions& o) { o.cascade = path("notes.txt"); })},
        {"missing cascade", maskOptions(photo, path("m.png"), [&](AutomaskOptions& o) { o.cascade = path("none.xml"); })},
    };
    for (const MaskCase& c : maskCases) {
        const auto [code, err] = run(runAutomask, c.options);
        EXPECT_EQ(code, 1) << c.name;
        // rfind at position 0 returns 0 only when the text starts with "error: ".
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << c.name << ": " << err;
        // The first newline being the last character means exactly one line.
        EXPECT_EQ(err.find('\n'), err.size() - 1) << c.name << ": " << err;
    }
    struct FillCase {
        const char* name;
        FillOptions options;
    } fillCases[] = {
        {"empty mask", {photo, path("black.png"), path("o.png"), 128, false}},
        {"missing mask", {photo, path("none.png"), path("o.png"), 128, false}},
        {"output is the mask", {photo, path("white.png"), path("white.png"), 128, false}},
        {"unknown output type", {photo, path("white.png"), path("o.tiff"), 128, false}},
    };
    for (const FillCase& c : fillCases) {
        const auto [code, err] = run(runFill, c.options);
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << c.name << ": " << err;
    }
    // No refused case, automask or fill, created a file.
    EXPECT_EQ(fileCount(), before);
    // Still 900 white pixels: refusing output onto the mask did not overwrite it.
    EXPECT_EQ(cv::countNonZero(cv::imread(path("white.png"), cv::IMREAD_UNCHANGED)), 900);
}

// The program parses both commands and hands one's mask to the other.
TEST_F(AutomaskCommandTest, ProgramRunsAutomaskThenFill) {
    const std::string photo = kData + "/fruits.jpg";
    // Quoted, with a trailing space, so the arguments can be appended directly.
    const std::string cli = std::string("'") + PHOTOMEND_CLI_PATH + "' ";
    // Stderr goes to a file so the program's messages stay out of the test log.
    const std::string quiet = " 2>'" + path("err.txt") + "'";
    // std::system returns the raw wait status, which is 0 only for a normal exit with code 0.
    ASSERT_EQ(std::system((cli + "automask '" + photo + "' -o '" + path("m.png") +
                           "' --threshold 100 --line 3 --blur --resolution 256" + quiet).c_str()), 0);
    // The photo is 512 by 480, so a resolution of 256 gives 256 by 240.
    EXPECT_EQ(cv::imread(path("m.png"), cv::IMREAD_UNCHANGED).size(), cv::Size(256, 240));
    // Fill reads the mask the automask run just wrote, so this shows one command's output is
    // accepted as the other's input.
    ASSERT_EQ(std::system((cli + "fill '" + photo + "' --mask '" + path("m.png") + "' -o '" + path("f.jpg") +
                           "' --resolution 256" + quiet).c_str()), 0);
    EXPECT_EQ(cv::imread(path("f.jpg")).size(), cv::Size(256, 240));
    const int status = std::system((cli + "automask '" + photo + "' -o '" + path("x.png") + "' --line 0" + quiet).c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(path("x.png")));
}

}  // namespace
}  // namespace pm::cli
