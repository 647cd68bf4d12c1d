#pragma once
// Where photomend-server keeps its certificate. The editor reads the same place, so the local
// server's own certificate is the one it trusts for the local default.
#include <string>

namespace pm {

// $XDG_DATA_HOME/photomend-server, else $HOME/.local/share/photomend-server.
std::string defaultServerDataDir();
std::string serverCertificatePath(const std::string& dataDir);
std::string serverKeyPath(const std::string& dataDir);

// True for names that always mean this machine: "127.0.0.1" (any 127.x address), "localhost",
// "::1".
bool isLoopbackHost(const std::string& host);

}  // namespace pm
