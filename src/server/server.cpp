#include "server/server.h"

#include <httplib.h>

#include <chrono>
#include <exception>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/protocol.h"

namespace pm::server {
namespace {

// What a picture endpoint does with the decoded picture.
enum class Answer { Mask, Photo };

struct RequestFailure {
    int status;
    std::string message;
};

cv::Mat bgrOf(const Picture& picture) {
    cv::Mat bgr;
    cv::cvtColor(picture.raster, bgr, picture.isGrey() ? cv::COLOR_GRAY2BGR : cv::COLOR_RGBA2BGR);
    return bgr;
}

Picture decodeRequestPicture(const std::string& body, long long maxPixels) {
    std::string why;
    const std::optional<std::string> text = imageValueOfBody(body, &why);
    if (!text) throw RequestFailure{400, why};
    const Bytes bytes = base64Decode(*text);
    if (bytes.empty()) throw RequestFailure{400, "\"image_val\" holds no picture"};
    if (const auto size = probeImageSize(bytes); size && static_cast<long long>(size->width) * size->height > maxPixels)
        throw RequestFailure{413, "the picture has more than " + std::to_string(maxPixels) + " pixels"};
    std::optional<Picture> picture = decodePicture(bytes, &why, maxPixels);
    if (!picture) throw RequestFailure{400, "\"image_val\" is not a JPEG or PNG picture: " + why};
    return *picture;
}

std::string encodeAnswer(const cv::Mat& result, Answer kind, cv::Size expected) {
    if (result.empty() || result.size() != expected) throw std::runtime_error("the algorithm gave no picture of the sent size");
    if (kind == Answer::Mask) {
        cv::Mat mask = result;
        if (mask.channels() != 1) cv::cvtColor(mask, mask, cv::COLOR_BGR2GRAY);
        // A mask must keep its exact values: PNG.
        return base64Encode(encodePng(Picture::fromRaster(mask)), 64);
    }
    return base64Encode(encodeJpeg(UIImageFromCVMat(result), 1.0), 64);
}

void setText(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

httplib::Server::Handler pictureHandler(const ServerOptions& options,
                                        std::function<cv::Mat(const cv::Mat&)> algorithm, Answer kind) {
    return [maxPixels = options.maxPixels, algorithm = std::move(algorithm), kind](const httplib::Request& req,
                                                                                   httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        try {
            const Picture picture = decodeRequestPicture(req.body, maxPixels);
            const cv::Mat bgr = bgrOf(picture);
            const cv::Mat result = algorithm(bgr);
            setText(res, 200, encodeAnswer(result, kind, bgr.size()));
        } catch (const RequestFailure& f) {
            setText(res, f.status, f.message + "\n");
        } catch (const std::exception& e) {
            logLine("%s failed: %s", req.path.c_str(), e.what());
            setText(res, 500, "the picture could not be processed\n");
        } catch (...) {
            setText(res, 500, "the picture could not be processed\n");
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logLine("%s %s %d %zu bytes in, %zu out, %lld ms", req.method.c_str(), req.path.c_str(), res.status,
                req.body.size(), res.body.size(), static_cast<long long>(ms.count()));
    };
}

void configure(httplib::SSLServer& server, const ServerOptions& options) {
    const int workers = std::max(1, options.workers);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<size_t>(workers)); };
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_read_timeout(options.readTimeoutSeconds, 0);
    server.set_write_timeout(options.readTimeoutSeconds, 0);
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const char* what = res.status == 413 ? "the body is larger than this server accepts\n"
                               : res.status == 404 ? "there is nothing at this path\n"
                                                   : "the request was refused\n";
            res.set_content(what, "text/plain; charset=utf-8");
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        setText(res, 500, "the request could not be handled\n");
    });
}

}  // namespace

struct PhotomendServer::Impl {
    std::unique_ptr<httplib::SSLServer> repair;
    std::unique_ptr<httplib::SSLServer> colorize;
    std::thread repairThread;
    std::thread colorizeThread;
};

PhotomendServer::PhotomendServer(ServerOptions options, ServerAlgorithms algorithms)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    impl_->repair = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    impl_->colorize = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    httplib::SSLServer& repair = *impl_->repair;
    httplib::SSLServer& colorize = *impl_->colorize;
    configure(repair, options_);
    configure(colorize, options_);

    repair.Post("/repairvlm", pictureHandler(options_, algorithms.repairMask, Answer::Mask));
    repair.Post("/improveface", pictureHandler(options_, algorithms.restoreFaces, Answer::Photo));
    repair.Get(kSwitchScriptPath, [answer = options_.switchAnswer](const httplib::Request&, httplib::Response& res) {
        setText(res, 200, answer);
    });
    repair.Get(kVideoOfTheMonthPath, [link = options_.videoOfTheMonth](const httplib::Request&, httplib::Response& res) {
        setText(res, 200, link);
    });
    colorize.Post("/", pictureHandler(options_, algorithms.colorize, Answer::Photo));
}

PhotomendServer::~PhotomendServer() { stop(); }

bool PhotomendServer::start(std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!impl_->repair->is_valid() || !impl_->colorize->is_valid())
        return fail("the certificate " + options_.certFile + " or its key " + options_.keyFile + " cannot be used");
    if (!impl_->repair->bind_to_port(options_.bindHost, options_.repairPort))
        return fail("cannot listen on " + options_.bindHost + ":" + std::to_string(options_.repairPort));
    if (!impl_->colorize->bind_to_port(options_.bindHost, options_.colorizePort)) {
        impl_->repair->stop();
        return fail("cannot listen on " + options_.bindHost + ":" + std::to_string(options_.colorizePort));
    }
    impl_->repairThread = std::thread([s = impl_->repair.get()] { s->listen_after_bind(); });
    impl_->colorizeThread = std::thread([s = impl_->colorize.get()] { s->listen_after_bind(); });
    // A stop before the listeners run would be missed by them; start returns once they run.
    for (int i = 0; i < 500 && !(impl_->repair->is_running() && impl_->colorize->is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void PhotomendServer::stop() {
    if (!impl_) return;
    for (auto* s : {impl_->repair.get(), impl_->colorize.get()})
        if (s) s->stop();
    if (impl_->repairThread.joinable()) impl_->repairThread.join();
    if (impl_->colorizeThread.joinable()) impl_->colorizeThread.join();
}

}  // namespace pm::server
