// photomend-bench-scan: a 600-dpi A4 scan (5000 x 7000 pixels, 16 bits per channel) opened in
// the editor, against the same pixels as an 8-bit JPEG: the editor's peak memory (each open in
// a child process of its own, offscreen) and the time to open; then the full-resolution export
// of the 16-bit scan to TIFF against the same export of the JPEG.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "offscreen_editor.h"
#include "engine/core/codec.h"
#include "engine/core/log.h"
#include "engine/fullres/deep_export.h"
#include "engine/fullres/replay.h"

namespace {

using Clock = std::chrono::steady_clock;
const cv::Size kScan(5000, 7000);

double seconds(const std::function<void()>& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// building.jpg enlarged to the scan's size, at 16 bits with a smooth lamp fall-off across the
// page, so that the low byte carries information as a scanner's does.
cv::Mat scanPixels() {
    cv::Mat photo = cv::imread(PHOTOMEND_TEST_DATA_DIR "/building.jpg", cv::IMREAD_COLOR);
    cv::resize(photo, photo, kScan, 0, 0, cv::INTER_CUBIC);
    cv::Mat deep;
    photo.convertTo(deep, CV_32FC3, 257.0);
    cv::Mat falloff(kScan, CV_32FC1);
    for (int y = 0; y < kScan.height; ++y) falloff.row(y).setTo(0.9 + 0.1 * y / kScan.height);
    cv::Mat channels[3];
    cv::split(deep, channels);
    for (cv::Mat& c : channels) c = c.mul(falloff);
    cv::merge(channels, 3, deep);
    deep.convertTo(deep, CV_16UC3);
    return deep;
}

struct OpenFigures {
    double peakMiB = 0;
    double openSeconds = 0;
};

// The editor opens `path` (or nothing, when empty) in a child process; its peak resident size
// and the time openPhotoFile took come back through a pipe.
OpenFigures openInEditor(const std::string& path, int& argc, char** argv) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        pm::setLogSink([](const std::string&) {});  // the editor's diagnostics would bury the table
        OpenFigures f;
        {
            // Closed before _exit, which runs no destructor, so its temporary folder goes too.
            OffscreenEditor editor(argc, argv);
            QApplication::processEvents();
            const QString photo = QString::fromStdString(path);
            if (!path.empty()) f.openSeconds = seconds([&] { editor.vc().openPhotoFile(photo); });
            for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            f.peakMiB = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
        }
        (void)!write(fds[1], &f, sizeof f);
        _exit(0);
    }
    close(fds[1]);
    OpenFigures f;
    if (read(fds[0], &f, sizeof f) != sizeof f) f = {};
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return f;
}

// The export's work without a window: decode, replay (no edits), the pixels to write, encode.
double exportSeconds(const std::string& path) {
    return seconds([&] {
        const auto bytes = pm::readFileBytes(path);
        const auto original = pm::decodeFullResolution(*bytes);
        const auto replayed = pm::replayEdits(*original, {});
        const cv::Mat out = pm::exportPixels(*bytes, *original, *replayed, pm::ExportFormat::Tiff);
        (void)pm::encodeExport(out, pm::ExportFormat::Tiff, *bytes);
    });
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("photomend-bench-scan-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string jpeg = (dir / "scan8.jpg").string();
    const std::string lzw = (dir / "scan16-lzw.tif").string();
    const std::string raw = (dir / "scan16.tif").string();
    {
        const cv::Mat deep = scanPixels();
        cv::imwrite(lzw, deep, {cv::IMWRITE_TIFF_COMPRESSION, 5});
        cv::imwrite(raw, deep, {cv::IMWRITE_TIFF_COMPRESSION, 1});
        cv::Mat eight;
        deep.convertTo(eight, CV_8UC3, 1.0 / 257.0);
        cv::imwrite(jpeg, eight, {cv::IMWRITE_JPEG_QUALITY, 95});
    }
    const auto mib = [](const std::string& p) { return std::filesystem::file_size(p) / 1048576.0; };

    std::printf("A %d x %d scan opened in the editor (offscreen, each in a fresh process)\n", kScan.width, kScan.height);
    std::printf("  %-34s %9s %9s %10s %9s\n", "file", "file MiB", "peak MiB", "x jpeg", "open x");
    const OpenFigures idle = openInEditor({}, argc, argv);
    std::printf("  %-34s %9s %9.0f\n", "(no photo: the editor alone)", "-", idle.peakMiB);
    const OpenFigures peer = openInEditor(jpeg, argc, argv);
    for (const auto& [name, path] : {std::pair{"8-bit JPEG q95 (the peer)", jpeg},
                                     std::pair{"16-bit TIFF, LZW", lzw}, std::pair{"16-bit TIFF, uncompressed", raw}}) {
        const OpenFigures f = path == jpeg ? peer : openInEditor(path, argc, argv);
        std::printf("  %-34s %9.0f %9.0f %10.2f %9.2f\n", name, mib(path), f.peakMiB, f.peakMiB / peer.peakMiB,
                    f.openSeconds / peer.openSeconds);
    }
    std::printf("  (the editor's goal: a peak under 1024 MiB)\n\n");

    const double jpegExport = exportSeconds(jpeg);
    const double deepExport = exportSeconds(lzw);
    std::printf("Full-resolution export to TIFF, no edits: the 16-bit LZW scan takes %.2f x the time of the\n"
                "8-bit JPEG of the same pixels\n", deepExport / jpegExport);
    std::filesystem::remove_all(dir);
    return 0;
}
