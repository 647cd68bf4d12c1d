// photomend-cli erase, run in-process: what it changes in a real photo, the working size it
// chooses, and how it refuses bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_commands.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/system_info.h"

#include "cli/scratch_dir_test.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

const std::string kFruits = std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg";  // 512 x 480

class EraseCommandTest : public ScratchDirTest {
protected:
    std::string writeImage(const std::string& name, const cv::Mat& bgrOrGrey) const {
        const std::string p = path(name);
        EXPECT_TRUE(cv::imwrite(p, bgrOrGrey)) << p;
        return p;
    }

    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename().string());
        return names;
    }

    struct Run {
        int code = 0;
        std::string err;
    };
    static Run run(const EraseOptions& options) {
        LogCapture quiet;  // the engine's diagnostics are not what these tests read
        std::ostringstream err;
        Run r;
        r.code = runErase(options, err);
        r.err = err.str();
        return r;
    }
};

// The working matrix of a photo file exactly as the command builds it.
cv::Mat workingMat(const std::string& file, int resolution) {
    const auto picture = readPicture(file);
    if (!picture) return {};
    const cv::Size2d size = workingSizeFor(*picture, resolution);
    return imageMatFromPicture(imageWithImage(*picture, size.width, size.height));
}

cv::Mat bgr(const cv::Mat& bgra) {
    cv::Mat out;
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2BGR);
    return out;
}

// A scratch across the apples: a polyline in working-image pixels.
const std::vector<cv::Point> kScratch = {{120, 150}, {190, 205}, {260, 230}, {330, 300}};

struct ReachCase {
    const char* name;
    std::optional<int> precision;
};

class EraseReachTest : public EraseCommandTest, public ::testing::WithParamInterface<ReachCase> {};

// The damage is painted near-white into the photo, as a real scratch looks, and the mask is
// drawn at twice the photo's size so that it has to be scaled down to the working size.
TEST_P(EraseReachTest, RepairsTheScratchAndLeavesPixelsBeyondItsReachUntouched) {
    const ReachCase& c = GetParam();
    const cv::Mat original = bgr(workingMat(kFruits, 512));
    ASSERT_EQ(original.size(), cv::Size(512, 480));

    cv::Mat damaged = original.clone();
    cv::polylines(damaged, kScratch, false, cv::Scalar(245, 245, 245), 5, cv::LINE_8);
    const std::string photo = writeImage("damaged.png", damaged);

    cv::Mat bigMask(960, 1024, CV_8UC1, cv::Scalar(0));
    std::vector<cv::Point> doubled;
    for (const cv::Point& p : kScratch) doubled.push_back(p * 2);
    cv::polylines(bigMask, doubled, false, cv::Scalar(255), 14, cv::LINE_8);
    const std::string mask = writeImage("mask.png", bigMask);

    EraseOptions options{photo, mask, path("out.png"), c.precision, 512};
    const Run r = run(options);
    ASSERT_EQ(r.code, 0) << r.err;
    if (!c.precision) {
        // The default is the editor's starting precision, the exact search.
        const EraseOptions exact{photo, mask, path("exact.png"), 0, 512};
        ASSERT_EQ(run(exact).code, 0);
        EXPECT_EQ(readFileBytes(exact.output), readFileBytes(options.output));
    }

    // Progress lines only, each a percentage.
    std::istringstream lines(r.err);
    std::string line;
    int progressLines = 0;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{1,3}%"))) << line;
        ++progressLines;
    }
    EXPECT_GT(progressLines, 0);

    const cv::Mat result = bgr(workingMat(options.output, 512));
    ASSERT_EQ(result.size(), original.size());

    // The mask as the command sees it after scaling.
    const cv::Mat workMask = cvMatGrayFromUIImage(imageWithImage(*readPicture(mask), 512, 480));
    // The fills blend source texture a few pixels past the unknown area; R + 6 pixels (R = 8)
    // is beyond any patch that can touch a painted pixel's blend.
    cv::Mat unpainted = workMask == 0;
    cv::Mat distance;
    cv::distanceTransform(unpainted, distance, cv::DIST_L2, 5);
    const cv::Mat protectedArea = distance > 8 + 6;
    cv::Mat changed;
    cv::compare(result.reshape(1, result.rows * result.cols), damaged.reshape(1, damaged.rows * damaged.cols),
                changed, cv::CMP_NE);
    cv::reduce(changed, changed, 1, cv::REDUCE_MAX);
    changed = changed.reshape(1, result.rows);
    cv::Mat changedOutside;
    cv::bitwise_and(changed, protectedArea, changedOutside);
    EXPECT_EQ(cv::countNonZero(changedOutside), 0) << "pixels beyond the repair's reach changed";

    // Inside the scratch the near-white paint is gone: the result is far closer to the
    // undamaged photo than the damage was.
    const cv::Mat core = workMask == 255;
    ASSERT_GT(cv::countNonZero(core), 500);
    const double damageError = cv::norm(damaged, original, cv::NORM_L1, core);
    const double repairError = cv::norm(result, original, cv::NORM_L1, core);
    EXPECT_LT(repairError, 0.5 * damageError);
}

