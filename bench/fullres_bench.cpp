// The export at the photo's own size on photos of 2500-4000 pixels with seeded scratches: the
// replay of an eraser repair against the repair itself at the working size, the sharpness of the
// repaired and the untouched areas against simply upscaling the working result (bicubic), and
// the peak memory of replaying a full history of ten steps.
//
// The test photos are small, so each one is mirrored into a larger tile: that keeps real pixel
// texture at the full size (an upscaled photo would be blurred everywhere and leave nothing for
// the export to keep).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "bench_cases.h"
#include "engine/automask/mask_fill.h"
#include "engine/brushes/clone_patch.h"
#include "engine/brushes/smoothing.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/filters/sharpen_denoise.h"
#include "engine/fullres/recording.h"
#include "engine/fullres/replay.h"
#include "engine/inpaint/eraser.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWorkingResolution = 1024;

double secondsOf(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// The photo mirrored `times` x `times` (no seams), B, G, R, A.
cv::Mat mirroredTile(const std::string& name, int times) {
    const cv::Mat tile = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/" + name);
    if (tile.empty()) return {};
    cv::Mat flippedX, flippedY, flippedXY;
    cv::flip(tile, flippedX, 1);
    cv::flip(tile, flippedY, 0);
    cv::flip(tile, flippedXY, -1);
    std::vector<cv::Mat> rows;
    for (int r = 0; r < times; ++r) {
        std::vector<cv::Mat> cols;
        for (int c = 0; c < times; ++c) cols.push_back(r % 2 ? (c % 2 ? flippedXY : flippedY) : (c % 2 ? flippedX : tile));
        cv::Mat row;
        cv::hconcat(cols, row);
        rows.push_back(row);
    }
    cv::Mat bgr, bgra;
    cv::vconcat(rows, bgr);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// Seeded scratches at the photo's size: near-white strokes a few pixels wide, as on a print.
cv::Mat scratches(cv::Size size, int count, uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    for (int i = 0; i < count; ++i) {
        std::vector<cv::Point> line;
        cv::Point p(rng.uniform(size.width / 8, size.width * 7 / 8), rng.uniform(size.height / 8, size.height * 7 / 8));
        for (int k = 0; k < 5; ++k) {
            line.push_back(p);
            p += cv::Point(rng.uniform(-size.width / 25, size.width / 25), rng.uniform(size.height / 40, size.height / 15));
        }
        cv::polylines(mask, line, false, cv::Scalar(255), std::max(3, size.width / 500));
    }
    return mask;
}

cv::Mat workingMaskOf(const cv::Mat& mask, cv::Size working) {
    cv::Mat m;
    cv::resize(mask, m, working, 0, 0, cv::INTER_AREA);
    return m > 0;
}

struct Sharpness {
    double gradient = 0;   // mean squared grey gradient (Sobel)
    double laplacian = 0;  // variance of the grey Laplacian
};

Sharpness sharpnessIn(const cv::Mat& bgra, const cv::Mat& region) {
    cv::Mat grey, gx, gy, lap;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    cv::Laplacian(grey, lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev, region);
    return {cv::mean(gx.mul(gx) + gy.mul(gy), region)[0], dev[0] * dev[0]};
}

struct Repair {
    cv::Mat result;
    pm::EditStep step;
};

Repair eraserRepairOf(const cv::Mat& working, const cv::Mat& mask) {
    pm::EraserSettings settings = pm::gatherPrecision({}, 0);
    pm::EraserSettings cropSettings = settings;
    const auto job = pm::eraserCrop(working, mask, cropSettings);
    std::vector<pm::PatchBlend> blends;
    cv::Mat result = pm::eraserRepair(working, mask, settings, {}, &blends);
    if (!job) return {result, {working.size(), pm::RestartEdit{}}};
    return {result, {working.size(), pm::exemplarFillEdit(std::move(blends), *job, mask, settings)}};
}

struct Photo {
    const char* name;
    int times;
};

// One repair of three scratches: its time at the working size against the replay, and the
// sharpness of the export and of the upscaled working result against the undamaged photo's.
void repairFigures(const Photo& p, std::vector<double>& ratios) {
    const cv::Mat clean = mirroredTile(p.name, p.times);
    if (clean.empty()) {
        std::printf("  %-12s not readable: skipped\n", p.name);
        return;
    }
    const cv::Mat damageFull = scratches(clean.size(), 3, 7);
    cv::Mat damaged = clean.clone();
    damaged.setTo(cv::Scalar(240, 240, 240, 255), damageFull);
    const cv::Mat working = bench::workingImageOf(damaged, kWorkingResolution);
    const cv::Mat mask = workingMaskOf(damageFull, working.size());

    Repair repair;
    const double editSeconds = secondsOf([&] { repair = eraserRepairOf(working, mask); });
    std::optional<cv::Mat> exported;
    const double replaySeconds = secondsOf([&] { exported = pm::replayEdits(damaged, {repair.step}); });
    cv::Mat upscaled;
    cv::resize(repair.result, upscaled, clean.size(), 0, 0, cv::INTER_CUBIC);

    // Inside: the photo pixels of the repaired working pixels. Outside: a band around them.
    cv::Mat inside;
    cv::resize(mask, inside, clean.size(), 0, 0, cv::INTER_NEAREST);
    cv::Mat band;
    cv::dilate(inside, band, cv::getStructuringElement(cv::MORPH_ELLIPSE, {61, 61}));
    band &= ~inside;
    const Sharpness in[3] = {sharpnessIn(clean, inside), sharpnessIn(*exported, inside), sharpnessIn(upscaled, inside)};
    const Sharpness out[3] = {sharpnessIn(clean, band), sharpnessIn(*exported, band), sharpnessIn(upscaled, band)};
    ratios.push_back(replaySeconds / editSeconds);
    std::printf("  %-12s %4dx%-4d %7.2fs %7.2fs %6.2fx | %7.0f %7.0f %7.0f %5.2fx | %7.0f %7.0f %7.0f %5.2fx | %6.0f %6.0f %6.0f\n",
                p.name, clean.cols, clean.rows, editSeconds, replaySeconds, replaySeconds / editSeconds, in[0].gradient,
                in[1].gradient, in[2].gradient, in[1].gradient / in[2].gradient, out[0].gradient, out[1].gradient,
                out[2].gradient, out[1].gradient / out[2].gradient, in[0].laplacian, in[1].laplacian, in[2].laplacian);
}

// Ten steps as a user makes them: three eraser repairs, a clone patch, the mask panel's fill,
// auto repair's Telea fill, a smoothing stroke, a sharpen, a dehaze and a face change.
std::vector<pm::EditStep> fullHistory(const cv::Mat& damaged, const cv::Mat& damageFull, double* editSeconds) {
    std::vector<pm::EditStep> steps;
    cv::Mat working = bench::workingImageOf(damaged, kWorkingResolution);
    const cv::Size size = working.size();
    const cv::Mat all = workingMaskOf(damageFull, size);
    cv::Mat labels;
    const int n = cv::connectedComponents(all, labels);
    const auto t0 = Clock::now();
    for (int i = 1; i <= std::min(n - 1, 3); ++i) {
        const cv::Mat one = labels == i;
        Repair r = eraserRepairOf(working, one);
        working = r.result;
        steps.push_back(std::move(r.step));
    }
    {
        cv::Mat source = cv::Mat::zeros(size, CV_8UC1);
        cv::circle(source, {size.width / 3, size.height / 3}, size.width / 30, cv::Scalar(255), cv::FILLED);
        const cv::Mat patch = pm::applyGaussianTool04(source, working, 9);
        cv::Mat alpha;
        cv::extractChannel(patch, alpha, 3);
        const cv::Point offset(size.width / 10, size.height / 12);
        working = pm::compositePatch(working, patch, 1.0f, offset);
        steps.push_back({size, pm::clonePatchEdit(alpha, pm::identityCoordinates(patch.size()), 1.0f, offset)});
    }
    const cv::Mat spots = scratches(size, 2, 11);
    working = pm::fillMask(working, spots);
    steps.push_back({size, pm::MaskFillEdit{spots, cv::INPAINT_NS, pm::kMaskFillRadius}});
    const cv::Mat dust = scratches(size, 2, 13);
    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    for (int c = 0; c < 3; ++c) cv::inpaint(planes[c].clone(), dust, planes[c], 5.0, cv::INPAINT_TELEA);
    cv::merge(planes, working);
    steps.push_back({size, pm::MaskFillEdit{dust, cv::INPAINT_TELEA, 5.0}});
    cv::Mat stroke = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(stroke, {size.width * 2 / 3, size.height / 2}, size.width / 20, cv::Scalar(255), cv::FILLED);
    cv::Mat feathered = stroke.clone();
    working = pm::applyGaussianBlur(feathered, working, 9, 15);
    steps.push_back({size, pm::SmoothEdit{stroke, 9, 15}});
    steps.push_back({size, pm::SharpenEdit{3.0}});
    steps.push_back({size, pm::DehazeEdit{20, 3, 0.7}});
    cv::Mat after = working.clone();
    after(cv::Rect(size.width / 2, size.height / 6, size.width / 8, size.height / 6)) += cv::Scalar(12, 6, -6, 0);
    steps.push_back({size, pm::deltaEdit(working, after)});
    *editSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    return steps;
}

}  // namespace

int main() {
    pm::setLogSink([](const std::string&) {});
    const std::vector<Photo> photos = {{"building.jpg", 4}, {"baboon.jpg", 6}, {"fruits.jpg", 6}};
    const double startMiB = peakMiB();

    // The history first, while the process's peak still belongs to nothing else.
    {
        const cv::Mat clean = mirroredTile("building.jpg", 4);
        const cv::Mat damageFull = scratches(clean.size(), 3, 7);
        cv::Mat damaged = clean.clone();
        damaged.setTo(cv::Scalar(240, 240, 240, 255), damageFull);
        double editSeconds = 0;
        const std::vector<pm::EditStep> steps = fullHistory(damaged, damageFull, &editSeconds);
        size_t recordBytes = 0;
        for (const pm::EditStep& s : steps) recordBytes += pm::editStepBytes(s);
        const double beforeMiB = peakMiB();
        std::optional<cv::Mat> exported;
        const double replaySeconds = secondsOf([&] { exported = pm::replayEdits(damaged, steps); });
        const double photoMiB = double(damaged.total() * damaged.elemSize()) / (1 << 20);
        std::printf("photomend-bench-fullres: export at the photo's own size (working size %d px)\n\n", kWorkingResolution);
        std::printf("Full history of %zu steps on building.jpg mirrored to %dx%d\n", steps.size(), clean.cols, clean.rows);
        std::printf("  edits at working size %.2fs, replay %.2fs (%.2fx)\n", editSeconds, replaySeconds,
                    replaySeconds / editSeconds);
        std::printf("  edit record %.1f MiB; photo %.1f MiB (B, G, R, A)\n", double(recordBytes) / (1 << 20), photoMiB);
        std::printf("  peak RSS: at start %.0f MiB, before the replay %.0f MiB, after %.0f MiB (%.1f photos)\n",
                    startMiB, beforeMiB, peakMiB(), (peakMiB() - beforeMiB) / photoMiB);
        // Each step on its own, to show where the replay's time goes.
        static const char* const kinds[] = {"eraser", "clone", "mask fill", "smoothing", "dehaze",
                                            "sharpen", "denoise", "colourise", "change", "restart"};
        cv::Mat full = damaged.clone();
        std::printf("  per step:");
        for (const pm::EditStep& s : steps) {
            const double t = secondsOf([&] { pm::replayStep(full, damaged, s); });
            std::printf(" %s %.2fs;", kinds[s.action.index()], t);
        }
        std::printf("\n");
        // Denoising is left out of the history: at the photo's size it alone outlasts the rest.
        cv::Mat denoised = full.clone();
        const cv::Mat working = bench::workingImageOf(damaged, kWorkingResolution);
        const double denoiseWorking = secondsOf([&] { (void)pm::denoiseImg(working, 3.0); });
        const double denoiseFull =
            secondsOf([&] { pm::replayStep(denoised, damaged, {working.size(), pm::DenoiseEdit{3.0}}); });
        std::printf("  denoise (strength 3) alone: working size %.2fs, replay %.2fs (%.2fx)\n\n", denoiseWorking,
                    denoiseFull, denoiseFull / denoiseWorking);
    }

    std::printf("One eraser repair of three scratches: time, then mean squared gradient inside the repair and in a\n"
                "30-pixel band around it (undamaged photo / export / bicubic upscale of the working result,\n"
                "export against upscale), then Laplacian variance inside (photo / export / upscale)\n");
    std::printf("  %-12s %9s %8s %8s %7s | %7s %7s %7s %6s | %7s %7s %7s %6s | %6s %6s %6s\n", "photo", "size", "edit",
                "replay", "ratio", "photo", "export", "upscale", "ratio", "photo", "export", "upscale", "ratio", "photo",
                "export", "upscl");
    std::vector<double> ratios;
    for (const Photo& p : photos) repairFigures(p, ratios);
    double sum = 0;
    for (double r : ratios) sum += r;
    if (!ratios.empty()) std::printf("  mean replay/edit time ratio %.2fx\n", sum / double(ratios.size()));
    std::printf("  peak RSS at the end %.0f MiB\n", peakMiB());
    return 0;
}
