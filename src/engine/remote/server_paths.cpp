/*
 * Builds the server's data folder and its certificate and key paths from the environment, and
 * recognises loopback host names.
 */
#include "engine/remote/server_paths.h"

#include <cstdlib>

namespace pm {

std::string defaultServerDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg) return std::string(xdg) + "/photomend-server";
    const char* home = std::getenv("HOME");
    // With neither variable set, the path starts at the current directory:
    // "./.local/share/photomend-server".
    return std::string(home && *home ? home : ".") + "/.local/share/photomend-server";
}

std::string serverCertificatePath(const std::string& dataDir) { return dataDir + "/localhost-cert.pem"; }
std::string serverKeyPath(const std::string& dataDir) { return dataDir + "/localhost-key.pem"; }

bool isLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace pm
