#pragma once
// The processing servers the editor talks to, from the preferences. By default every host is
// the local photomend-server on 127.0.0.1, whose own certificate is the one trusted; any other
// host is checked against the system's trust store (or the CA file the user names).
//
// Preference keys: "serverWebHost" (the product web host, may carry ":port"),
// "serverPrimaryHost", "serverFallbackHost", "serverColorizeHost", "serverCaFile".
#include <QString>
#include <string>

#include "engine/remote/protocol.h"

namespace pm {

constexpr const char* kLocalServerHost = "127.0.0.1";
// The local server answers the switch script on its repair port.
QString defaultWebHost();

// The configured hosts; empty preferences read as the local defaults.
RemoteHosts configuredRemoteHosts();
// Writes the hosts; a host equal to its default is stored as empty, so the default can change.
void setConfiguredRemoteHosts(const RemoteHosts& hosts);
// True when every host is this machine's default server, which the editor may start itself.
bool usesLocalDefaultServer(const RemoteHosts& hosts);

// The data folder and certificate of the local photomend-server.
QString localServerDataDir();
QString localServerCertificate();

// The CA file to check a host's certificate against (empty: the system's trust store). A CA
// file named in "serverCaFile" wins; otherwise a loopback host is trusted only with the local
// server's own certificate.
std::string caFileForHost(const std::string& hostOrUrl);

// The video-of-the-month script on the product web host.
std::string videoOfTheMonthUrl();

}  // namespace pm