INSTANTIATE_TEST_SUITE_P(Settings, EraseReachTest,
                         ::testing::Values(ReachCase{"ExactSearch", 0}, ReachCase{"FastSearch", 1},
                                           ReachCase{"DefaultIsTheExactSearch", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EraseCommandTest, WorkingSizeHasTheLongSideOfTheResolutionAndTheDefaultFollowsMemory) {
    const int defaultResolution = workingResolutionFor(physicalMemoryBytes());
    cv::Mat portrait;
    cv::transpose(cv::imread(kFruits), portrait);
    const std::string portraitPhoto = writeImage("portrait.png", portrait);  // 480 x 512

    // Masks are drawn on the photo's shape; a mask of another shape is refused.
    cv::Mat dot(60, 64, CV_8UC1, cv::Scalar(0));
    cv::circle(dot, {32, 30}, 3, cv::Scalar(255), cv::FILLED);
    const std::string mask = writeImage("dot.png", dot);
    const std::string portraitMask = writeImage("dot-portrait.png", dot.t());

    struct Case {
        std::string photo;
        std::optional<int> resolution;
        std::string output;
        cv::Size expected;
    };
    const Case cases[] = {
        {kFruits, 300, "small.jpg", {300, 281}},  // 480 * 300 / 512 = 281.25 truncates
        {kFruits, 1024, "large.png", {1024, 960}},  // smaller photos are enlarged
        {portraitPhoto, 256, "portrait.png", {240, 256}},
        {kFruits, std::nullopt, "default.jpeg", {defaultResolution, 480 * defaultResolution / 512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string& m = c.photo == portraitPhoto ? portraitMask : mask;
        const Run r = run({c.photo, m, path("out-" + c.output), std::nullopt, c.resolution});
        ASSERT_EQ(r.code, 0) << r.err;
        const auto out = readPicture(path("out-" + c.output));
        ASSERT_TRUE(out);
        EXPECT_EQ(out->raster.size(), c.expected);
    }
}

TEST_F(EraseCommandTest, BadInputGivesOneErrorLineAndLeavesNoFileBehind) {
    const std::string good = kFruits;
    cv::Mat scratch(480, 512, CV_8UC1, cv::Scalar(0));
    cv::line(scratch, {100, 100}, {300, 200}, cv::Scalar(255), 5);
    const std::string mask = writeImage("mask.png", scratch);
    const std::string blackMask = writeImage("black.png", cv::Mat(480, 512, CV_8UC1, cv::Scalar(0)));
    const std::string whiteMask = writeImage("white.png", cv::Mat(15, 16, CV_8UC1, cv::Scalar(255)));
    cv::Mat nearlyWhite(15, 16, CV_8UC1, cv::Scalar(255));
    nearlyWhite.at<uchar>(0, 0) = 0;
    const std::string tinyMask = writeImage("tiny.png", nearlyWhite);
    const std::string squareMask = writeImage("square.png", cv::Mat(480, 480, CV_8UC1, cv::Scalar(0)));

    const std::string text = path("notes.jpg");
    std::ofstream(text) << "these are not pixels\n";
    const auto jpeg = readFileBytes(kFruits);
    ASSERT_TRUE(jpeg);
    const std::string truncated = path("truncated.jpg");
    std::ofstream(truncated, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size() / 2));

    const std::string out = path("out.png");
    const std::string copyOfGood = writeImage("photo.png", cv::imread(kFruits));
    struct Case {
        const char* name;
        EraseOptions options;
        const char* fragment;  // part of the message that tells the user what went wrong
    };
    const Case cases[] = {
        {"photo is not an image", {text, mask, out, {}, {}}, "not a JPEG, PNG, TIFF, WebP or BMP photo"},
        {"photo is truncated", {truncated, mask, out, {}, {}}, "truncated"},
        {"photo is missing", {path("missing.jpg"), mask, out, {}, {}}, "missing.jpg"},
        {"mask is not an image", {good, text, out, {}, {}}, "not a JPEG, PNG, TIFF, WebP or BMP photo"},
        {"mask is all black", {good, blackMask, out, {}, {}}, "no painted pixel"},
        {"output folder is missing", {good, mask, path("no-such-folder/out.png"), {}, {}}, "does not exist"},
        {"output type is unknown", {good, mask, path("out.bmp"), {}, {}}, ".png"},
        {"working image smaller than a patch", {good, tinyMask, out, {}, 16}, "too small"},
        {"mask covers the whole photo", {good, whiteMask, out, {}, {}}, "covers the whole photo"},
        {"mask of another shape", {good, squareMask, out, {}, {}}, "shapes differ"},
        {"resolution too large", {good, mask, out, {}, 100000}, "out of range"},
        {"precision out of range", {good, mask, out, 2, {}}, "--precision"},
        {"output is the photo itself", {copyOfGood, mask, copyOfGood, {}, {}}, "one of the inputs"},
        {"resolution not positive", {good, mask, out, {}, 0}, "--resolution"},
    };
    const std::set<std::string> before = listing();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.options);
        EXPECT_NE(r.code, 0);
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        EXPECT_EQ(listing(), before) << "a file was left behind";
    }
}


// A line drawn on a mask a quarter of the working size, saved as JPEG: scaled up it is grey at
// best, yet it still marks damage to repair.
TEST_F(EraseCommandTest, AScaledJpegMaskStillMarksItsDamage) {
    cv::Mat small(120, 128, CV_8UC1, cv::Scalar(0));
    cv::line(small, {10, 10}, {100, 90}, cv::Scalar(255), 2, cv::LINE_AA);
    const std::string mask = writeImage("small-mask.jpg", small);
    const EraseOptions options{kFruits, mask, path("out.png"), 1, 512};
    const Run r = run(options);
    ASSERT_EQ(r.code, 0) << r.err;
    const cv::Mat before = bgr(workingMat(kFruits, 512));
    const cv::Mat after = bgr(workingMat(options.output, 512));
    cv::Mat lineArea(before.size(), CV_8UC1, cv::Scalar(0));
    cv::line(lineArea, {40, 40}, {400, 360}, cv::Scalar(255), 3);
    cv::Mat diff;
    cv::absdiff(before, after, diff);
    EXPECT_GT(cv::norm(diff, cv::NORM_L1, lineArea), 0.0) << "the photo was not repaired along the line";
}

}  // namespace
}  // namespace pm::cli
