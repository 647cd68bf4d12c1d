// photomend-bench-remote: the round trip of each remote tool through a photomend-server on this
// machine (encode, HTTPS, decode, the server's algorithm, the answer and its local handling),
// next to the same algorithm called in-process on the same picture. The ratio is what the
// protocol costs on top of the work itself.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/remote_job.h"
#include "server/certificate.h"
#include "server/server.h"

namespace {

using Clock = std::chrono::steady_clock;

double medianSeconds(int runs, const std::function<void()>& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pm;
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setLogSink([](const std::string&) {});

    const std::string address = "127.0.77." + std::to_string(2 + ::getpid() % 200);
    const auto dir = std::filesystem::temp_directory_path() / ("pm-bench-remote-" + std::to_string(::getpid()));
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string error;
    if (!server::makeSelfSignedCertificate(cert, key, {address}, 1, &error)) {
        std::fprintf(stderr, "certificate: %s\n", error.c_str());
        return 1;
    }
    server::ServerOptions options;
    options.bindHost = address;
    options.certFile = cert;
    options.keyFile = key;
    const server::ServerAlgorithms algorithms =
        server::engineAlgorithms(PHOTOMEND_FACE_CASCADE, PHOTOMEND_GALLERY_DIR);
    server::PhotomendServer server(options, algorithms);
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", error.c_str());
        return 1;
    }

    const RemoteHosts hosts{address + ":5015", address, address, address};
    RemoteTransferOptions transfer{cert, 210, nullptr};
    struct Tool {
        const char* name;
        RemoteTool fx;
        std::function<cv::Mat(const cv::Mat&)> algorithm;
    };
    const Tool tools[] = {{"auto repair", RemoteTool::AutoRepair, algorithms.repairMask},
                          {"colorize", RemoteTool::Colorize, algorithms.colorize},
                          {"face restore", RemoteTool::FaceRestore, algorithms.restoreFaces}};

    std::printf("Remote round trip through photomend-server on %s (median of %d runs)\n", address.c_str(), runs);
    std::printf("%-14s %-12s %12s %12s %10s %12s %10s\n", "tool", "photo", "in-process", "round trip", "ratio",
                "handling", "body (MB)");
    for (const char* name : {"fruits.jpg", "building.jpg"}) {
        auto photo = readPicture(std::string(PHOTOMEND_TEST_DATA_DIR "/") + name);
        if (!photo) continue;
        // The editor's working image on a machine with enough memory: 1024 pixels on the long side.
        const cv::Size2d size = workingSizeFor(*photo, 1024);
        const cv::Mat imageMat = imageMatFromPicture(imageWithImage(*photo, size.width, size.height));
        for (const Tool& tool : tools) {
            Picture sent = pictureToSend(imageMat);
            if (tool.fx == RemoteTool::FaceRestore) sent = pictureForFaceRestore(sent);
            cv::Mat bgr;
            cv::cvtColor(sent.raster, bgr, cv::COLOR_RGBA2BGR);
            const double direct = medianSeconds(runs, [&] { tool.algorithm(bgr); });
            size_t bodyBytes = imageRequestBody(sent).size();
            bool ok = true;
            std::optional<Picture> answer;
            // The transfer: switch check, request, the server's work and the answer's decoding.
            const double trip = medianSeconds(runs, [&] {
                const auto flags = fetchEndpointFlags(hosts, transfer);
                const HttpsResponse r = postImageRequest(
                    toolUrl(hosts, tool.fx, flags.value_or(std::vector<std::string>{})), sent, transfer);
                answer = decodeBase64ToImage(r.body);
                ok = ok && r.status == 200 && answer;
            });
            // The editor's handling of the answer: the local fill of a repair mask, the 2048 copy.
            const double handling = answer ? medianSeconds(runs, [&] { applyRemoteAnswer(*answer, tool.fx, sent); }) : 0;
            std::printf("%-14s %-12s %10.3f s %10.3f s %9.2fx %10.3f s %10.2f%s\n", tool.name, name, direct, trip,
                        trip / direct, handling, bodyBytes / 1048576.0, ok ? "" : "  (failed)");
        }
    }
    server.stop();
    std::filesystem::remove_all(dir);
    return 0;
}
