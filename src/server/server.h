#pragma once
// photomend-server: the remote protocol over HTTPS. Port 5015 serves auto repair
// ("/repairvlm"), face restore ("/improveface"), the server-switch script and the
// video-of-the-month script; port 5001 serves colourise ("/"). Each port has a fixed number of
// worker threads; bodies and pictures have size limits; a bad request gets a 4xx answer, a
// failing algorithm a 500, and the server goes on serving.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace pm::server {

// The three algorithms, on 8-bit BGR pictures. Each may throw; the request then gets a 500.
struct ServerAlgorithms {
    std::function<cv::Mat(const cv::Mat& bgr)> repairMask;  // CV_8UC1, 255 = damage, input size
    std::function<cv::Mat(const cv::Mat& bgr)> colorize;    // CV_8UC3, input size
    std::function<cv::Mat(const cv::Mat& bgr)> restoreFaces;
};

// The engine's algorithms: the face cascade and the colour gallery are read once, here.
ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir);

// A 2048-pixel photo at JPEG quality 1.0 in base64 stays far below the body limit.
constexpr std::size_t kDefaultMaxBodyBytes = 48u << 20;
constexpr long long kDefaultMaxPixels = 4096LL * 4096LL;

struct ServerOptions {
    std::string bindHost = "127.0.0.1";
    int repairPort = 5015;
    int colorizePort = 5001;
    std::string certFile;
    std::string keyFile;
    std::size_t maxBodyBytes = kDefaultMaxBodyBytes;
    long long maxPixels = kDefaultMaxPixels;
    int workers = 2;                  // per port
    std::string switchAnswer = "1,1";
    std::string videoOfTheMonth;      // the link served by the video script; empty: empty answer
    long readTimeoutSeconds = 60;
};

class PhotomendServer {
public:
    PhotomendServer(ServerOptions options, ServerAlgorithms algorithms);
    ~PhotomendServer();
    PhotomendServer(const PhotomendServer&) = delete;
    PhotomendServer& operator=(const PhotomendServer&) = delete;

    // Binds both ports and starts serving on threads of its own. False with a reason when the
    // certificate cannot be read or a port is taken.
    bool start(std::string* error);
    // Stops both listeners and waits for their threads; running requests finish first.
    void stop();
    const ServerOptions& options() const { return options_; }

private:
    struct Impl;
    ServerOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pm::server
