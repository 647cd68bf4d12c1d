// What a user of the command line waits for: whole `photomend-cli erase --precision 1` processes
// (start-up, decoding, the repair, encoding) on real photos with the four kinds of damage of the
// eraser benchmark, against CImg's patch inpainting of the same damage measured in the same run.
// Several builds of the command line can be given (for example the one before a change and the
// one after); each is measured against the same CImg times, and their outputs are compared.
//
//   photomend-bench-eraseprocess [CLI ...]     (default: the photomend-cli built beside it)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench_cases.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The command line's own working size on a machine with more than 1.1 GiB of memory.
constexpr int kResolution = 1024;
// Each run is repeated and its shortest time counts, so the pauses of a busy machine fall on
// no method in particular.
constexpr int kRuns = 3;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Wall time of a child process run to its end; negative when it did not exit cleanly.
double childSeconds(const std::vector<std::string>& args) {
    const auto start = Clock::now();
    if (!bench::runQuietly(args)) return -1;
    return seconds(Clock::now() - start);
}

// The real photos: the test photos and, where Debian's opencv-doc is installed, its samples.
std::vector<std::string> photos() {
    const std::string data = PHOTOMEND_TEST_DATA_DIR;
    const std::string samples = "/usr/share/doc/opencv-doc/examples/data";
    std::vector<std::string> found;
    for (const char* name : {"fruits.jpg", "building.jpg", "baboon.jpg", "home.jpg", "messi5.jpg"})
        found.push_back(data + "/" + name);
    for (const char* name : {"starry_night.jpg", "aero1.jpg", "board.jpg"}) {
        if (fs::exists(samples + "/" + name)) found.push_back(samples + "/" + name);
    }
    return found;
}

double geometricMean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += std::log(x);
    return v.empty() ? 0 : std::exp(s / static_cast<double>(v.size()));
}

double cimgSeconds(const bench::Case& c) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = Clock::now();
        bench::cimgRepair(c.damaged, c.mask);
        best = std::min(best, seconds(Clock::now() - start));
    }
    return best;
}

struct Erased {
    double seconds = 1e9;
    cv::Mat result;
};

Erased eraseProcess(const std::string& cli, const fs::path& photo, const fs::path& mask, const fs::path& out) {
    Erased e;
    for (int run = 0; run < kRuns; ++run) {
        const double s = childSeconds({cli, "erase", photo.string(), "--mask", mask.string(), "-o", out.string(),
                                       "--resolution", std::to_string(kResolution), "--precision", "1"});
        if (s < 0) return {-1, {}};
        e.seconds = std::min(e.seconds, s);
    }
    e.result = cv::imread(out.string(), cv::IMREAD_UNCHANGED);
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    // One line per case as it is measured: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> clis(argv + 1, argv + argc);
    if (clis.empty()) clis.push_back(PHOTOMEND_CLI_PATH);
    const fs::path temp = fs::temp_directory_path() / ("photomend-bench-eraseprocess-" + std::to_string(::getpid()));
    fs::create_directories(temp);

    std::printf("photomend-bench-eraseprocess: whole photomend-cli erase --precision 1 processes (start-up, decoding,\n"
                "repair, encoding) against CImg inpaint_patch (patch %u, on the damage's bounding box plus %d px) in\n"
                "the same run. Photos at a long side of %d px, seeded damage as in photomend-bench; shortest of %d\n"
                "runs; \"x CImg\" is the process's time over CImg's on the same case.\n",
                bench::kCimgPatchSize, bench::kCimgMargin, kResolution, kRuns);
    for (size_t k = 0; k < clis.size(); ++k) std::printf("  build %zu: %s\n", k + 1, clis[k].c_str());

    std::map<std::string, std::vector<std::vector<double>>> ratios;  // damage -> per build
    std::vector<std::vector<double>> all(clis.size());
    bool identical = true;
    unsigned seed = 20240601u;
    std::printf("\n  %-34s %8s", "case", "CImg s");
    for (size_t k = 0; k < clis.size(); ++k) std::printf("  build %zu s  x CImg", k + 1);
    std::printf("\n");
    for (const std::string& photo : photos()) {
        const cv::Mat original = bench::workingPhoto(photo, kResolution);
        for (const bench::Case& c : bench::makeCases(fs::path(photo).filename().string(), original, seed)) {
            const fs::path damaged = temp / "damaged.png", mask = temp / "mask.png", out = temp / "out.png";
            cv::imwrite(damaged.string(), c.damaged);
            cv::imwrite(mask.string(), c.mask);
            const double cimg = cimgSeconds(c);
            std::printf("  %-34s %8.3f", (c.photo + ", " + c.damage).c_str(), cimg);
            cv::Mat first;
            auto& perBuild = ratios[c.damage];
            perBuild.resize(clis.size());
            for (size_t k = 0; k < clis.size(); ++k) {
                const Erased e = eraseProcess(clis[k], damaged, mask, out);
                if (e.seconds < 0) {
                    std::printf("  build %zu failed\n", k + 1);
                    fs::remove_all(temp);
                    return 1;
                }
                if (k == 0) first = e.result;
                identical = identical && cv::norm(first, e.result, cv::NORM_INF) == 0;
                perBuild[k].push_back(e.seconds / cimg);
                all[k].push_back(e.seconds / cimg);
                std::printf("  %9.3f %7.3f", e.seconds, e.seconds / cimg);
            }
            std::printf("\n");
        }
        seed += 101u;
    }
    std::printf("\nGeometric means of the time ratios (x CImg), per kind of damage:\n");
    for (const auto& [damage, perBuild] : ratios) {
        std::printf("  %-20s", damage.c_str());
        for (const std::vector<double>& r : perBuild) std::printf("  %7.3f", geometricMean(r));
        std::printf("\n");
    }
    std::printf("  %-20s", "all cases");
    for (const std::vector<double>& r : all) std::printf("  %7.3f", geometricMean(r));
    std::printf("\n");
    if (clis.size() > 1) std::printf("Outputs of the builds: %s.\n", identical ? "bit-identical in every case" : "NOT identical");
    std::error_code ec;
    fs::remove_all(temp, ec);
    return identical ? 0 : 1;
}
