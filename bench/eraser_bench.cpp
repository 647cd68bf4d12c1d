// The eraser's repair measured against its peers in the same run: cv::inpaint (Telea and
// Navier-Stokes) and CImg's patch-based inpainting, on real photos with synthetic damage; the
// cost of one exact fill step against one masked matchTemplate; the peak memory of
// photomend-cli erase on a 1024-pixel photo.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "bench_cases.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/inpaint/eraser.h"

namespace {

namespace fs = std::filesystem;
using bench::Case;
using bench::kCimgMargin;
using bench::kCimgPatchSize;
using bench::cimgRepair;
using bench::makeCases;
using bench::workingPhoto;
using Clock = std::chrono::steady_clock;

// The photos are brought to a long side of 512 (the editor's working size on small devices)
// to keep the whole run within a few minutes.
constexpr int kBenchResolution = 512;
// One radius serves both cv::inpaint methods and the header line that names it.
constexpr double kTeleaNsRadius = 5;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Texture measure: 3x3 Sobel gradients of the grey image in float, their magnitude, averaged over
// the mask's pixels; runCase divides it by the original's, so blur gives a ratio well below 1.
double meanGradientInside(const cv::Mat& bgr, const cv::Mat& mask) {
    cv::Mat grey, dx, dy, magnitude;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::Sobel(grey, dx, CV_32F, 1, 0, 3);
    cv::Sobel(grey, dy, CV_32F, 0, 1, 3);
    cv::magnitude(dx, dy, magnitude);
    return cv::mean(magnitude, mask)[0];
}

// `result` keeps the output of the last run, which is the one scored.
struct Timed {
    double seconds = 0;  // mean time of one run
    cv::Mat result;
};

// Quick methods are repeated until their time is readable; slow ones run once.
Timed timeIt(const std::function<cv::Mat()>& run) {
    Timed t;
    int runs = 0;
    const auto start = Clock::now();
    do {
        t.result = run();
        ++runs;
    } while (seconds(Clock::now() - start) < 0.2 && runs < 20);
    // The total divided by the number of runs gives the mean of one run.
    t.seconds = seconds(Clock::now() - start) / runs;
    return t;
}

struct Row {
    std::string method;
    double seconds = 0;
    double psnr = 0;
    // psnr is measured inside the mask against the undamaged photo; texture is the ratio from
    // meanGradientInside.
    double texture = 0;
};

cv::Mat oursRepair(const cv::Mat& bgr, const cv::Mat& mask, std::optional<int> precision) {
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    pm::EraserSettings settings;
    // Without a precision the eraser keeps its default settings, which the table lists as the
    // initial setting.
    if (precision) settings = pm::gatherPrecision(settings, *precision);
    // The repair works on four channels, so the B, G, R case is widened here and narrowed back
    // below.
    const cv::Mat repaired = pm::eraserRepair(bgra, mask, settings);
    cv::Mat out;
    cv::cvtColor(repaired, out, cv::COLOR_BGRA2BGR);
    return out;
}


std::vector<Row> runCase(const Case& c) {
    // Measured once on the undamaged photo and shared as the denominator of every method's texture
    // ratio.
    const double originalTexture = meanGradientInside(c.original, c.mask);
    struct Method {
        const char* name;
        std::function<cv::Mat()> run;
    };
    // The lambdas capture c by reference, which is valid while runCase runs; this order is the
    // order the rows print in.
    const Method methods[] = {
        {"ours precision 0", [&] { return oursRepair(c.damaged, c.mask, 0); }},
        {"ours precision 1", [&] { return oursRepair(c.damaged, c.mask, 1); }},
        {"ours initial (half size)", [&] { return oursRepair(c.damaged, c.mask, std::nullopt); }},
        {"cv::inpaint Telea r5", [&] {
             cv::Mat out;
             cv::inpaint(c.damaged, c.mask, out, kTeleaNsRadius, cv::INPAINT_TELEA);
             return out;
         }},
        {"cv::inpaint NS r5", [&] {
             cv::Mat out;
             cv::inpaint(c.damaged, c.mask, out, kTeleaNsRadius, cv::INPAINT_NS);
             return out;
         }},
        {"CImg inpaint_patch 9", [&] { return cimgRepair(c.damaged, c.mask); }},
    };
    std::vector<Row> rows;
    for (const Method& m : methods) {
        // Each method is timed on the same damaged photo and mask; the last output is scored
        // against the original.
        const Timed t = timeIt(m.run);
        rows.push_back({m.name, t.seconds, bench::psnrOver(t.result, c.original, c.mask),
                        meanGradientInside(t.result, c.mask) / originalTexture});
    }
    return rows;
}

// rfind at position 0 is a prefix test; when no method matches, the first row stands in.
const Row& rowOf(const std::vector<Row>& rows, const std::string& prefix) {
    for (const Row& r : rows) {
        if (r.method.rfind(prefix, 0) == 0) return r;
    }
    return rows.front();
}

void printCase(const Case& c, const std::vector<Row>& rows) {
    // The damaged photo's own PSNR in the mask is the baseline a repair should rise above.
    const double damagedPsnr = bench::psnrOver(c.damaged, c.original, c.mask);
    std::printf("\n%s, %s: %dx%d, %d masked px, damaged PSNR in mask %.2f dB\n", c.photo.c_str(), c.damage.c_str(),
                c.original.cols, c.original.rows, cv::countNonZero(c.mask), damagedPsnr);
    std::printf("  %-26s %10s %9s %9s %9s %8s\n", "method", "time ms", "x CImg", "x Telea", "PSNR dB", "texture");
    // Speed is printed as ratios against the CImg and Telea rows of this same case.
    const Row& cimg = rowOf(rows, "CImg");
    const Row& telea = rowOf(rows, "cv::inpaint Telea");
    for (const Row& r : rows) {
        std::printf("  %-26s %10.2f %9.3f %9.2f %9.2f %8.3f\n", r.method.c_str(), r.seconds * 1e3,
                    r.seconds / cimg.seconds, r.seconds / telea.seconds, r.psnr, r.texture);
    }
}

// One exact fill step against one masked matchTemplate over the same crop: the search is the
// step's unavoidable cost, so the ratio shows what the rest of the step adds.
struct StepCost {
    std::string photo;
    cv::Size crop;
    // Counted by the fill's progress callback, one per call.
    long steps = 0;
    double fillSeconds = 0;
    double matchSeconds = 0;
};

StepCost measureStepCost(const Case& c) {
    StepCost cost;
    cost.photo = c.photo + ", " + c.damage;
    cv::Mat bgra;
    cv::cvtColor(c.damaged, bgra, cv::COLOR_BGR2BGRA);
    pm::EraserSettings settings = pm::gatherPrecision(pm::EraserSettings{}, 0);
    const auto job = pm::eraserCrop(bgra, c.mask, settings);
    // With no crop the cost keeps zero steps, and main skips such cases.
    if (!job) return cost;
    cost.crop = job->image.size();
    const cv::Mat third = cv::Mat::zeros(job->mask.size(), CV_8UC1);
    const auto start = Clock::now();
    // The callback's two arguments are ignored; only the number of calls counts.
    pm::inpaintNew(job->image, job->mask, third, settings, [&](long, long) { ++cost.steps; });
    cost.fillSeconds = seconds(Clock::now() - start);

    cv::Mat work;
    cv::cvtColor(job->image, work, cv::COLOR_BGRA2BGR);
    // The search runs on the crop as three float channels in 0 to 1.
    work.convertTo(work, CV_32FC3, 1.0 / 255.0);
    // The template's side: a patch radius of 8 gives 17.
    const int side = 2 * settings.patchRadius + 1;
    // A template on the fill front: centred on the mask's first painted pixel, half known.
    cv::Point p;
    // minMaxLoc reports the first maximum in row order, so with 255s in the mask p is the first
    // painted pixel.
    cv::minMaxLoc(job->mask, nullptr, nullptr, nullptr, &p);
    const cv::Rect window = cv::Rect(p.x - side / 2, p.y - side / 2, side, side) & cv::Rect({0, 0}, work.size());
    // The clipped window can be narrower than side; clamping its corner into 0..cols-side and
    // 0..rows-side restores a full square: p = (3, 40) with side 17 gives x = 0, width 17.
    const cv::Rect templRect(std::clamp(window.x, 0, work.cols - side), std::clamp(window.y, 0, work.rows - side), side,
                             side);
    const cv::Mat templ = work(templRect).clone();
    cv::Mat known = job->mask(templRect) == 0, knownF;
    // Known template pixels (outside the mask) weigh 1.0 and unknown ones 0, copied to three
    // channels so the weights match the template's channels.
    known.convertTo(knownF, CV_32F, 1.0 / 255.0);
    cv::Mat templMask;
    cv::merge(std::vector<cv::Mat>{knownF, knownF, knownF}, templMask);
    cv::Mat score;
    constexpr int kRuns = 30;
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = Clock::now();
        cv::matchTemplate(work, templ, score, cv::TM_SQDIFF, templMask);
        times.push_back(seconds(Clock::now() - t0));
    }
    // The median of 30 runs: nth_element places the 15th smallest time at index 15.
    std::nth_element(times.begin(), times.begin() + kRuns / 2, times.end());
    cost.matchSeconds = times[kRuns / 2];
    return cost;
}

