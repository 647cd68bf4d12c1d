/*
 * Reads and writes the processing-server hosts as preferences, filling empty values with the local
 * server's defaults. The two helpers are mirror images: an empty stored value reads back as its
 * default, and a value equal to its default is written back as empty. A saved default therefore
 * keeps following kLocalServerHost and kRepairPort. caFileForHost and videoOfTheMonthUrl build on
 * the same preferences when a host is used.
 */
#include "app/remote/server_config.h"

#include "app/platform/services.h"
#include "engine/remote/server_paths.h"

namespace pm {
namespace {

// The value is trimmed before the empty check, so a preference holding only spaces also reads as
// the fallback.
std::string stringPreference(const char* key, const QString& fallback) {
    const QString value = Preferences::valueForKey(QString::fromLatin1(key)).toString().trimmed();
    return (value.isEmpty() ? fallback : value).toStdString();
}

void setStringPreference(const char* key, const std::string& value, const QString& fallback) {
    const QString v = QString::fromStdString(value).trimmed();
    Preferences::setValue(QString::fromLatin1(key), v == fallback ? QString() : v);
}

}  // namespace

// Joins the local host and the repair port with a colon, the same host-with-port form a configured
// web host may take.
QString defaultWebHost() { return QStringLiteral("%1:%2").arg(QLatin1String(kLocalServerHost)).arg(kRepairPort); }

RemoteHosts configuredRemoteHosts() {
    const QString local = QString::fromLatin1(kLocalServerHost);
    return {stringPreference("serverWebHost", defaultWebHost()), stringPreference("serverPrimaryHost", local),
            stringPreference("serverFallbackHost", local), stringPreference("serverColorizeHost", local)};
}

void setConfiguredRemoteHosts(const RemoteHosts& hosts) {
    const QString local = QString::fromLatin1(kLocalServerHost);
    setStringPreference("serverWebHost", hosts.webHost, defaultWebHost());
    setStringPreference("serverPrimaryHost", hosts.primaryHost, local);
    setStringPreference("serverFallbackHost", hosts.fallbackHost, local);
    setStringPreference("serverColorizeHost", hosts.colorizeHost, local);
}

bool usesLocalDefaultServer(const RemoteHosts& hosts) {
    const std::string local = kLocalServerHost;
    return hosts.webHost == defaultWebHost().toStdString() && hosts.primaryHost == local &&
           hosts.fallbackHost == local && hosts.colorizeHost == local;
}

QString localServerDataDir() { return QString::fromStdString(defaultServerDataDir()); }

QString localServerCertificate() { return QString::fromStdString(serverCertificatePath(defaultServerDataDir())); }

// A named CA file applies to every host, loopback or not. Without one, a loopback host gets the
// local server's certificate path and any other host gets an empty string.
std::string caFileForHost(const std::string& hostOrUrl) {
    const QString named = Preferences::valueForKey(QStringLiteral("serverCaFile")).toString().trimmed();
    if (!named.isEmpty()) return named.toStdString();
    if (isLoopbackHost(hostNameOf(hostOrUrl))) return localServerCertificate().toStdString();
    return {};
}

// The path is appended straight to the web host, so a ":port" stored in the web host carries over
// into the URL.
std::string videoOfTheMonthUrl() {
    return "https://" + configuredRemoteHosts().webHost + kVideoOfTheMonthPath;
}

}  // namespace pm
