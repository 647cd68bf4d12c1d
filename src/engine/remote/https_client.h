#pragma once
// A small HTTPS client on libcurl: one transfer per call, certificates always verified, a
// transfer the caller can abort. Qt-free, so the editor, the CLI and the tests share it.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pm {

// Far above any picture answer: a 100-megapixel JPEG at the best quality, in base64.
constexpr std::size_t kDefaultMaxAnswerBytes = 64u << 20;
// The switch flags and the video link are a line of text.
constexpr std::size_t kMaxTextAnswerBytes = 64u << 10;

struct HttpsRequest {
    std::string url;
    std::string method = "GET";
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    long timeoutSeconds = 20;
    std::string caFile;                 // empty: the system's trust store; never verification off
    std::function<bool()> cancelled;    // polled during the transfer; true aborts it
    // The largest answer body taken. A larger one is refused as it arrives (or as soon as its
    // announced length is seen), so a runaway server cannot fill the memory.
    std::size_t maxBodyBytes = kDefaultMaxAnswerBytes;
};

struct HttpsResponse {
    long status = 0;                   // 0 when no HTTP answer arrived
    std::string body;
    std::vector<std::string> headers;  // the answer's header lines, without line ends
    std::string error;                 // non-empty when the transfer failed
};

// Runs one request to its end, on the calling thread. Blocking; call it off the UI thread.
HttpsResponse httpsRequest(const HttpsRequest& request);

}  // namespace pm
