// What a balancer sees of one server: /metrics in Prometheus text, and a drain that refuses new
// connections, answers 503 to health on a connection already open, and still finishes the
// picture it was working on.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/server.h"
#include "support/child_process.h"
#include "support/https_peer.h"
#include "support/raw_connection.h"

namespace pm {
namespace {

using namespace std::chrono_literals;

// Each test gets its own server on a fresh loopback address, with a certificate made for that
// address.
class ServerDrainTest : public ::testing::Test {
protected:
    void SetUp() override {
        server::ServerOptions options;
        options.bindHost = address_;
        options.certFile = certificate_.cert;
        options.keyFile = certificate_.key;
        // The picture work waits until the test lets it go.
        const auto held = [this](const cv::Mat& bgr) {
            // `started_` tells the test that a picture has reached the algorithm. The spin on
            // `release_` keeps it there, so a drain can be started while work is provably in
            // flight.
            started_ = true;
            while (!release_) std::this_thread::sleep_for(5ms);
            return bgr.clone();
        };
        // The same holding callback fills all three algorithm slots, so any picture endpoint can
        // be held.
        server_ = std::make_unique<server::PhotomendServer>(options, server::ServerAlgorithms{held, held, held});
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }
    void TearDown() override {
        // Released before the server is destroyed, so a worker still spinning in `held` can
        // return.
        release_ = true;
        server_.reset();
    }
    HttpsResponse request(const std::string& method, const std::string& path, const std::string& body = "") {
        return httpsRequest({"https://" + address_ + ":5015" + path, method, body, {}, 20, certificate_.cert, nullptr});
    }

    // Members are initialised in declaration order. `address_` must come before `certificate_`,
    // which is made for it, and both come before the server that `SetUp` builds from them.
    std::string address_ = testing::uniqueLoopbackAddress();
    testing::ThrowAwayCertificate certificate_{{address_}};
    std::unique_ptr<server::PhotomendServer> server_;
    std::atomic<bool> started_{false}, release_{false};
};

TEST_F(ServerDrainTest, MetricsCountWhatWasAnswered) {
    // Nothing in this test should be held, so the work is released from the start.
    release_ = true;
    const std::string body = imageRequestBody(Picture::fromRaster(cv::Mat(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 255))));
    ASSERT_EQ(request("POST", "/repairvlm", body).status, 200);
    ASSERT_EQ(request("POST", "/repairvlm", "{}").status, 400);
    // Paths the server does not know are counted under `path="other"`. The `/repairvlm` duration
    // count of 2 below covers both the 200 and the 400 answer.
    ASSERT_EQ(request("GET", "/made/up/path").status, 404);
    const HttpsResponse r = request("GET", "/metrics");
    ASSERT_EQ(r.status, 200);
    for (const char* line : {
             "photomend_requests_total{port=\"repair\",path=\"/repairvlm\",status=\"200\"} 1\n",
             "photomend_request_failures_total{port=\"repair\",path=\"/repairvlm\",status=\"400\"} 1\n",
             "photomend_requests_total{port=\"repair\",path=\"other\",status=\"404\"} 1\n",
             "photomend_request_seconds_count{port=\"repair\",path=\"/repairvlm\"} 2\n",
             "# TYPE photomend_request_seconds histogram\n",
             "photomend_pictures_in_flight 0\n",
             "photomend_queue_length 0\n",
             "photomend_draining 0\n",
         })
        EXPECT_NE(r.body.find(line), std::string::npos) << line << r.body;
    EXPECT_EQ(request("GET", "/healthz").body, "serving\n");
}

TEST_F(ServerDrainTest, DrainingRefusesNewConnectionsAndFinishesThePictureInFlight) {
    const std::string body = imageRequestBody(Picture::fromRaster(cv::Mat(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 255))));
    // The request runs on its own thread because it cannot finish until `release_` is set later in
    // the test.
    auto inFlight = std::async(std::launch::async, [&] { return request("POST", "/repairvlm", body).status; });
    // This connection is opened and its TLS finished before the drain starts, so it counts as
    // already open when new ones begin to be refused.
    testing::RawConnection open(address_, 5015);
    ASSERT_TRUE(open.startTls(certificate_.cert));
    ASSERT_TRUE(testing::waitUntil([&] { return started_.load(); }, 10s));

    // `drain` runs asynchronously because it keeps going while the held picture is unfinished, for
    // up to 20 s.
    auto drained = std::async(std::launch::async, [&] { return server_->drain(20s); });
    ASSERT_TRUE(testing::waitUntil([&] { return !testing::acceptsConnections(address_, 5015); }, 10s))
        << "still accepting while draining";
    ASSERT_TRUE(open.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    // `rfind(prefix, 0) == 0` is a prefix test: the answer must start with the 503 status line.
    EXPECT_EQ(open.answer(5s).rfind("HTTP/1.1 503", 0), 0u);

    // Releasing the held picture lets both the in-flight request and the drain complete.
    release_ = true;
    EXPECT_EQ(inFlight.get(), 200) << "the picture in flight was answered";
    EXPECT_TRUE(drained.get());
}

}  // namespace
}  // namespace pm
