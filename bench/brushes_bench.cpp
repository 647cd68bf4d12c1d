// The brush tools on a 2048-pixel working image (the size a remote tool leaves), each step
// against one cv::addWeighted of the same image measured in the same run: building the clone
// patch, compositing it, turning it (one rotation slider move), and one smoothing stroke. A
// drag of the patch moves only its view, so it has no matrix cost to measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/brushes/clone_patch.h"
#include "engine/brushes/patch_geometry.h"
#include "engine/brushes/smoothing.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/painting/stroke.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLongSide = 2048;
constexpr int kRuns = 9;

// Median wall time of `runs` calls, in milliseconds.
double medianMs(const std::function<void()>& fn, int runs = kRuns) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::nth_element(ms.begin(), ms.begin() + runs / 2, ms.end());
    return ms[runs / 2];
}

cv::Mat workingImage() {
    const std::string file = PHOTOMEND_TEST_DATA_DIR "/fruits.jpg";
    std::string why;
    const auto picture = pm::readPicture(file, &why);
    if (!picture) {
        std::fprintf(stderr, "photomend-bench-brushes: %s\n", why.c_str());
        std::exit(1);
    }
    const double scale = double(kLongSide) / std::max(picture->width, picture->height);
    const pm::Picture big = pm::imageWithImage(*picture, picture->width * scale, picture->height * scale);
    return pm::imageMatFromPicture(big);
}

// A source stroke as a user paints it: a wavy band 40 pixels wide across a fifth of the photo.
cv::Mat sourceMask(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    std::vector<cv::Point> line;
    for (int i = 0; i <= 40; ++i) line.emplace_back(size.width / 3 + i * size.width / 200, size.height / 2 + (i % 8) * 12);
    cv::polylines(mask, line, false, cv::Scalar(255), 40, cv::LINE_AA);
    return mask;
}

void report(const char* what, double ms, double peer) {
    std::printf("%-44s %8.2f ms   %6.2f x addWeighted\n", what, ms, ms / peer);
}

}  // namespace

int main() {
    const cv::Mat image = workingImage();
    const cv::Mat painted = sourceMask(image.size());
    std::printf("working image %d x %d, %d runs each, median\n", image.cols, image.rows, kRuns);

    cv::Mat blended;
    const double peer = medianMs([&] { cv::addWeighted(image, 0.5, image, 0.5, 0.0, blended); });
    std::printf("%-44s %8.2f ms   (the peer)\n", "cv::addWeighted of the image", peer);

    cv::Mat patch;
    cv::Mat feathered;
    const double build = medianMs([&] {
        feathered = painted.clone();
        patch = pm::applyGaussianTool04(feathered, image, 15);
        pm::swapRedBlue(patch);
    });
    report("clone patch (feather 15, to display order)", build, peer);

    cv::Mat bgra = patch.clone();
    pm::swapRedBlue(bgra);
    cv::Mat out;
    const double apply = medianMs([&] { out = pm::compositePatch(image, bgra, 0.8f, {300, -120}); });
    report("clone apply (composite, opacity 0.8)", apply, peer);

    const cv::Point2f centre = pm::getCenterOfDraw(feathered);
    cv::Mat turned;
    const double rotate = medianMs([&] { turned = pm::rotatePatch(patch, centre, 33.0, patch.size()); });
    report("patch rotation (one slider move)", rotate, peer);

    const double mirror =
        medianMs([&] { (void)pm::mirrorPatch(feathered, patch, patch.size(), 33.0, pm::MirrorAxis::LeftRight); });
    report("patch mirror", mirror, peer);

    cv::Mat smoothed;
    const double smooth = medianMs([&] {
        cv::Mat mask = painted.clone();
        smoothed = pm::applyGaussianBlur(mask, image, 15, 21);
    });
    report("smoothing stroke (feather 15, blur 21)", smooth, peer);
    return 0;
}
