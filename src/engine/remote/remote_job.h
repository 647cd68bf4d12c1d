#pragma once
// The two transfers of a remote job, shared by the editor and the CLI: the server-switch check
// and the image request. Each makes its own client, blocks its thread and writes the protocol's
// log lines.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"

namespace pm {

struct RemoteTransferOptions {
    std::string caFile;  // empty: the system's trust store
    long timeoutSeconds = 0;
    std::function<bool()> cancelled;
};

// GET of the switch script. The split answer on success; nullopt when the transfer failed, in
// which case the caller keeps its previous flags. Logs "Endpoints: ..." on success.
std::optional<std::vector<std::string>> fetchEndpointFlags(const RemoteHosts& hosts,
                                                           const RemoteTransferOptions& options,
                                                           std::string* error = nullptr);

// POST of {"image_val": ...} with the JSON headers. Logs the answer's headers, the start of a
// 200 body ("print str ...") or the failed status.
HttpsResponse postImageRequest(const std::string& url, const Picture& picture, const RemoteTransferOptions& options);

// The log text of a long body: its first 64 characters and its length.
std::string shortenedForLog(const std::string& text);

}  // namespace pm
