/*
 * Runs the two blocking HTTPS transfers of a remote job through httpsRequest: a GET of the switch
 * script, whose answer is split into flags, and a POST of the picture's JSON body to a tool URL
 * given by the caller. Both pass on the caller's CA file and cancel callback. Both use the
 * protocol's default timeout when the caller's is zero or below. The flags are what toolUrl
 * chooses a host by.
 */
#include "engine/remote/remote_job.h"

#include "engine/core/log.h"

namespace pm {

std::string shortenedForLog(const std::string& text) {
    // Bodies of up to 64 characters are logged whole; a 200-character body logs its first 64
    // characters and "... (200 characters)".
    if (text.size() <= 64) return text;
    return text.substr(0, 64) + "... (" + std::to_string(text.size()) + " characters)";
}

std::optional<std::vector<std::string>> fetchEndpointFlags(const RemoteHosts& hosts,
                                                           const RemoteTransferOptions& options, std::string* error) {
    HttpsRequest request;
    request.url = switchScriptUrl(hosts);
    // A timeout of zero or below means the protocol's 20-second switch-check default.
    request.timeoutSeconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kSwitchCheckTimeoutSeconds;
    request.caFile = options.caFile;
    request.cancelled = options.cancelled;
    request.maxBodyBytes = kMaxTextAnswerBytes;
    const HttpsResponse response = httpsRequest(request);
    // Only a transport error counts as failure; a non-200 status still has its body split into
    // flags.
    if (!response.error.empty()) {
        if (error) *error = response.error;
        logLine("switch check failed: %s", response.error.c_str());
        return std::nullopt;
    }
    std::vector<std::string> flags = splitSwitchAnswer(response.body);
    std::string listed;
    // Each flag is quoted so empty pieces stay visible: "1,,0" logs ("1", "", "0").
    for (const std::string& f : flags) listed += (listed.empty() ? "" : ", ") + ("\"" + f + "\"");
    logLine("Endpoints: (%s)", listed.c_str());
    return flags;
}

HttpsResponse postImageRequest(const std::string& url, const Picture& picture, const RemoteTransferOptions& options) {
    HttpsRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {"Content-Type: application/json", "Accept: application/json"};
    request.body = imageRequestBody(picture);
    request.timeoutSeconds = options.timeoutSeconds > 0 ? options.timeoutSeconds : kImageRequestTimeoutSeconds;
    request.caFile = options.caFile;
    request.cancelled = options.cancelled;
    // The response is returned whatever its status, and the caller judges it; the lines below only
    // log it.
    HttpsResponse response = httpsRequest(request);

    std::string headers;
    for (const std::string& h : response.headers) headers += (headers.empty() ? "" : "; ") + h;
    logLine("%s", headers.c_str());
    // Only status 200 counts as success; any other status is logged, after the transport error
    // when there is one.
    if (response.status == 200) {
        logLine("print str %s", shortenedForLog(response.body).c_str());
    } else {
        if (!response.error.empty()) logLine("request failed: %s", response.error.c_str());
        logLine("There was an error connecting with the server, the status code returned was %i",
                static_cast<int>(response.status));
    }
    return response;
}

}  // namespace pm
