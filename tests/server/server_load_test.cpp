// photomend-server under faults: clients that stall mid-request give their worker back, bad
// requests are refused while good ones go on being served, and no more pictures are decoded at
// once than there are workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/server.h"
#include "support/https_peer.h"
#include "support/raw_connection.h"

namespace pm {
namespace {

using testing::RawConnection;

using namespace std::chrono_literals;

class ServerLoadTest : public ::testing::Test {
protected:
    // Quick stand-ins for the restoration algorithms; `delay` keeps each picture request busy.
    void start(int workers, long readTimeoutSeconds, std::chrono::milliseconds delay = 0ms) {
        options_.bindHost = address_;
        options_.certFile = certificate_.cert;
        options_.keyFile = certificate_.key;
        options_.workers = workers;
        options_.readTimeoutSeconds = readTimeoutSeconds;
        options_.maxBodyBytes = kMaxBody;
        const auto same = [delay](const cv::Mat& bgr) {
            std::this_thread::sleep_for(delay);
            return bgr.clone();
        };
        server_ = std::make_unique<server::PhotomendServer>(options_, server::ServerAlgorithms{same, same, same});
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    HttpsResponse post(const std::string& path, const std::string& body, int port = 5015) {
        return httpsRequest({"https://" + address_ + ":" + std::to_string(port) + path, "POST", body,
                             {"Content-Type: application/json"}, 30, certificate_.cert, nullptr});
    }
    HttpsResponse getSwitch() {
        return httpsRequest({"https://" + address_ + ":5015" + kSwitchScriptPath, "GET", "", {}, 30, certificate_.cert,
                             nullptr});
    }
    static std::string pictureBody() {
        return imageRequestBody(Picture::fromRaster(cv::Mat(48, 64, CV_8UC4, cv::Scalar(10, 20, 30, 255))));
    }

    static constexpr std::size_t kMaxBody = 1u << 20;
    std::string address_ = testing::uniqueLoopbackAddress();
    testing::ThrowAwayCertificate certificate_{{address_}};
    server::ServerOptions options_;
    std::unique_ptr<server::PhotomendServer> server_;
};

TEST_F(ServerLoadTest, StalledAndHalfSentRequestsGiveTheirWorkerBack) {
    start(/*workers=*/1, /*readTimeoutSeconds=*/1);
    // Both take the port's only worker in turn: one never starts TLS, one stops mid-body.
    RawConnection silent(address_, 5015);
    ASSERT_TRUE(silent.connected());
    RawConnection halfSent(address_, 5015);
    ASSERT_TRUE(halfSent.startTls(certificate_.cert));
    ASSERT_TRUE(halfSent.send("POST /repairvlm HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                              "Content-Length: 5000\r\n\r\n{\"image_val\": \"/9j/"));
    RawConnection headerOnly(address_, 5015);
    ASSERT_TRUE(headerOnly.startTls(certificate_.cert));
    ASSERT_TRUE(headerOnly.send("GET /apps/vlm2022/vm_mntmode.php HTTP/1.1\r\nHo"));

    // Served once the stalled clients have timed out, long before the client gives up.
    const HttpsResponse r = getSwitch();
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, "1,1");
    EXPECT_EQ(post("/repairvlm", pictureBody()).status, 200);
    for (RawConnection* c : {&silent, &halfSent, &headerOnly}) EXPECT_TRUE(c->closedByServer(10s));
}

TEST_F(ServerLoadTest, BadRequestsAreRefusedWhileGoodOnesKeepBeingServed) {
    start(/*workers=*/2, /*readTimeoutSeconds=*/2);
    const std::string good = pictureBody();
    struct Kind {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };
    const std::vector<Kind> kinds = {
        {"good", "/repairvlm", good, 200},
        {"oversized", "/improveface", std::string(kMaxBody + 1, '{'), 413},
        {"not JSON", "/repairvlm", "{\"image_val\": \"", 400},
        {"no picture", "/improveface", "{\"image_val\": \"aGVsbG8=\"}", 400},
        {"unknown path", "/upload", good, 404},
    };
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    std::atomic<int> goodServed{0};
    for (int t = 0; t < 6; ++t) {
        clients.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const Kind& k = kinds[(t + i) % kinds.size()];
                const HttpsResponse r = post(k.path, k.body);
                // A refused oversized body may also end in a closed connection while it is sent.
                const bool refused = k.status == 413 && r.status == 0 && !r.error.empty();
                if (r.status != k.status && !refused) {
                    ++wrong;
                    ADD_FAILURE() << k.name << ": " << r.status << " " << r.error;
                }
                if (k.status == 200 && r.status == 200) ++goodServed;
            }
        });
    }
    // Malformed HTTP below the JSON level, sent while the others run.
    for (const char* junk : {"\x16\x03garbage\r\n\r\n", "POST /repairvlm HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
                             "NOT-A-METHOD / HTTP/9\r\n\r\n"}) {
        RawConnection c(address_, 5015);
        ASSERT_TRUE(c.startTls(certificate_.cert));
        c.send(junk);
        EXPECT_TRUE(c.closedByServer(10s)) << junk;
    }
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(goodServed.load(), 12);
    EXPECT_EQ(getSwitch().status, 200);
}

TEST_F(ServerLoadTest, NoMorePicturesAreHeldAtOnceThanThereAreWorkers) {
    const int workers = 2;
    start(workers, /*readTimeoutSeconds=*/5, /*delay=*/150ms);
    const std::string body = pictureBody();
    std::vector<std::thread> clients;
    std::atomic<int> served{0};
    for (int t = 0; t < 12; ++t) {
        clients.emplace_back([&, t] {
            const bool colorize = t % 2 == 0;
            served += post(colorize ? "/" : "/repairvlm", body, colorize ? 5001 : 5015).status == 200;
        });
    }
    for (std::thread& c : clients) c.join();
    EXPECT_EQ(served.load(), 12);
    // Each of the two ports has its own workers.
    EXPECT_LE(server_->handler().peakDecodedPictures(), 2 * workers);
    EXPECT_GE(server_->handler().peakDecodedPictures(), 2) << "the requests did overlap";
    EXPECT_EQ(server_->handler().liveDecodedPictures(), 0);
}

}  // namespace
}  // namespace pm
