#pragma once
// photomend-cli remote: auto repair, colourise or face restore of one photo through a
// processing server, with the editor's protocol and answer handling.
#include <ostream>
#include <string>

namespace pm::cli {

struct RemoteOptions {
    std::string tool;    // "repair", "colorize" or "faces"
    std::string photo;   // JPEG, PNG, TIFF, WebP or BMP
    std::string output;  // .jpg/.jpeg or .png; never the photo itself
    std::string server;  // "host", "host:port" or "https://host[:port]"; empty: the local photomend-server
    std::string caFile;  // empty: the local server's own certificate for it, else the system's store
    long checkTimeoutSeconds = 20;
    long requestTimeoutSeconds = 210;
    bool verbose = false;  // also write the protocol's log lines to stderr
    bool fullRes = false;  // write the result at the photo's own size, with its metadata
};

// Returns the process exit code: 0 when the result was written; otherwise one error line.
int runRemote(const RemoteOptions& options, std::ostream& err);

}  // namespace pm::cli
