// The answers of photomend-server, apart from the HTTPS transport that carries them.
#include <exception>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/protocol.h"
#include "server/server.h"

namespace pm::server {
namespace {

// Thrown by the decoding steps; answerPicture turns it into an answer with its own status, while
// any other exception becomes 500.
struct RequestFailure {
    int status;
    std::string message;
};

// Counts a decoded picture for as long as the request holds it.
class HeldPicture {
public:
    // live_ is raised for the object's lifetime, and peak keeps the highest live count seen. On
    // failure compare_exchange_weak reloads seen, so the loop ends once peak is at least now.
    HeldPicture(std::atomic<int>& live, std::atomic<int>& peak) : live_(live) {
        const int now = ++live_;
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    ~HeldPicture() { --live_; }
    HeldPicture(const HeldPicture&) = delete;
    HeldPicture& operator=(const HeldPicture&) = delete;

private:
    std::atomic<int>& live_;
};

// Grey rasters are widened to three channels and all others are read as RGBA, so every algorithm
// gets a BGR picture.
cv::Mat bgrOf(const Picture& picture) {
    cv::Mat bgr;
    cv::cvtColor(picture.raster, bgr, picture.isGrey() ? cv::COLOR_GRAY2BGR : cv::COLOR_RGBA2BGR);
    return bgr;
}

// Two 400 refusals: no image value in the body, with imageValueOfBody's reason, or a value that
// decodes to no bytes.
Bytes requestPictureBytes(std::string_view body) {
    std::string why;
    const std::optional<std::string> text = imageValueOfBody(body, &why);
    if (!text) throw RequestFailure{400, why};
    Bytes bytes = base64Decode(*text);
    if (bytes.empty()) throw RequestFailure{400, "\"image_val\" holds no picture"};
    return bytes;
}

Picture decodeRequestPicture(const Bytes& bytes, long long maxPixels) {
    if (!isJpegOrPng(bytes)) throw RequestFailure{400, "\"image_val\" is not a JPEG or PNG picture"};
    // The size is probed before decoding, so an oversize picture is refused undecoded; the product
    // is taken in long long so large sides cannot overflow int. E.g. with maxPixels 50,000,000 an
    // 8000 × 8000 picture (64,000,000) gets 413. When no size can be probed, decodePicture still
    // gets the bound.
    if (const auto size = probeImageSize(bytes); size && static_cast<long long>(size->width) * size->height > maxPixels)
        throw RequestFailure{413, "the picture has more than " + std::to_string(maxPixels) + " pixels"};
    std::string why;
    std::optional<Picture> picture = decodePicture(bytes, &why, maxPixels);
    if (!picture) throw RequestFailure{400, "\"image_val\" is not a JPEG or PNG picture: " + why};
    return std::move(*picture);
}

// The result must match the sent picture's size and be 8-bit grey or BGR; anything else throws
// std::runtime_error, which answerPicture answers with 500.
std::string encodeAnswer(const cv::Mat& result, bool maskAnswer, cv::Size expected) {
    if (result.empty() || result.size() != expected || result.depth() != CV_8U ||
        (result.channels() != 1 && result.channels() != 3))
        throw std::runtime_error("the algorithm gave no 8-bit picture of the sent size");
    if (maskAnswer) {
        cv::Mat mask = result;
        if (mask.channels() != 1) cv::cvtColor(mask, mask, cv::COLOR_BGR2GRAY);
        // A mask must keep its exact values: PNG.
        return base64Encode(encodePng(Picture::fromRaster(mask)), 64);
    }
    // Results that are not masks go back as JPEG.
    return base64Encode(encodeJpeg(UIImageFromCVMat(result), 1.0), 64);
}

}  // namespace

RequestHandler::RequestHandler(const ServerOptions& options, ServerAlgorithms algorithms)
    : maxBodyBytes_(options.maxBodyBytes),
      maxPixels_(options.maxPixels),
      switchAnswer_(options.switchAnswer),
      videoOfTheMonth_(options.videoOfTheMonth),
      algorithms_(std::move(algorithms)) {}

// Routes by port first: the repair port serves the two GET paths and the two picture paths, and
// the colorize port serves only "/". HEAD counts as GET, and every other path gets 404.
ServerAnswer RequestHandler::answer(const ServerRequest& request) const {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const bool post = request.method == "POST";
    if (request.port == ServerPort::Repair) {
        if (request.path == kSwitchScriptPath || request.path == kVideoOfTheMonthPath) {
            if (!get) return {405, "this path answers GET only\n"};
            return {200, request.path == kSwitchScriptPath ? switchAnswer_ : videoOfTheMonth_};
        }
        if (request.path == "/repairvlm" || request.path == "/improveface") {
            if (!post) return {405, "this path answers POST only\n"};
            const bool repair = request.path == "/repairvlm";
            return answerPicture(request.path, request.body, repair ? algorithms_.repairMask : algorithms_.restoreFaces,
                                 repair);
        }
    } else if (request.path == "/") {
        if (!post) return {405, "this path answers POST only\n"};
        return answerPicture(request.path, request.body, algorithms_.colorize, false);
    }
    return {404, "there is nothing at this path\n"};
}

ServerAnswer RequestHandler::answerPicture(std::string_view path, std::string_view body,
                                           const std::function<cv::Mat(const cv::Mat&)>& algorithm,
                                           bool maskAnswer) const {
    // A body over the bound gets 413 before any decoding.
    if (body.size() > maxBodyBytes_) return {413, "the body is larger than this server accepts\n"};
    try {
        const Bytes bytes = requestPictureBytes(body);
        // Held from just before decoding until the answer is built, so the live count covers the
        // decoded picture and the algorithm's work.
        const HeldPicture held(live_, peak_);
        const cv::Mat bgr = bgrOf(decodeRequestPicture(bytes, maxPixels_));
        if (!algorithm) throw std::runtime_error("this server has no algorithm for the path");
        return {200, encodeAnswer(algorithm(bgr), maskAnswer, bgr.size())};
    } catch (const RequestFailure& f) {
        return {f.status, f.message + "\n"};
    } catch (const std::exception& e) {
        logLine("%.*s failed: %s", static_cast<int>(path.size()), path.data(), e.what());
    } catch (...) {
        logLine("%.*s failed", static_cast<int>(path.size()), path.data());
    }
    return {500, "the picture could not be processed\n"};
}

}  // namespace pm::server
