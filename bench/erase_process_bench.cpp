// What a user of the command line waits for: whole `photomend-cli erase --precision 1` processes
// (start-up, decoding, the repair, encoding) on real photos with the four kinds of damage of the
// eraser benchmark, against whole processes of the CImg peer (the same reading and writing
// around CImg's patch inpainting) in the same run. Both the wall time and the processor time
// (user + system, all threads) of each process are taken: on a busy machine the wall time
// mostly measures the wait for a processor, the processor time does not. Several builds of the
// command line can be given (for example the one before a change and the one after); each is
// measured against the same CImg runs, and their outputs are compared.
//
//   photomend-bench-eraseprocess [CLI ...]     (default: the photomend-cli built beside it)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "bench_cases.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The command line's own working size on a machine with more than 1.1 GiB of memory.
constexpr int kResolution = 1024;
// Each process runs this often and its shortest times count, so the pauses of a busy machine
// fall on no method in particular.
constexpr int kRuns = 3;

// A folder of its own for the run's files, removed however the run ends.
struct TempDir {
    fs::path path;
    explicit TempDir(fs::path p) : path(std::move(p)) { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

struct Times {
    double wall = 1e9, cpu = 1e9;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// The shortest wall and processor times of kRuns runs of a process; nothing when one failed.
std::optional<Times> timeProcess(const std::vector<std::string>& args) {
    Times best;
    for (int run = 0; run < kRuns; ++run) {
        struct rusage usage {};
        const auto start = Clock::now();
        if (!bench::runQuietly(args, &usage)) return std::nullopt;
        best.wall = std::min(best.wall, std::chrono::duration<double>(Clock::now() - start).count());
        best.cpu = std::min(best.cpu, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return best;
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

// Time ratios against CImg, per build: wall and processor time.
struct Ratios {
    std::vector<std::vector<double>> wall, cpu;
    void add(size_t build, const Times& ours, const Times& cimg) {
        wall.resize(std::max(wall.size(), build + 1));
        cpu.resize(std::max(cpu.size(), build + 1));
        wall[build].push_back(ours.wall / cimg.wall);
        cpu[build].push_back(ours.cpu / cimg.cpu);
    }
    void print(const std::string& name) const {
        std::printf("  %-20s", name.c_str());
        for (size_t k = 0; k < wall.size(); ++k) std::printf("  %7.3f %7.3f", geometricMean(wall[k]), geometricMean(cpu[k]));
        std::printf("\n");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // One line per case as it is measured: the whole run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> clis(argv + 1, argv + argc);
    if (clis.empty()) clis.push_back(PHOTOMEND_CLI_PATH);
    const TempDir temp(fs::temp_directory_path() / ("photomend-bench-eraseprocess-" + std::to_string(::getpid())));
    const fs::path damaged = temp.path / "damaged.png", mask = temp.path / "mask.png", out = temp.path / "out.png";

    std::printf("photomend-bench-eraseprocess: whole photomend-cli erase --precision 1 processes against whole\n"
                "processes of the CImg peer (the same reading and writing around inpaint_patch %u on the damage's\n"
                "bounding box plus %d px) in the same run. Photos at a long side of %d px, seeded damage as in\n"
                "photomend-bench; shortest of %d runs. \"wall\" and \"cpu\" are each process's time over CImg's on\n"
                "the same case (cpu: user + system, all threads).\n",
                bench::kCimgPatchSize, bench::kCimgMargin, kResolution, kRuns);
    for (size_t k = 0; k < clis.size(); ++k) std::printf("  build %zu: %s\n", k + 1, clis[k].c_str());
    std::printf("\n  %-34s %15s", "case", "CImg wall/cpu s");
    for (size_t k = 0; k < clis.size(); ++k) std::printf("  build %zu wall/cpu s  x wall  x cpu", k + 1);
    std::printf("\n");

    std::map<std::string, Ratios> byDamage;
    Ratios all;
    bool identical = true;
    unsigned seed = 20240601u;
    for (const std::string& photo : photos()) {
        const cv::Mat original = bench::workingPhoto(photo, kResolution);
        for (const bench::Case& c : bench::makeCases(fs::path(photo).filename().string(), original, seed)) {
            cv::imwrite(damaged.string(), c.damaged);
            cv::imwrite(mask.string(), c.mask);
            const auto cimg = timeProcess({PHOTOMEND_CIMG_ERASE_PATH, damaged.string(), mask.string(), out.string()});
            if (!cimg) {
                std::printf("the CImg peer failed on %s, %s\n", c.photo.c_str(), c.damage.c_str());
                return 1;
            }
            std::printf("  %-34s %7.3f/%-7.3f", (c.photo + ", " + c.damage).c_str(), cimg->wall, cimg->cpu);
            cv::Mat first;
            for (size_t k = 0; k < clis.size(); ++k) {
                const auto ours = timeProcess({clis[k], "erase", damaged.string(), "--mask", mask.string(), "-o",
                                               out.string(), "--resolution", std::to_string(kResolution),
                                               "--precision", "1"});
                if (!ours) {
                    std::printf("  build %zu failed\n", k + 1);
                    return 1;
                }
                const cv::Mat result = cv::imread(out.string(), cv::IMREAD_UNCHANGED);
                if (k == 0) first = result;
                identical = identical && result.size() == first.size() && cv::norm(first, result, cv::NORM_INF) == 0;
                byDamage[c.damage].add(k, *ours, *cimg);
                all.add(k, *ours, *cimg);
                std::printf("  %9.3f/%-9.3f %6.3f %6.3f", ours->wall, ours->cpu, ours->wall / cimg->wall,
                            ours->cpu / cimg->cpu);
            }
            std::printf("\n");
        }
        seed += 101u;
    }
    std::printf("\nGeometric means of the time ratios (x CImg, wall then cpu for each build), per kind of damage:\n");
    for (const auto& [damage, ratios] : byDamage) ratios.print(damage);
    all.print("all cases");
    if (clis.size() > 1) std::printf("Outputs of the builds: %s.\n", identical ? "bit-identical in every case" : "NOT identical");
    return identical ? 0 : 1;
}
