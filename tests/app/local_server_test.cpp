// The local photomend-server the editor starts for the remote tools: its start, its stop on
// quit, and the words a person gets when it cannot run, at once instead of after the wait.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <thread>

#include "editor_fixture.h"
#include "app/remote/local_server.h"
#include "app/remote/remote_tools.h"
#include "app/remote/server_config.h"
#include "support/https_peer.h"

namespace pm::testing {
namespace {

// A listening socket on a free loopback port, standing in for another program on it.
class PortHolder {
public:
    PortHolder() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~PortHolder() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

bool somethingListensOn(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return answered;
}

class LocalServerTest : public EditorTest {
protected:
    void TearDown() override {
        LocalServer::instance().stop();
        LocalServer::setProgramForTesting(std::nullopt);
        LocalServer::setPortsForTesting(std::nullopt);
        EditorTest::TearDown();
    }

    // A stand-in server program: a shell script with the given body.
    QString script(const char* name, const QByteArray& body) {
        const QString path = dir_.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // The wait as the remote job runs it, off the main thread, against a loopback address
    // where nothing answers. Returns the problem it ended with ("timeout" when it ran out).
    std::string waitForServer(int waitSeconds) {
        const HttpsPeer silent;  // never started: its address answers nothing
        RemoteHosts hosts;
        hosts.webHost = silent.address() + ":5015";
        std::string problem;
        bool done = false;
        std::thread worker([&] {
            if (!ensureLocalServerAnswers(hosts, silent.caFile(), waitSeconds, nullptr, &problem) && problem.empty())
                problem = "timeout";
            done = true;
        });
        waitFor([&] { return done; }, (waitSeconds + 10) * 1000);
        worker.join();
        return problem;
    }
};

// Every way the server can fail to come up ends the wait when it happens, with a reason the
// user can act on; the wait is far longer than any of these takes.
TEST_F(LocalServerTest, AServerThatCannotRunEndsTheWaitWithItsReason) {
    PortHolder taken;
    ASSERT_GT(taken.port(), 0);
    struct Case {
        const char* name;
        QString program;
        std::string expected;
    } cases[] = {
        {"missing", dir_.filePath("no-such-server"), "photomend-server is not installed"},
        {"says why", script("says-why", "echo 'photomend-server: cannot read the certificate' >&2; exit 1"),
         "could not start the local server: photomend-server: cannot read the certificate"},
        {"silent", script("silent", "exit 3"), "could not start the local server: it ended with exit code 3"},
    };
    LocalServer::setPortsForTesting(std::vector<int>{});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer::setProgramForTesting(c.program);
        EXPECT_EQ(waitForServer(60), c.expected);
    }
    // A port held by another program is what makes a server end at once.
    LocalServer::setPortsForTesting(std::vector<int>{taken.port()});
    LocalServer::setProgramForTesting(script("port-taken", "echo 'cannot listen' >&2; exit 1"));
    EXPECT_EQ(waitForServer(60), "port " + std::to_string(taken.port()) + " is used by another program");
}

// The server the editor started runs until the editor quits, and goes with it; a stop is no
// failure.
TEST_F(LocalServerTest, TheStartedServerRunsUntilTheEditorQuits) {
    LocalServer::setProgramForTesting(script("idle", "exec sleep 60"));
    LocalServer& server = LocalServer::instance();
    server.beginAttempt();
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    EXPECT_TRUE(server.isRunning());
    EXPECT_TRUE(server.start()) << "a running server is not started twice";
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(server.isRunning());
    QApplication::processEvents();
    EXPECT_EQ(server.failure(), "");
}

// In the editor: a missing server is said in so many words, and the job ends at once instead
// of showing "Connecting" for the whole wait.
TEST_F(LocalServerTest, AutoRepairWithoutAServerSaysSoAndEndsTheJob) {
    if (somethingListensOn(kRepairPort)) GTEST_SKIP() << "a server of another run answers on 127.0.0.1:5015";
    LocalServer::setProgramForTesting(dir_.filePath("no-such-server"));
    for (const char* key : {"serverWebHost", "serverPrimaryHost", "serverFallbackHost", "serverColorizeHost"})
        Preferences::setValue(key, QString());
    ASSERT_TRUE(usesLocalDefaultServer(configuredRemoteHosts()));
    load(solidPicture(300, 200, cv::Scalar(120, 80, 40, 255)));
    RemoteTools& tools = *remoteTools(editor());
    tools.genAutoMask();
    ASSERT_TRUE(tools.isRunning());
    ASSERT_TRUE(waitFor([&] { return !tools.isRunning(); }, 20000)) << "the job waited for a server that is not there";
    ASSERT_EQ(openAlerts().size(), 1);
    EXPECT_EQ(openAlerts().front()->informativeText(), "photomend-server is not installed");
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    EXPECT_FALSE(editor().loadingInd->isVisible());
}

}  // namespace
}  // namespace pm::testing
