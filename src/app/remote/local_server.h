#pragma once
// The local photomend-server that the editor starts when the local default server does not
// answer, and stops again when the editor quits. Only a server this editor started is ever
// stopped by it.
#include <QObject>
#include <QString>
#include <functional>
#include <string>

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

    // Main thread. Starts the server unless the one started earlier still runs. False with a
    // reason when there is no server program or it does not start.
    bool start(QString* error = nullptr);
    // Main thread. Ends the server this editor started and waits for it.
    void stop();
    bool isRunning() const;

private:
    LocalServer();
    QProcess* process_ = nullptr;
};

// Off the main thread: returns once the local default server answers its switch script,
// starting it when it does not. Gives up after `waitSeconds` or when `cancelled` says so; the
// job that follows then meets the connection error and reports it.
bool ensureLocalServerAnswers(const RemoteHosts& hosts, const std::string& caFile, int waitSeconds,
                              const std::function<bool()>& cancelled);

}  // namespace pm
