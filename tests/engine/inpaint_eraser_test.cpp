/*
 * Tests the eraser stage by stage. gatherPrecision turns a precision index into settings,
 * eraserCrop cuts a region around the painted mask and halves it in speed mode, eraserPasteBack
 * writes a filled crop back into the picture, and eraserRepair runs the whole repair. Each test
 * checks the returned sizes and pixels and also the exact log lines, read through LogCapture. The
 * last test pins the fast precision's output on real photos to stored hashes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"
#include "engine/inpaint/eraser.h"

namespace pm {
namespace {

// Index 0 is the exact search, 1 the fast search with a wider margin, and -1 the speed mode with a
// smaller patch. Each call logs its radius, so three calls give three lines in call order.
TEST(GatherPrecision, IndexSelectsRadiusMarginAndSearch) {
    const EraserSettings initial;
    LogCapture log;
    const EraserSettings exact = gatherPrecision(initial, 0);
    EXPECT_EQ(exact.patchRadius, 8);
    EXPECT_EQ(exact.cropMargin, 32);
    EXPECT_FALSE(exact.speedMode);
    EXPECT_EQ(exact.fastMatchEnabled, 0);
    const EraserSettings fast = gatherPrecision(initial, 1);
    EXPECT_EQ(fast.patchRadius, 8);
    EXPECT_EQ(fast.cropMargin, 64);
    EXPECT_EQ(fast.fastMatchEnabled, 1);
    const EraserSettings none = gatherPrecision(initial, -1);
    EXPECT_EQ(none.patchRadius, 4);
    EXPECT_TRUE(none.speedMode);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Radius 8", "Radius 8", "Radius 4"}));
}

// One crop scenario: the picture size, the painted rectangle, and the expected crop and scaled
// size.
struct CropCase {
    const char* name;
    cv::Size picture;
    cv::Rect painted;
    bool speed;
    cv::Rect crop;     // expected crop in the picture
    cv::Size scaled;   // expected size handed to the fill
};

TEST(EraserCrop, CropsAroundThePaintedArea) {
    const std::vector<CropCase> cases = {
        {"far from every edge", {400, 300}, {150, 120, 20, 10}, false, {118, 88, 84, 74}, {84, 74}},
        {"right and bottom edge", {400, 300}, {380, 290, 20, 10}, false, {348, 258, 52, 42}, {52, 42}},
        {"left column 10", {400, 300}, {10, 100, 5, 5}, false, {1, 68, 46, 69}, {46, 69}},
        {"left column 0", {400, 300}, {0, 0, 5, 5}, false, {0, 0, 37, 37}, {37, 37}},
        {"odd width 101", {400, 300}, {150, 100, 37, 30}, true, {118, 68, 101, 94}, {50, 47}},
        {"odd width 103", {400, 300}, {150, 100, 39, 30}, true, {118, 68, 103, 94}, {52, 47}},
        // Working images past 9999 pixels, reachable with a large working resolution.
        {"wider than 9999", {12000, 40}, {11000, 10, 5, 5}, false, {10968, 1, 69, 39}, {69, 39}},
        {"taller than 9999", {40, 12000}, {10, 11000, 5, 5}, false, {1, 10968, 39, 69}, {39, 69}},
    };
    for (const CropCase& c : cases) {
        const cv::Mat image(c.picture, CV_8UC4, cv::Scalar(10, 20, 30, 255));
        cv::Mat mask(c.picture, CV_8UC1, cv::Scalar(0));
        mask(c.painted).setTo(255);
        EraserSettings s;
        s.patchRadius = 8;
        s.speedMode = c.speed;
        LogCapture log;
        const std::optional<EraserJob> job = eraserCrop(image, mask, s);
        ASSERT_TRUE(job) << c.name;
        EXPECT_EQ(cv::Rect(job->x0, job->y0, job->width, job->height), c.crop) << c.name;
        EXPECT_EQ(job->image.size(), c.scaled) << c.name;
        EXPECT_EQ(job->mask.size(), c.scaled) << c.name;
        EXPECT_EQ(s.workScale, c.speed ? 0.5 : 1.0) << c.name;
        char line[80];
        // The two 12000-pixel cases check that five-digit coordinates print in full, so the buffer
        // is sized for them.
        std::snprintf(line, sizeof line, "### %d %d %d %d size %dx%d", c.crop.x, c.crop.y,
                      c.crop.width, c.crop.height, c.picture.width, c.picture.height);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"##", line})) << c.name;
    }
}

TEST(EraserCrop, NothingToDoForEmptyMaskOrTinyCrop) {
    EraserSettings s;
    s.patchRadius = 8;
    const cv::Mat image(30, 40, CV_8UC4, cv::Scalar(1, 2, 3, 255));
    // An all-zero mask has no painted area, so there is no job.
    EXPECT_FALSE(eraserCrop(image, cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)), s));
    // A 12-row picture cannot hold a 17-pixel patch.
    const cv::Mat strip(12, 40, CV_8UC4, cv::Scalar(1, 2, 3, 255));
    cv::Mat stripMask(12, 40, CV_8UC1, cv::Scalar(0));
    stripMask.at<uchar>(6, 20) = 255;
    // One painted pixel needs a 2*8+1=17 pixel patch, which cannot fit in 12 rows, so the crop is
    // refused.
    EXPECT_FALSE(eraserCrop(strip, stripMask, s));
    s.speedMode = false;
    // When the crop is refused, eraserRepair must return the picture with every pixel as it was.
    EXPECT_EQ(cv::norm(eraserRepair(strip, stripMask, s), strip, cv::NORM_INF), 0.0);
}

// The filled crop is doubled from its scaled size, not stretched back to job.width. 101 halves to
// 50 and doubles to 100 columns (20..119). 103 gives 52 and then 104 columns (20..123). At x0 97
// those 104 columns are cut at column 199.
TEST(EraserPasteBack, SpeedModeDoublesTheFilledCrop) {
    // Crops 101 and 103 wide, one of them ending at the picture's right edge.
    struct Case {
        int x0, width, pictureWidth;
        int lastReplacedColumn;  // the last picture column that takes the filled value
    };
    for (const Case& c : {Case{20, 101, 200, 119}, Case{20, 103, 200, 123}, Case{97, 103, 200, 199}}) {
        const cv::Mat image(120, c.pictureWidth, CV_8UC4, cv::Scalar(10, 10, 10, 255));
        EraserJob job;
        job.x0 = c.x0;
        job.y0 = 5;
        job.width = c.width;
        job.height = 60;
        // The job image is sized the way speed mode halves a crop, which is cvRound of half the
        // width.
        job.image = cv::Mat(30, cvRound(c.width * 0.5), CV_8UC4);
        job.mask = cv::Mat(30, job.image.cols, CV_8UC1, cv::Scalar(255));
        const cv::Mat filled(job.image.size(), CV_8UC3, cv::Scalar(200, 200, 200));
        EraserSettings s;
        s.speedMode = true;
        LogCapture log;
        const cv::Mat out = eraserPasteBack(image, job, filled, s);
        ASSERT_EQ(out.type(), CV_8UC4);
        ASSERT_EQ(out.size(), image.size());
        EXPECT_EQ(out.at<cv::Vec4b>(10, c.lastReplacedColumn), cv::Vec4b(200, 200, 200, 255));
        if (c.lastReplacedColumn + 1 < c.pictureWidth) {
            EXPECT_EQ(out.at<cv::Vec4b>(10, c.lastReplacedColumn + 1), cv::Vec4b(10, 10, 10, 255));
        }
        // The column left of the crop and the row above it (y0-1=4) must stay at the original
        // grey.
        EXPECT_EQ(out.at<cv::Vec4b>(10, c.x0 - 1), cv::Vec4b(10, 10, 10, 255));
        EXPECT_EQ(out.at<cv::Vec4b>(4, c.x0), cv::Vec4b(10, 10, 10, 255));
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "toBuildColor was " + std::to_string(job.image.cols) + "x30");
        EXPECT_EQ(lines[1], "newPatch is " + std::to_string(job.image.cols) + "x30");
        EXPECT_EQ(lines[2], "#1");
        EXPECT_EQ(lines[3], "x " + std::to_string(c.x0) + " y 5");
        EXPECT_EQ(lines[4], "#5");
    }
}

// A red disc of radius 8 on grey is masked with radius 10. At both precisions the repair must give
// the grey back at its centre and leave everything else alone.
TEST(EraserRepair, ChangesOnlyTheNeighbourhoodOfTheMask) {
    // A flat grey square with a painted circle, repaired at both precisions.
    cv::Mat image(120, 160, CV_8UC4, cv::Scalar(128, 128, 128, 255));
    cv::rectangle(image, cv::Rect(0, 0, 160, 40), cv::Scalar(60, 90, 30, 255), -1);
    cv::circle(image, {80, 75}, 8, cv::Scalar(0, 0, 255, 255), -1);
    cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(mask, {80, 75}, 10, 255, -1);
    for (const int index : {0, 1}) {
        EraserSettings s = gatherPrecision(EraserSettings{}, index);
        LogCapture log;
        const cv::Mat out = eraserRepair(image, mask, s);
        // Both precision indices log speed 0, since only index -1 turns speed mode on.
        EXPECT_EQ(log.lines().front(), "Inpainting with radius 8 and speed 0");
        EXPECT_EQ(out.at<cv::Vec4b>(75, 80), cv::Vec4b(128, 128, 128, 255)) << index;
        // Beyond the blend's reach from the mask (R + 6) nothing changes.
        cv::Mat reach;
        // Fourteen iterations of the default 3x3 kernel grow the mask by 14 pixels, the patch
        // radius plus 6. Differences inside that band are zeroed, so any difference that is left
        // must lie outside the blend's reach.
        cv::dilate(mask, reach, cv::Mat(), cv::Point(-1, -1), 8 + 6);
        cv::Mat diff;
        cv::absdiff(out, image, diff);
        diff.setTo(0, reach);
        EXPECT_EQ(cv::norm(diff, cv::NORM_INF), 0.0) << index;
    }
}


// The fast precision's repair of real photos, pinned to the bytes it gave before its search and
// scoring were made cheaper: every speed-up must leave the pixels exactly as they were. One
// photo per kind of damage the eraser meets: thin scratches, dust, a wide stroke and a blob.
TEST(EraserRepair, FastPrecisionGivesThePinnedPixels) {
    struct Case {
        const char* photo;
        const char* damage;
        std::uint64_t hash;
    } cases[] = {
        {"building.jpg", "scratches", 14344330645679277951ull},
        {"fruits.jpg", "dust", 3211059370534450788ull},
        {"baboon.jpg", "stroke", 12057542430932068677ull},
        {"home.jpg", "blob", 18419869940291359178ull},
    };
    LogSink previous = setLogSink([](const std::string&) {});
    for (const Case& c : cases) {
        cv::Mat bgr = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/" + c.photo);
        ASSERT_FALSE(bgr.empty()) << c.photo;
        // A fixed working size makes the hash independent of each photo's stored resolution.
        cv::resize(bgr, bgr, cv::Size(256, 192), 0, 0, cv::INTER_AREA);
        cv::Mat image;
        cv::cvtColor(bgr, image, cv::COLOR_BGR2BGRA);
        cv::Mat mask(image.size(), CV_8UC1, cv::Scalar(0));
        const std::string damage = c.damage;
        if (damage == "scratches") {
            cv::polylines(mask, std::vector<cv::Point>{{20, 30}, {120, 60}, {230, 40}}, false, cv::Scalar(255), 3);
            cv::line(mask, {60, 170}, {200, 120}, cv::Scalar(255), 2);
        } else if (damage == "dust") {
            // Twenty-four dust specks of radius 1 to 3, placed by fixed modular steps so the mask
            // is the same on every run.
            for (int i = 0; i < 24; ++i)
                cv::circle(mask, {20 + (i * 53) % 220, 20 + (i * 37) % 150}, 1 + i % 3, cv::Scalar(255), cv::FILLED);
        } else if (damage == "stroke") {
            cv::polylines(mask, std::vector<cv::Point>{{40, 40}, {130, 150}, {220, 70}}, false, cv::Scalar(255), 30);
        } else {
            cv::ellipse(mask, {128, 96}, {40, 30}, 20, 0, 360, cv::Scalar(255), cv::FILLED);
        }
        EraserSettings s = gatherPrecision(EraserSettings{}, 1);
        const cv::Mat out = eraserRepair(image, mask, s);
        // FNV-1a over the rows of the result.
        std::uint64_t hash = 1469598103934665603ull;
        for (int y = 0; y < out.rows; ++y) {
            const uchar* row = out.ptr<uchar>(y);
            // Only cols*elemSize bytes of each row are hashed, so any padding at the end of a row
            // never enters the hash.
            for (size_t i = 0; i < out.cols * out.elemSize(); ++i) hash = (hash ^ row[i]) * 1099511628211ull;
        }
        EXPECT_EQ(hash, c.hash) << c.photo << ", " << c.damage;
    }
    setLogSink(previous);
}

}  // namespace
}  // namespace pm
