/*
 * Runs one blocking HTTPS transfer through a libcurl easy handle and returns the body, the final
 * header block and the status. httpsRequest sets the options and wires three callbacks:
 * collectBody writes into a size-capped BodySink, collectHeader keeps the last header block, and
 * checkCancelled polls the request's cancel function. It then performs the transfer and turns any
 * failure into a short error text with status 0 and an empty body. libcurl's global set-up is done
 * once, before the first handle is created.
 */
#include "engine/remote/https_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace pm {
namespace {

// libcurl's global set-up is not thread-safe; the first request does it once for the process.
void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// body points into the response being built; tooLarge tells httpsRequest that the cap, not the
// network, ended the transfer.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* target) {
    auto* sink = static_cast<BodySink*>(target);
    const size_t n = size * count;
    // Comparing against the room left rather than size plus n cannot overflow, and the body never
    // passes the limit, so the subtraction does not wrap; with limit 10, 8 bytes held and a chunk
    // of 3, the chunk is refused.
    if (n > sink->limit - sink->body->size()) {
        // Returning less than was handed over ends the transfer.
        sink->tooLarge = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

size_t collectHeader(char* data, size_t size, size_t count, void* target) {
    // libcurl hands over one header line at a time, line end included; the blank line closing a
    // block ends up empty and is not kept.
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    auto* headers = static_cast<std::vector<std::string>*>(target);
    // A redirect or a 100-continue starts a new header block; keep only the final answer's.
    if (line.rfind("HTTP/", 0) == 0) headers->clear();
    if (!line.empty()) headers->push_back(std::move(line));
    return size * count;
}

int checkCancelled(void* request, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* r = static_cast<const HttpsRequest*>(request);
    // An empty cancel function never cancels; a non-zero return makes libcurl stop with
    // CURLE_ABORTED_BY_CALLBACK.
    return r->cancelled && r->cancelled() ? 1 : 0;
}

}  // namespace

HttpsResponse httpsRequest(const HttpsRequest& request) {
    ensureCurlInitialised();
    HttpsResponse response;
    // The handle is released on every return path, including the early ones below.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "the HTTP client could not be created";
        return response;
    }
    CURL* h = curl.get();
    // Zero-filled so that an empty first byte after a failure means libcurl wrote no detail.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    // Only HTTPS: a configured host must never be reached in the clear.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    // The limit covers the whole transfer, connection included.
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // Keeps libcurl from using signals for timeouts, which do not mix with other threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectBody);
    BodySink sink{&response.body, request.maxBodyBytes};
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.headers);
    // The transfer-info callback is called only while progress reporting is switched on.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &request);

    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes; libcurl reads it from request.body
        // during the transfer.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (!request.body.empty()) {
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    curl_slist* headerList = nullptr;
    // libcurl would otherwise announce large bodies with "Expect: 100-continue" and wait for it.
    headerList = curl_slist_append(headerList, "Expect:");
    // Caller headers come after the empty Expect, so a caller's own Expect line is sent as well.
    for (const std::string& header : request.headers) headerList = curl_slist_append(headerList, header.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList);

    const CURLcode result = curl_easy_perform(h);
    curl_slist_free_all(headerList);
    if (result != CURLE_OK) {
        // Later checks overwrite the text, so a size overrun wins over cancellation, which wins
        // over libcurl's message.
        response.error = errorText[0] ? errorText : curl_easy_strerror(result);
        if (result == CURLE_ABORTED_BY_CALLBACK) response.error = "cancelled";
        if (sink.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            response.error = "the answer is larger than " + std::to_string(request.maxBodyBytes) + " bytes";
        // No complete answer: the status of a half-received one must not pass for success.
        response.status = 0;
        response.body.clear();
        return response;
    }
    // A completed transfer keeps any status, 4xx and 5xx included, with an empty error; callers
    // must check status themselves.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

}  // namespace pm
