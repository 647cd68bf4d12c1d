// photomend-server's answer to one request, without the sockets: the input's first byte picks
// the port and the method, the bytes up to the first line end are the path and the rest is the
// body. Quick stand-ins take the place of the restoration algorithms, which are not what
// untrusted requests reach first.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <opencv2/imgproc.hpp>

#include "engine/remote/protocol.h"
#include "server/server.h"

namespace {

const pm::server::RequestHandler& handler() {
    static const pm::server::RequestHandler instance = [] {
        pm::server::ServerOptions options;
        options.maxBodyBytes = 1u << 20;
        options.maxSide = 1000;
        pm::server::ServerAlgorithms algorithms;
        algorithms.repairMask = [](const cv::Mat& bgr) {
            cv::Mat grey;
            cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
            return grey > 128;
        };
        algorithms.colorize = [](const cv::Mat& bgr) { return bgr.clone(); };
        algorithms.restoreFaces = [](const cv::Mat& bgr) {
            if (bgr.cols < 4) throw std::runtime_error("too small");  // a failing algorithm
            return cv::Mat(bgr.size(), CV_8UC3, cv::Scalar(1, 2, 3));
        };
        return pm::server::RequestHandler(options, algorithms);
    }();
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t lineEnd = input.find('\n');
    pm::server::ServerRequest request;
    request.port = (data[0] & 1) ? pm::server::ServerPort::Colorize : pm::server::ServerPort::Repair;
    request.method = (data[0] & 2) ? "GET" : "POST";
    request.path = input.substr(0, lineEnd);
    request.body = lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    const pm::server::ServerAnswer answer = handler().answer(request);
    switch (answer.status) {
        case 200: break;
        case 400: case 404: case 405: case 413: case 500:
            if (answer.body.empty()) std::abort();  // every refusal says why
            return 0;
        default: std::abort();
    }
    if (request.method == "GET") return 0;
    // A picture answer is a picture of the sent picture's size.
    const auto sent = pm::decodeBase64ToImage(*pm::imageValueOfBody(request.body));
    const auto answered = pm::decodeBase64ToImage(answer.body);
    if (!sent || !answered || sent->raster.size() != answered->raster.size()) std::abort();
    if (handler().liveDecodedPictures() != 0) std::abort();
    return 0;
}
