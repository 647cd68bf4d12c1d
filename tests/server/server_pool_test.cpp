// A pool on loopback, as deploy/ sets it up: three photomend-servers behind HAProxy with the
// committed configuration. Several clients send a bounded burst of mixed requests; one server
// is killed mid-burst and another drained. Every request gets an answer: a good one, or a clean
// error from the balancer that the editor shows as its connection alert. The pool goes on
// serving with the one server left.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/certificate.h"
#include "support/child_process.h"
#include "support/https_peer.h"

namespace pm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kHaproxy = "/usr/sbin/haproxy";
constexpr const char* kBackendName = "photomend-pool.internal";

class ServerPoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kHaproxy)) GTEST_SKIP() << "haproxy is not installed (scripts/deps installs it)";
        fs::create_directories(dir_ / "gallery");
        // One gallery photo is enough for colourisation and keeps three start-ups quick.
        fs::copy_file(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg", dir_ / "gallery" / "fruits.jpg");
        std::string error;
        const std::string backendCert = (dir_ / "backend.pem").string(), backendKey = (dir_ / "backend.key").string();
        ASSERT_TRUE(server::makeSelfSignedCertificate(backendCert, backendKey, {kBackendName}, 1, &error)) << error;
        const std::string poolKey = (dir_ / "pool.key").string();
        ASSERT_TRUE(server::makeSelfSignedCertificate(poolCert_, poolKey, {poolAddress_}, 1, &error)) << error;
        const std::string poolCrt = (dir_ / "pool-crt.pem").string();
        std::ofstream(poolCrt) << testing::readWholeFile(poolCert_) << testing::readWholeFile(poolKey);

        std::vector<std::string> env = {"PM_POOL_ADDRESS=" + poolAddress_, "PM_POOL_CRT=" + poolCrt,
                                        "PM_BACKEND_CA=" + backendCert, std::string("PM_BACKEND_NAME=") + kBackendName};
        for (int i = 0; i < 3; ++i) {
            serverAddresses_.push_back(testing::uniqueLoopbackAddress());
            env.push_back("PM_SERVER" + std::to_string(i + 1) + "=" + serverAddresses_.back());
            servers_.push_back(std::make_unique<testing::ChildProcess>(
                std::vector<std::string>{PHOTOMEND_SERVER_PATH, "--host", serverAddresses_.back(), "--cert", backendCert,
                                         "--key", backendKey, "--workers", "1", "--drain-seconds", "20", "--gallery",
                                         (dir_ / "gallery").string()},
                (dir_ / ("server" + std::to_string(i) + ".log")).string()));
        }
        for (const std::string& a : serverAddresses_)
            ASSERT_TRUE(testing::waitUntil([&] { return testing::acceptsConnections(a, 5015) && testing::acceptsConnections(a, 5001); }, 20s))
                << a << " did not start";
        haproxy_ = std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{kHaproxy, "-db", "-f", PHOTOMEND_DEPLOY_DIR "/haproxy.cfg"},
            (dir_ / "haproxy.log").string(), env);
        // In service once every server has passed its health checks: several answers in a row.
        int inARow = 0;
        ASSERT_TRUE(testing::waitUntil([&] { return (inARow = get(kSwitchScriptPath).status == 200 ? inARow + 1 : 0) >= 6; }, 20s))
            << testing::readWholeFile((dir_ / "haproxy.log").string());
    }
    void TearDown() override {
        haproxy_.reset();
        servers_.clear();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    HttpsResponse get(const std::string& path) {
        return httpsRequest({"https://" + poolAddress_ + ":5015" + path, "GET", "", {}, 10, poolCert_, nullptr});
    }
    HttpsResponse post(int port, const std::string& path, const std::string& body) {
        return httpsRequest({"https://" + poolAddress_ + ":" + std::to_string(port) + path, "POST", body,
                             {"Content-Type: application/json", "Accept: application/json"}, 60, poolCert_, nullptr});
    }

    fs::path dir_ = fs::temp_directory_path() / ("pm-pool-" + std::to_string(::getpid()));
    std::string poolAddress_ = testing::uniqueLoopbackAddress();
    std::string poolCert_ = (dir_ / "pool.pem").string();
    std::vector<std::string> serverAddresses_;
    std::vector<std::unique_ptr<testing::ChildProcess>> servers_;
    std::unique_ptr<testing::ChildProcess> haproxy_;
};

TEST_F(ServerPoolTest, AKilledAndADrainedServerLoseNoRequestAndThePoolGoesOnServing) {
    cv::Mat rgba(48, 64, CV_8UC4, cv::Scalar(120, 110, 90, 255));
    cv::line(rgba, {4, 20}, {60, 22}, cv::Scalar(250, 250, 250, 255), 1);
    const Picture sent = Picture::fromRaster(rgba);
    const std::string body = imageRequestBody(sent);
    struct Kind {
        int port;
        const char* path;  // null: the switch script's GET
    };
    const Kind kinds[] = {{5015, nullptr}, {5015, "/repairvlm"}, {5001, "/"}, {5015, "/improveface"}};
    // Each request's outcome: a good answer, or a clean error from the balancer.
    const auto check = [&](const Kind& k, const HttpsResponse& r) -> std::string {
        if (r.status == 200) {
            if (!k.path) return r.body == "1,1" ? "" : "switch answer " + r.body;
            std::string why;
            return decodeRemoteAnswer(r.body, sent, &why) ? "" : std::string(k.path) + ": " + why;
        }
        if ((r.status == 502 || r.status == 503 || r.status == 504) && !r.body.empty()) return "";
        return std::string(k.path ? k.path : "switch") + " lost: status " + std::to_string(r.status) + " " + r.error;
    };
    const auto send = [&](const Kind& k) { return k.path ? post(k.port, k.path, body) : get(kSwitchScriptPath); };

    constexpr int kClients = 4, kEach = 12;
    std::atomic<int> done{0}, failed{0};
    std::mutex m;
    std::vector<std::string> faults;
    std::string failures;
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int i = 0; i < kEach; ++i) {
                const Kind& k = kinds[(c + i) % std::size(kinds)];
                const HttpsResponse r = send(k);
                if (r.status != 200) {
                    ++failed;
                    std::lock_guard lock(m);
                    failures += std::to_string(r.status) + " ";
                }
                if (const std::string fault = check(k, r); !fault.empty()) {
                    std::lock_guard lock(m);
                    faults.push_back(fault);
                }
                ++done;
            }
        });
    }
    // A third of the way in one server dies; two thirds in another is told to drain.
    EXPECT_TRUE(testing::waitUntil([&] { return done >= kClients * kEach / 3; }, 60s));
    servers_[0]->signal(SIGKILL);
    EXPECT_TRUE(testing::waitUntil([&] { return done >= 2 * kClients * kEach / 3; }, 60s));
    servers_[1]->signal(SIGTERM);
    for (std::thread& t : clients) t.join();

    EXPECT_TRUE(faults.empty()) << faults.front();
    // Only requests in flight on the killed server can fail: one per client at most.
    EXPECT_LE(failed.load(), kClients) << failures;
    const std::optional<int> drained = servers_[1]->wait(25s);
    ASSERT_TRUE(drained) << "the drained server did not exit";
    EXPECT_TRUE(WIFEXITED(*drained) && WEXITSTATUS(*drained) == 0) << *drained;

    // The one server left takes everything now.
    for (const Kind& k : kinds) {
        const HttpsResponse r = send(k);
        EXPECT_EQ(r.status, 200) << (k.path ? k.path : "switch") << " " << r.error;
        EXPECT_EQ(check(k, r), "");
    }
}

}  // namespace
}  // namespace pm
