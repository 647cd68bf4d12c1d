// The export of diffusion fills and of dehaze on a 3000 x 1875 photo, against what the user saw
// at the working size (1024 pixels): the export scaled down against the working result inside
// the fills and elsewhere (PSNR), the grain inside the fills against the grain around them (mean
// squared gradient, export and the undamaged photo), the export's time against the fill at the
// working size, and how soon a stop request ends a running export.
//
// With --direct it also measures the peer the export replaced: the fill run again on the
// photo's own pixels with the mask enlarged (radius grown with the photo up to 24 pixels), and
// dehaze run on the photo's own pixels with its box and patch grown. The automatic mask covers
// much of the photo, and filling it on the photo's own pixels takes many minutes: --painted-only
// leaves that case out.
//
//   photomend-bench-fullres-fills [--direct] [--painted-only] [photo]   (default: building.jpg)
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "bench_cases.h"
#include "engine/automask/edge_mask.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "engine/fullres/replay.h"

namespace {

using Clock = std::chrono::steady_clock;
const cv::Size kPhotoSize(3000, 1875);
constexpr int kWorkingResolution = 1024;

double secondsOf(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The photo mirrored into a 2 x 2 tile (no seams), brought to 3000 x 1875, with a seeded film
// grain: a scan's texture at its own size. B, G, R, A.
cv::Mat scanOf(const std::string& path) {
    const cv::Mat tile = cv::imread(path, cv::IMREAD_COLOR);
    if (tile.empty()) return {};
    cv::Mat fx, fy, fxy, top, bottom, all;
    cv::flip(tile, fx, 1);
    cv::flip(tile, fy, 0);
    cv::flip(tile, fxy, -1);
    cv::hconcat(tile, fx, top);
    cv::hconcat(fy, fxy, bottom);
    cv::vconcat(top, bottom, all);
    cv::resize(all, all, kPhotoSize, 0, 0, all.cols > kPhotoSize.width ? cv::INTER_AREA : cv::INTER_CUBIC);
    cv::Mat noise(all.size(), CV_16SC3), grainy;
    cv::RNG(17).fill(noise, cv::RNG::NORMAL, 0, 5);
    all.convertTo(grainy, CV_16SC3);
    grainy += noise;
    grainy.convertTo(all, CV_8UC3);
    cv::Mat bgra;
    cv::cvtColor(all, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

cv::Mat scaled(const cv::Mat& m, cv::Size size, int interpolation) {
    cv::Mat out;
    cv::resize(m, out, size, 0, 0, interpolation);
    return out;
}

// Mean squared detail that the working size cannot hold (the picture less the picture brought
// down to the working size and up again), where `region` is set.
double fineDetail(const cv::Mat& bgra, cv::Size working, const cv::Mat& region) {
    cv::Mat grey, low, detail;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::resize(grey, low, working, 0, 0, cv::INTER_AREA);
    cv::resize(low, low, grey.size(), 0, 0, cv::INTER_CUBIC);
    detail = grey - low;
    return cv::mean(detail.mul(detail), region)[0];
}

double gradientEnergy(const cv::Mat& bgra, const cv::Mat& region) {
    cv::Mat grey, gx, gy;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    return cv::mean(gx.mul(gx) + gy.mul(gy), region)[0];
}

// Three near-white scratches painted on the photo, and the hand-painted mask over them at the
// working size (a little wider, as a brush covers them).
cv::Mat paintScratches(cv::Mat& photo, cv::Size working) {
    cv::Mat damage = cv::Mat::zeros(photo.size(), CV_8UC1);
    const cv::Point lines[3][2] = {{{700, 300}, {1100, 1500}}, {{1600, 900}, {2600, 1100}}, {{2200, 200}, {2000, 1700}}};
    for (const auto& l : lines) cv::line(damage, l[0], l[1], cv::Scalar(255), 7, cv::LINE_AA);
    photo.setTo(cv::Scalar(236, 238, 240, 255), damage > 64);
    cv::Mat mask = scaled(damage, working, cv::INTER_AREA) > 0;
    cv::dilate(mask, mask, cv::Mat(), {-1, -1}, 2);
    return mask;
}

cv::Mat fillAtWorking(const cv::Mat& working, const cv::Mat& mask, int method, double radius) {
    if (method == cv::INPAINT_NS) return pm::fillMask(working, mask, radius);
    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    for (int c = 0; c < 3; ++c) cv::inpaint(planes[size_t(c)].clone(), mask, planes[size_t(c)], radius, method);
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

// The fill as the export made it before: cv::inpaint on the photo's own pixels with the mask
// enlarged and the radius grown with the photo up to 24 pixels.
cv::Mat directFill(const cv::Mat& photo, const cv::Mat& mask, int method, double radius) {
    const double k = 0.5 * (double(photo.cols) / mask.cols + double(photo.rows) / mask.rows);
    const double r = std::min(radius * k, std::max(radius, 24.0));
    const cv::Mat big = scaled(mask, photo.size(), cv::INTER_LINEAR) != 0;
    std::vector<cv::Mat> planes;
    cv::split(photo, planes);
    cv::parallel_for_(cv::Range(0, 3), [&](const cv::Range& range) {
        for (int c = range.start; c < range.end; ++c) {
            cv::Mat out;
            cv::inpaint(planes[size_t(c)], big, out, r, method);
            planes[size_t(c)] = out;
        }
    }, 3.0);
    cv::Mat out;
    cv::merge(planes, out);
    return out;
}

struct FillCase {
    const char* name;
    cv::Mat photo;
    cv::Mat mask;
    int method;
    double radius;
};

void report(const char* how, const cv::Mat& exported, const cv::Mat& photo, const cv::Mat& clean, const cv::Mat& workingResult,
            const cv::Mat& mask, double seconds, double workingSeconds) {
    const cv::Mat down = scaled(exported, mask.size(), cv::INTER_AREA);
    const cv::Mat hole = scaled(mask, photo.size(), cv::INTER_NEAREST);
    cv::Mat around;
    cv::dilate(hole, around, cv::getStructuringElement(cv::MORPH_ELLIPSE, {25, 25}));
    around &= ~hole;
    cv::Mat far;
    cv::dilate(mask, far, cv::Mat(), {-1, -1}, 2);
    far = ~far;
    const double gradient = gradientEnergy(exported, hole) / gradientEnergy(exported, around);
    const double gradientPhoto = gradientEnergy(clean, hole) / gradientEnergy(clean, around);
    const double grain = fineDetail(exported, mask.size(), hole) / fineDetail(exported, mask.size(), around);
    const double grainPhoto = fineDetail(clean, mask.size(), hole) / fineDetail(clean, mask.size(), around);
    std::printf("    %-8s inside %5.1f dB, elsewhere %5.1f dB | in/around: grain %.2f (undamaged photo %.2f), gradient "
                "%.2f (%.2f) | %6.2fs = %5.2fx the working fill\n",
                how, bench::psnrOver(down, workingResult, mask), bench::psnrOver(down, workingResult, far), grain, grainPhoto, gradient,
                gradientPhoto, seconds, seconds / workingSeconds);
}

void fillFigures(const FillCase& c, const cv::Mat& clean, bool direct) {
    const cv::Mat working = bench::workingImageOf(c.photo, kWorkingResolution);
    cv::Mat result;
    const double workingSeconds = secondsOf([&] { result = fillAtWorking(working, c.mask, c.method, c.radius); });
    std::printf("  %s: %d mask pixels of %dx%d, fill at the working size %.2fs\n", c.name, cv::countNonZero(c.mask),
                working.cols, working.rows, workingSeconds);
    const pm::EditStep step{working.size(), pm::MaskFillEdit{c.mask, c.method, c.radius}};
    std::optional<cv::Mat> exported;
    const double seconds = secondsOf([&] { exported = pm::replayEdits(c.photo, {step}); });
    report("export", *exported, c.photo, clean, result, c.mask, seconds, workingSeconds);
    if (direct) {
        cv::Mat peer;
        const double peerSeconds = secondsOf([&] { peer = directFill(c.photo, c.mask, c.method, c.radius); });
        report("direct", peer, c.photo, clean, result, c.mask, peerSeconds, workingSeconds);
    }

    // A stop request one second into the export: how long until the replay gives up.
    std::atomic<bool> stop{false};
    Clock::time_point asked;
    pm::ReplayControl control;
    control.cancelled = [&] { return stop.load(); };
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        asked = Clock::now();
        stop = true;
    });
    const std::optional<cv::Mat> stopped = pm::replayEdits(c.photo, {step}, control);
    const auto ended = Clock::now();
    stopper.join();
    if (stopped) {
        std::printf("    stop: the export ended before the request\n");
    } else {
        std::printf("    stop: the export ended %.3fs after the request (%.2fx the working fill)\n",
                    std::chrono::duration<double>(ended - asked).count(),
                    std::chrono::duration<double>(ended - asked).count() / workingSeconds);
    }
}

void dehazeFigures(const cv::Mat& photo, bool direct) {
    const cv::Mat working = bench::workingImageOf(photo, kWorkingResolution);
    pm::DehazeResult atWorking;
    const double workingSeconds = secondsOf([&] { atWorking = pm::hazeRemovalFilter(working, 20, 3, 0.7); });
    const pm::EditStep step{working.size(), pm::DehazeEdit{20, 3, 0.7}};
    std::optional<cv::Mat> exported;
    const double seconds = secondsOf([&] { exported = pm::replayEdits(photo, {step}); });
    const auto line = [&](const char* how, const cv::Mat& out, double s) {
        const cv::Mat down = scaled(out, working.size(), cv::INTER_AREA);
        const double meanDown = cv::mean(down)[0];
        const double meanWorking = cv::mean(atWorking.image)[0];
        std::printf("    %-8s mean %.1f against %.1f (%+.1f), PSNR %.1f dB | %.2fs = %.2fx the working filter\n", how,
                    meanDown, meanWorking, meanDown - meanWorking, bench::psnrOver(down, atWorking.image, cv::Mat()), s,
                    s / workingSeconds);
    };
    std::printf("  dehaze w = 0.7 (working size %.2fs)\n", workingSeconds);
    line("export", *exported, seconds);
    if (direct) {
        const double k = 0.5 * (double(photo.cols) / working.cols + double(photo.rows) / working.rows);
        pm::DehazeResult peer;
        const double peerSeconds = secondsOf([&] {
            peer = pm::hazeRemovalFilter(photo, int(std::lround(20 * k)), int(std::lround(3 * k)), 0.7);
        });
        line("direct", peer.image, peerSeconds);
    }
}

}  // namespace

int main(int argc, char** argv) {
    pm::setLogSink([](const std::string&) {});
    bool direct = false;
    bool skipAutomatic = false;
    std::string path = std::string(PHOTOMEND_TEST_DATA_DIR) + "/building.jpg";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--direct") == 0) {
            direct = true;
        } else if (std::strcmp(argv[i], "--painted-only") == 0) {
            skipAutomatic = true;
        } else {
            path = argv[i];
        }
    }
    const cv::Mat clean = scanOf(path);
    if (clean.empty()) {
        std::fprintf(stderr, "photomend-bench-fullres-fills: %s is not readable\n", path.c_str());
        return 1;
    }
    std::printf("photomend-bench-fullres-fills: %s as a %dx%d scan, working size %d px\n", path.c_str(), clean.cols,
                clean.rows, kWorkingResolution);

    const cv::Mat working = bench::workingImageOf(clean, kWorkingResolution);
    cv::Mat edges;
    cv::cvtColor(pm::edgeMask(working, {}), edges, cv::COLOR_BGR2GRAY);
    cv::Mat scratched = clean.clone();
    const cv::Mat painted = paintScratches(scratched, working.size());
    const FillCase cases[] = {
        {"automatic mask, Navier-Stokes radius 20", clean, edges, cv::INPAINT_NS, pm::kMaskFillRadius},
        {"three painted scratches, Navier-Stokes radius 20", scratched, painted, cv::INPAINT_NS, pm::kMaskFillRadius},
        {"three scratches, auto repair's Telea radius 5", scratched, painted, cv::INPAINT_TELEA, 5.0},
    };
    for (const FillCase& c : cases) {
        if (skipAutomatic && c.mask.data == edges.data) continue;
        fillFigures(c, clean, direct);
    }
    dehazeFigures(clean, direct);
    return 0;
}