// Peak resident memory of a child process, in MiB; negative when it did not run cleanly.
double childPeakMiB(const std::vector<std::string>& args) {
    struct rusage usage {};
    if (!bench::runQuietly(args, &usage)) return -1;
    // ru_maxrss divided by 1024 turns kilobytes into MiB.
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// Computed through logarithms, so every ratio must be positive; an empty list gives 0.
double geometricMean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += std::log(x);
    return v.empty() ? 0 : std::exp(s / static_cast<double>(v.size()));
}

}  // namespace

int main() {
    // The engine's step diagnostics would drown the tables.
    pm::setLogSink([](const std::string&) {});
    // Start of the whole run, for the total printed at the end.
    const auto benchStart = Clock::now();
    const std::string data = PHOTOMEND_TEST_DATA_DIR;

    std::printf("photomend-bench: the eraser against cv::inpaint (Telea, NS, radius %.0f) and CImg inpaint_patch "
                "(patch %u)\n",
                kTeleaNsRadius, kCimgPatchSize);
    std::printf("Photos are brought to a working long side of %d px for speed. Damage is seeded synthetic, painted\n"
                "near-white into the photo; the mask covers it. PSNR and texture are measured inside the mask\n"
                "against the undamaged photo; texture = mean gradient magnitude of the result / of the original\n"
                "(1 = as much texture as the original, blur gives far below 1). CImg runs on the mask's bounding box\n"
                "plus %d px instead of the whole photo (its search is local). \"x CImg\" and \"x Telea\" are time\n"
                "ratios against those peers in this run.\n",
                kBenchResolution, kCimgMargin);

    std::vector<Case> all;
    unsigned seed = 20240601u;
    // Three photos of four cases each give 12 cases; the seed moves by 101 per photo so each photo
    // gets its own damage.
    for (const char* photo : {"fruits.jpg", "building.jpg", "baboon.jpg"}) {
        const cv::Mat original = workingPhoto(data + "/" + photo, kBenchResolution);
        for (Case& c : makeCases(photo, original, seed)) all.push_back(std::move(c));
        seed += 101u;
    }

    // Keyed by method name, so the summary prints the methods in alphabetical order.
    std::map<std::string, std::vector<double>> speedVsCimg;  // method -> time ratios
    struct QualityRow {
        std::string name;
        double psnr0, psnr1, psnrInit, psnrCimg, tex0, tex1, texInit, texCimg;
    };
    std::vector<QualityRow> quality;
    for (const Case& c : all) {
        const std::vector<Row> rows = runCase(c);
        printCase(c, rows);
        const Row& cimg = rowOf(rows, "CImg");
        for (const Row& r : rows) speedVsCimg[r.method].push_back(r.seconds / cimg.seconds);
        // Only stroke and blob cases enter the quality table.
        if (c.damage.find("stroke") != std::string::npos || c.damage.find("blob") != std::string::npos) {
            const Row& p0 = rowOf(rows, "ours precision 0");
            const Row& p1 = rowOf(rows, "ours precision 1");
            const Row& init = rowOf(rows, "ours initial");
            quality.push_back({c.photo + ", " + c.damage, p0.psnr, p1.psnr, init.psnr, cimg.psnr, p0.texture,
                               p1.texture, init.texture, cimg.texture});
        }
    }

    std::printf("\nSpeed against CImg inpaint_patch, geometric mean of time ratios over all %zu cases:\n", all.size());
    for (const auto& [method, ratios] : speedVsCimg) std::printf("  %-26s %8.3f x CImg\n", method.c_str(), geometricMean(ratios));
    // operator[] inserts an empty list for a missing name, and its geometric mean is then 0.
    const double p1Ratio = geometricMean(speedVsCimg["ours precision 1"]);
    const double p0Ratio = geometricMean(speedVsCimg["ours precision 0"]);
    std::printf("  target precision 1 faster than CImg (< 1): %.3f, %s\n", p1Ratio, p1Ratio < 1 ? "met" : "NOT met");
    std::printf("  target precision 0 within 2x of CImg (<= 2): %.3f, %s\n", p0Ratio, p0Ratio <= 2 ? "met" : "NOT met");

    std::printf("\nQuality inside stroke and blob masks (targets: PSNR >= CImg's, texture kept 0.8-1.25):\n");
    std::printf("  %-30s %8s %8s %8s %8s | %7s %7s %7s %7s\n", "case", "PSNR p0", "PSNR p1", "PSNR in", "CImg", "tex p0",
                "tex p1", "tex in", "CImg");
    for (const QualityRow& q : quality) {
        // A method meets the target only with PSNR at least CImg's and a texture ratio from 0.8 to
        // 1.25.
        auto mark = [&](double psnr, double tex) { return psnr >= q.psnrCimg && tex >= 0.8 && tex <= 1.25; };
        std::printf("  %-30s %8.2f %8.2f %8.2f %8.2f | %7.3f %7.3f %7.3f %7.3f   p0 %s, p1 %s, initial %s\n",
                    q.name.c_str(), q.psnr0, q.psnr1, q.psnrInit, q.psnrCimg, q.tex0, q.tex1, q.texInit, q.texCimg,
                    mark(q.psnr0, q.tex0) ? "met" : "NOT met", mark(q.psnr1, q.tex1) ? "met" : "NOT met",
                    mark(q.psnrInit, q.texInit) ? "met" : "NOT met");
    }

    std::printf("\nOne exact fill step (precision 0) against one masked cv::matchTemplate (TM_SQDIFF, 3-channel float\n"
                "mask, 17x17 template) over the same crop; steps counted by the progress callback (target <= 1.5):\n");
    std::printf("  %-30s %9s %6s %10s %11s %12s %7s\n", "case", "crop", "steps", "fill ms", "ms / step", "match ms",
                "ratio");
    for (const Case& c : all) {
        if (c.damage.find("blob") == std::string::npos && c.damage.find("stroke") == std::string::npos) continue;
        const StepCost s = measureStepCost(c);
        if (s.steps == 0) continue;
        // Mean time per step against the median match time; a ratio up to 1.5 meets the target.
        const double perStep = s.fillSeconds / static_cast<double>(s.steps);
        const std::string crop = std::to_string(s.crop.width) + "x" + std::to_string(s.crop.height);
        std::printf("  %-30s %9s %6ld %10.1f %11.3f %12.3f %7.2f %s\n", s.photo.c_str(), crop.c_str(), s.steps,
                    s.fillSeconds * 1e3, perStep * 1e3, s.matchSeconds * 1e3, perStep / s.matchSeconds,
                    perStep / s.matchSeconds <= 1.5 ? "met" : "NOT met");
    }

    // Peak memory of the command-line repair on building.jpg enlarged to a working long side of
    // 1024, with a stroke and a blob to fill.
    const fs::path temp = fs::temp_directory_path() / ("photomend-bench-" + std::to_string(::getpid()));
    fs::create_directories(temp);
    cv::Mat memoryMask;
    for (const Case& c : all) {
        if (c.photo != "building.jpg") continue;
        if (c.damage.find("stroke") == std::string::npos && c.damage.find("blob") == std::string::npos) continue;
        // The union of building.jpg's stroke and blob masks.
        memoryMask = memoryMask.empty() ? c.mask.clone() : (memoryMask | c.mask);
    }
    const std::string maskPath = (temp / "mask.png").string();
    const std::string outPath = (temp / "out.jpg").string();
    cv::imwrite(maskPath, memoryMask);
    const std::string cli = PHOTOMEND_CLI_PATH;
    const std::string photo = data + "/building.jpg";
    // The --help run gives the memory the program and its libraries take before any work.
    const double floorMiB = childPeakMiB({cli, "--help"});
    std::printf("\nPeak memory (ru_maxrss of the child) of photomend-cli erase, building.jpg at --resolution 1024\n"
                "(1024x707), stroke + blob mask; target below 200 MB. Floor = photomend-cli --help (libraries loaded).\n");
    std::printf("  %-28s %10s %9s %10s\n", "run", "peak MiB", "x floor", "x 200 MB");
    // MiB times 1048576 bytes over 200e6: 150 MiB gives 157286400 / 200e6 ≈ 0.786.
    std::printf("  %-28s %10.1f %9.2f %10.3f\n", "photomend-cli --help", floorMiB, 1.0, floorMiB * 1048576.0 / 200e6);
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"erase --precision 0", {cli, "erase", photo, "--mask", maskPath, "-o", outPath, "--resolution", "1024", "--precision", "0"}},
        {"erase --precision 1", {cli, "erase", photo, "--mask", maskPath, "-o", outPath, "--resolution", "1024", "--precision", "1"}},
    };
    for (const auto& [name, args] : runs) {
        const auto t0 = Clock::now();
        // The time covers the whole child process, start-up included.
        const double mib = childPeakMiB(args);
        const double s = seconds(Clock::now() - t0);
        // A negative peak marks a run that failed; its row says so and the loop moves on.
        if (mib < 0) {
            std::printf("  %-28s failed to run\n", name);
            continue;
        }
        std::printf("  %-28s %10.1f %9.2f %10.3f   %s (%.2f s)\n", name, mib, mib / floorMiB, mib * 1048576.0 / 200e6,
                    mib * 1048576.0 < 200e6 ? "met" : "NOT met", s);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing at the end of the run.
    fs::remove_all(temp, ec);

    std::printf("\nTotal bench time %.1f s\n", seconds(Clock::now() - benchStart));
    return 0;
}
