#pragma once
// A small HTTPS client on libcurl: one transfer per call, certificates always verified, a
// transfer the caller can abort. Qt-free, so the editor, the CLI and the tests share it.
#include <functional>
#include <string>
#include <vector>

namespace pm {

struct HttpsRequest {
    std::string url;
    std::string method = "GET";
    std::string body;
    std::vector<std::string> headers;  // "Name: value"
    long timeoutSeconds = 20;
    std::string caFile;                 // empty: the system's trust store; never verification off
    std::function<bool()> cancelled;    // polled during the transfer; true aborts it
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
