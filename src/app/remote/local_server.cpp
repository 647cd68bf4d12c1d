#include "app/remote/local_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "app/platform/dispatch.h"
#include "app/remote/server_config.h"
#include "engine/core/log.h"
#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"

namespace pm {
namespace {

std::optional<QString>& programOverride() {
    static std::optional<QString> path;
    return path;
}

std::optional<std::vector<int>>& portsOverride() {
    static std::optional<std::vector<int>> ports;
    return ports;
}

std::vector<int> serverPorts() { return portsOverride().value_or(std::vector<int>{kRepairPort, kColorizePort}); }

// Whether some program already listens on the loopback port. Address reuse is allowed, as the
// server itself allows it, so a connection still closing does not count.
bool portTaken(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    return taken;
}

QString couldNotStart(const QString& why) { return QStringLiteral("could not start the local server: ") + why; }

}  // namespace

LocalServer& LocalServer::instance() {
    static LocalServer* server = new LocalServer;
    return *server;
}

LocalServer::LocalServer() {
    if (auto* app = QCoreApplication::instance()) {
        // The first to ask may be a remote job's worker; the process and its signals belong to
        // the main thread all the same, where the event loop delivers them.
        moveToThread(app->thread());
        connect(app, &QCoreApplication::aboutToQuit, this, &LocalServer::stop);
    }
}

QString LocalServer::program() {
    if (programOverride()) return *programOverride();
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("photomend-server"));
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("photomend-server"));
}

void LocalServer::setProgramForTesting(std::optional<QString> path) { programOverride() = std::move(path); }
void LocalServer::setPortsForTesting(std::optional<std::vector<int>> ports) { portsOverride() = std::move(ports); }

bool LocalServer::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

std::string LocalServer::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void LocalServer::beginAttempt() {
    std::lock_guard lock(mutex_);
    failure_.clear();
}

void LocalServer::setFailure(const QString& reason) {
    logLine("local server: %s", qPrintable(reason));
    std::lock_guard lock(mutex_);
    failure_ = reason.toStdString();
}

bool LocalServer::start(QString* error) {
    if (isRunning()) return true;
    const QString path = program();
    if (path.isEmpty() || !QFileInfo(path).isExecutable()) {
        setFailure(QStringLiteral("photomend-server is not installed"));
        if (error) *error = QString::fromStdString(failure());
        return false;
    }
    if (!process_) {
        process_ = new QProcess(this);
        // Its output goes on to the editor's own; the last line of its errors is kept to say
        // why it ended.
        process_->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        // The server goes with the editor even when the editor ends without quitting cleanly.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(process_, &QProcess::readyReadStandardError, this, [this] {
            const QByteArray text = process_->readAllStandardError();
            std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            for (const QByteArray& line : text.split('\n'))
                if (!line.trimmed().isEmpty()) lastErrorLine_ = QString::fromLocal8Bit(line.trimmed());
        });
        connect(process_, &QProcess::finished, this, [this](int exitCode) { serverEnded(exitCode); });
    }
    lastErrorLine_.clear();
    stopping_ = false;
    process_->start(path, {QStringLiteral("--data-dir"), localServerDataDir()});
    if (!process_->waitForStarted(5000)) {
        setFailure(couldNotStart(process_->errorString()));
        if (error) *error = QString::fromStdString(failure());
        return false;
    }
    logLine("local server started: %s", qPrintable(path));
    return true;
}

void LocalServer::serverEnded(int exitCode) {
    if (stopping_) return;
    const QByteArray rest = process_->readAllStandardError();
    for (const QByteArray& line : rest.split('\n'))
        if (!line.trimmed().isEmpty()) lastErrorLine_ = QString::fromLocal8Bit(line.trimmed());
    // A server that cannot listen ends at once; the port's owner is what the user can act on.
    for (int port : serverPorts()) {
        if (portTaken(port)) {
            setFailure(QStringLiteral("port %1 is used by another program").arg(port));
            return;
        }
    }
    const QString why = !lastErrorLine_.isEmpty() ? lastErrorLine_
                                                   : QStringLiteral("it ended with exit code %1").arg(exitCode);
    setFailure(couldNotStart(why));
}

void LocalServer::stop() {
    if (!isRunning()) return;
    stopping_ = true;
    process_->terminate();
    if (!process_->waitForFinished(5000)) {
        process_->kill();
        process_->waitForFinished(2000);
    }
    logLine("local server stopped");
}

namespace {

bool answers(const RemoteHosts& hosts, const std::string& caFile, const std::function<bool()>& cancelled) {
    HttpsRequest probe;
    probe.url = switchScriptUrl(hosts);
    probe.timeoutSeconds = 3;
    probe.caFile = caFile;
    probe.maxBodyBytes = kMaxTextAnswerBytes;
    probe.cancelled = cancelled;
    return httpsRequest(probe).status == 200;
}

}  // namespace

bool ensureLocalServerAnswers(const RemoteHosts& hosts, const std::string& caFile, int waitSeconds,
                              const std::function<bool()>& cancelled, std::string* problem) {
    if (answers(hosts, caFile, cancelled)) return true;
    LocalServer::instance().beginAttempt();
    // The process belongs to the main thread; the wait stays here, so the window keeps painting.
    // The start and the server's end report through failure(), which the wait reads, so the
    // wait never blocks on the main thread (which may be waiting for this worker to finish).
    mainAsync([] { LocalServer::instance().start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancelled && cancelled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::string why = LocalServer::instance().failure(); !why.empty()) {
            if (problem) *problem = why;
            return false;
        }
        if (answers(hosts, caFile, cancelled)) return true;
    }
    logLine("local server did not answer within %d s", waitSeconds);
    return false;
}

}  // namespace pm
