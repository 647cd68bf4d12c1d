#pragma once
// photomend-server: the remote protocol over HTTPS. Port 5015 serves auto repair
// ("/repairvlm"), face restore ("/improveface"), the server-switch script and the
// video-of-the-month script; port 5001 serves colourise ("/"). Each port processes a fixed number
// of pictures at once; bodies, pictures, connections and the time a request may take to arrive
// have limits; a bad request gets a 4xx answer, a failing algorithm a 500, and the server goes
// on serving.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

namespace pm::server {

// The three algorithms, on 8-bit BGR pictures. Each may throw; the request then gets a 500.
struct ServerAlgorithms {
    std::function<cv::Mat(const cv::Mat& bgr)> repairMask;  // CV_8UC1, 255 = damage, input size
    std::function<cv::Mat(const cv::Mat& bgr)> colorize;    // CV_8UC3, input size
    std::function<cv::Mat(const cv::Mat& bgr)> restoreFaces;
};

// The engine's algorithms: the damage model, the face cascade and the colour gallery are read
// once, here. Auto repair's mask is the learned damage detector's. Throws std::runtime_error
// "damage model not found: PATH" when the model cannot be read.
ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir,
                                  const std::string& damageModelPath = PHOTOMEND_DAMAGE_MODEL);

// A 2048-pixel photo at JPEG quality 1.0 in base64 stays far below the body limit.
constexpr std::size_t kDefaultMaxBodyBytes = 48u << 20;
// The editor never sends a picture longer than its working size, 2048 pixels.
constexpr int kDefaultMaxSide = 2048;

struct ServerOptions {
    std::string bindHost = "127.0.0.1";
    int repairPort = 5015;
    int colorizePort = 5001;
    std::string certFile;
    std::string keyFile;
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    int maxSide = kDefaultMaxSide;    // the longest side of a picture taken
    int workers = 2;                  // pictures processed at once, per port
    int maxConnections = 64;          // open connections per port; more are closed at once
    std::string switchAnswer = "1,1";
    std::string videoOfTheMonth;      // the link served by the video script; empty: empty answer
    // The longest wait for the next bytes of a request (and for a keep-alive connection's next
    // request): a client that stalls mid-request gives its connection back after this.
    long readTimeoutSeconds = 20;
    // The whole request, from its first byte to its last, must arrive within this, however
    // steadily a client trickles it.
    long requestTimeoutSeconds = 60;
};

// Everything the server answers, without the transport: cpp-httplib only carries requests to
// answer() and its answers back, so the answers can be checked (and fuzzed) in-process.
enum class ServerPort { Repair, Colorize };

struct ServerRequest {
    ServerPort port = ServerPort::Repair;
    std::string_view method;  // "GET", "POST", ...
    std::string_view path;
    std::string_view body;
};

struct ServerAnswer {
    int status = 200;
    std::string body;  // text/plain: the base64 picture, the script's answer or why it was refused
};

class RequestHandler {
public:
    RequestHandler(const ServerOptions& options, ServerAlgorithms algorithms);
    // Safe to call from several workers at once. Never throws: a failing algorithm is a 500.
    ServerAnswer answer(const ServerRequest& request) const;

    // Decoded request pictures held right now, and the most ever held at once. The workers are
    // the only callers, so the peak never exceeds their number.
    int liveDecodedPictures() const { return live_.load(); }
    int peakDecodedPictures() const { return peak_.load(); }

private:
    ServerAnswer answerPicture(std::string_view path, std::string_view body,
                               const std::function<cv::Mat(const cv::Mat&)>& algorithm, bool maskAnswer) const;

    std::size_t maxBodyBytes_;
    int maxSide_;
    std::string switchAnswer_;
    std::string videoOfTheMonth_;
    ServerAlgorithms algorithms_;
    mutable std::atomic<int> live_{0};
    mutable std::atomic<int> peak_{0};
};

// Serves both ports: each accepts on a thread of its own and gives every connection a thread
// for TLS, reading and writing, so slow or silent clients never hold the workers, which only
// process pictures. "/healthz" and "/metrics" are answered on the repair port.
class PhotomendServer {
public:
    PhotomendServer(ServerOptions options, ServerAlgorithms algorithms);
    ~PhotomendServer();
    PhotomendServer(const PhotomendServer&) = delete;
    PhotomendServer& operator=(const PhotomendServer&) = delete;

    // Binds both ports and starts serving. False with a one-line reason when the certificate
    // cannot be used or a port is taken (the reason names the port).
    bool start(std::string* error);
    // Stops accepting, answers 503 on health, lets the requests already read finish and closes
    // idle connections. True when all of them ended within `grace`.
    bool drain(std::chrono::seconds grace);
    // Stops at once: reads in progress are cut; requests being processed finish first.
    void stop();
    const ServerOptions& options() const { return options_; }
    const RequestHandler& handler() const { return *handler_; }
    std::string metricsText() const;

private:
    struct Impl;
    ServerOptions options_;
    std::shared_ptr<const RequestHandler> handler_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pm::server
