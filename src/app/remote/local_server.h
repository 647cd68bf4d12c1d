#pragma once
// The local photomend-server that the editor starts when the local default server does not
// answer, and stops again when the editor quits. Only a server this editor started is ever
// stopped by it.
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QProcess;

namespace pm {

struct RemoteHosts;

class LocalServer : public QObject {
    Q_OBJECT
public:
    static LocalServer& instance();
    // photomend-server beside the editor's own binary, else the one on the PATH; empty when
    // there is none.
    static QString program();
    // Tests name a program of their own (nullopt: the real lookup again) and the ports whose
    // owner is named when the server ends at once.
    static void setProgramForTesting(std::optional<QString> path);
    static void setPortsForTesting(std::optional<std::vector<int>> ports);

    // Main thread. Starts the server unless the one started earlier still runs. False when
    // there is no server program or it does not start; the reason is then also failure().
    bool start(QString* error = nullptr);
    // Main thread. Ends the server this editor started and waits for it.
    void stop();
    bool isRunning() const;

    // Any thread. Why the latest start failed or the server it started ended by itself, in
    // words a person can act on; empty while all is well. A new attempt clears it.
    std::string failure() const;
    void beginAttempt();

private:
    LocalServer();
    void setFailure(const QString& reason);
    void serverEnded(int exitCode);
    QProcess* process_ = nullptr;
    bool stopping_ = false;
    QString lastErrorLine_;
    mutable std::mutex mutex_;
    std::string failure_;
};

// Off the main thread: returns once the local default server answers its switch script,
// starting it when it does not. Gives up after `waitSeconds`, when `cancelled` says so, or at
// once when the server cannot be started or ends by itself; `problem` then says why (it stays
// empty on a time-out or a cancel).
bool ensureLocalServerAnswers(const RemoteHosts& hosts, const std::string& caFile, int waitSeconds,
                              const std::function<bool()>& cancelled, std::string* problem = nullptr);

}  // namespace pm
