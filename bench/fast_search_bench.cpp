// The eraser's fast precision (1) with full passes at every fill step (the whole front scored
// again, the reduced scores resized to a full map) and without (only the front near the last
// change scored, the source chosen from the reduced scores in one pass), on real photos with a
// wide stroke and a blob of damage: both must give the same pixels, and their times are shown
// as ratios against CImg's patch inpainting measured in the same run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cimg_peer.h"
#include "engine/core/log.h"
#include "engine/inpaint/eraser.h"

namespace {

using Clock = std::chrono::steady_clock;

// As the eraser benchmark: photos at a long side of 512, CImg given the damage's bounding box
// plus 64 pixels with 9-pixel patches.
constexpr int kResolution = 512;
constexpr int kCimgMargin = 64;
constexpr unsigned kCimgPatchSize = 9;
// Each method runs this often per case and its shortest time counts, so a busy machine's
// pauses fall on no method in particular.
constexpr int kRuns = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int uniform(std::mt19937& g, int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); }

struct Case {
    std::string name;
    cv::Mat bgr;
    cv::Mat mask;
};

std::vector<Case> makeCases(const std::string& dir) {
    std::vector<Case> cases;
    unsigned seed = 777u;
    for (const char* photo : {"fruits.jpg", "building.jpg", "baboon.jpg"}) {
        cv::Mat bgr = cv::imread(dir + "/" + photo);
        if (bgr.empty()) {
            std::fprintf(stderr, "photomend-bench-fastsearch: cannot read %s\n", photo);
            std::exit(1);
        }
        const double f = kResolution / static_cast<double>(std::max(bgr.cols, bgr.rows));
        cv::resize(bgr, bgr, cv::Size(), f, f, cv::INTER_AREA);
        std::mt19937 g(seed += 101u);
        const cv::Size size = bgr.size();

        cv::Mat stroke(size, CV_8UC1, cv::Scalar(0));
        std::vector<cv::Point> line;
        for (int i = 0; i < 3; ++i)
            line.emplace_back(uniform(g, 60, size.width - 60), uniform(g, 60, size.height - 60));
        cv::polylines(stroke, line, false, cv::Scalar(255), 30);
        cases.push_back({std::string(photo) + ", 30 px stroke", bgr, stroke});

        cv::Mat blob(size, CV_8UC1, cv::Scalar(0));
        const cv::Point centre(uniform(g, 80, size.width - 80), uniform(g, 80, size.height - 80));
        std::vector<cv::Point> outline;
        for (int i = 0; i < 14; ++i) {
            const double a = 2 * CV_PI * i / 14;
            const int r = uniform(g, 30, 45);
            outline.emplace_back(centre.x + static_cast<int>(r * std::cos(a)), centre.y + static_cast<int>(r * std::sin(a)));
        }
        cv::fillPoly(blob, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
        cases.push_back({std::string(photo) + ", 60-90 px blob", bgr, blob});
    }
    return cases;
}

struct Timed {
    double seconds = 0;
    cv::Mat result;
};

Timed oursFast(const Case& c, bool fullPassesEachStep) {
    cv::Mat bgra;
    cv::cvtColor(c.bgr, bgra, cv::COLOR_BGR2BGRA);
    pm::EraserSettings settings = pm::gatherPrecision(pm::EraserSettings{}, 1);
    settings.fullPassesEachStep = fullPassesEachStep;
    Timed t;
    t.seconds = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        pm::EraserSettings fresh = settings;
        const auto start = Clock::now();
        t.result = pm::eraserRepair(bgra, c.mask, fresh);
        t.seconds = std::min(t.seconds, seconds(Clock::now() - start));
    }
    return t;
}

double cimgSeconds(const Case& c) {
    const cv::Rect box = cv::boundingRect(c.mask);
    const cv::Rect crop = cv::Rect(box.x - kCimgMargin, box.y - kCimgMargin, box.width + 2 * kCimgMargin,
                                   box.height + 2 * kCimgMargin) &
                          cv::Rect({0, 0}, c.bgr.size());
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        bench::cimgInpaintPatch(c.bgr(crop), c.mask(crop), kCimgPatchSize);
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

double geometricMean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += std::log(x);
    return v.empty() ? 0 : std::exp(sum / static_cast<double>(v.size()));
}

}  // namespace

int main() {
    pm::setLogSink([](const std::string&) {});
    std::printf("photomend-bench-fastsearch: precision 1 with full passes every fill step (before: the whole front\n"
                "scored, the reduced scores resized to a map) and without (after: the front near the last change\n"
                "scored, one pass over the reduced scores), against CImg inpaint_patch (patch %u) in the same run.\n"
                "Photos at a long side of %d px; shortest of %d runs; \"x CImg\" is our time over CImg's on the\n"
                "same case.\n",
                kCimgPatchSize, kResolution, kRuns);
    std::printf("  %-28s %9s %9s %9s %9s %9s %8s %s\n", "case", "CImg s", "before s", "after s", "before", "after",
                "speed-up", "output");
    std::vector<double> before, after, speedup;
    bool allIdentical = true;
    for (const Case& c : makeCases(PHOTOMEND_TEST_DATA_DIR)) {
        const double cimg = cimgSeconds(c);
        const Timed whole = oursFast(c, true);
        const Timed near = oursFast(c, false);
        const bool identical = whole.result.size() == near.result.size() &&
                               cv::norm(whole.result, near.result, cv::NORM_INF) == 0;
        allIdentical = allIdentical && identical;
        before.push_back(whole.seconds / cimg);
        after.push_back(near.seconds / cimg);
        speedup.push_back(whole.seconds / near.seconds);
        std::printf("  %-28s %9.3f %9.3f %9.3f %7.3fx %7.3fx %7.2fx %s\n", c.name.c_str(), cimg, whole.seconds,
                    near.seconds, before.back(), after.back(), speedup.back(), identical ? "identical" : "DIFFERENT");
    }
    std::printf("Geometric means: before %.3f x CImg, after %.3f x CImg, speed-up %.2fx; outputs %s.\n",
                geometricMean(before), geometricMean(after), geometricMean(speedup),
                allIdentical ? "bit-identical in every case" : "NOT identical");
    return allIdentical ? 0 : 1;
}
