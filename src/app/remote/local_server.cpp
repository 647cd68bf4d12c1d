#include "app/remote/local_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <chrono>
#include <thread>

#include <sys/prctl.h>
#include <csignal>

#include "app/platform/dispatch.h"
#include "app/remote/server_config.h"
#include "engine/core/log.h"
#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"

namespace pm {

LocalServer& LocalServer::instance() {
    static LocalServer* server = new LocalServer;
    return *server;
}

LocalServer::LocalServer() {
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &LocalServer::stop);
}

QString LocalServer::program() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("photomend-server"));
    if (QFileInfo(beside).isExecutable()) return beside;
    return QStandardPaths::findExecutable(QStringLiteral("photomend-server"));
}

bool LocalServer::isRunning() const { return process_ && process_->state() != QProcess::NotRunning; }

bool LocalServer::start(QString* error) {
    if (isRunning()) return true;
    const QString path = program();
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("photomend-server was not found beside the editor or on the PATH");
        logLine("local server: photomend-server not found");
        return false;
    }
    if (!process_) {
        process_ = new QProcess(this);
        process_->setProcessChannelMode(QProcess::ForwardedChannels);
        // The server goes with the editor even when the editor ends without quitting cleanly.
        process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }
    process_->start(path, {QStringLiteral("--data-dir"), localServerDataDir()});
    if (!process_->waitForStarted(5000)) {
        if (error) *error = process_->errorString();
        logLine("local server did not start: %s", qPrintable(process_->errorString()));
        return false;
    }
    logLine("local server started: %s", qPrintable(path));
    return true;
}

void LocalServer::stop() {
    if (!isRunning()) return;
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
                              const std::function<bool()>& cancelled) {
    if (answers(hosts, caFile, cancelled)) return true;
    // The process belongs to the main thread; the wait stays here, so the window keeps painting.
    mainAsync([] { LocalServer::instance().start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cancelled && cancelled()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        if (answers(hosts, caFile, cancelled)) return true;
    }
    logLine("local server did not answer within %d s", waitSeconds);
    return false;
}

}  // namespace pm
