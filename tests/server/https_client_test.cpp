// The HTTPS client against peers of its own: the switch answer as it arrives, an unreachable
// host, a peer whose certificate is not the trusted one, and a transfer cancelled midway.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "engine/remote/https_client.h"
#include "engine/remote/remote_job.h"
#include "support/https_peer.h"

namespace pm {
namespace {

using testing::HttpsPeer;

// Only the first and third entries point at the peer. The `.invalid` names can never resolve, so a
// tool URL that contains "primary" is easy to tell apart from one built on the peer's address.
RemoteHosts hostsOf(const HttpsPeer& peer) {
    return {peer.address() + ":5015", "primary.invalid", peer.address(), "colour.invalid"};
}

// The handler reads `answer` by reference on every request, so each case below only has to
// reassign it before fetching.
TEST(HttpsClient, SwitchAnswersAreSplitAsTheyArrive) {
    HttpsPeer peer;
    std::string answer;
    peer.repairPort().Get("/apps/vlm2022/vm_mntmode.php",
                          [&](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "text/plain"); });
    ASSERT_TRUE(peer.start());
    // These options trust only the peer's own CA file. They are reused unchanged for every case
    // and for the unreachable call after `stop()`.
    const RemoteTransferOptions options{peer.caFile(), 5, nullptr};
    struct Case {
        std::string answer;
        std::vector<std::string> flags;
        const char* repairUrlHost;
    };
    // The flags are the answer split on commas with nothing trimmed: a leading space and a
    // trailing newline stay in the flags. Traced through the cases, the repair URL names the
    // primary host only when the second flag is exactly "1". A lone flag, "0" or "1\n" all fall
    // back.
    const Case cases[] = {{"1,0", {"1", "0"}, "fallback"},
                          {" 1,1", {" 1", "1"}, "primary"},
                          {"1,1\n", {"1", "1\n"}, "fallback"},
                          {"1", {"1"}, "fallback"}};
    for (const Case& c : cases) {
        answer = c.answer;
        const auto flags = fetchEndpointFlags(hostsOf(peer), options);
        ASSERT_TRUE(flags) << c.answer;
        EXPECT_EQ(*flags, c.flags);
        const std::string url = toolUrl(hostsOf(peer), RemoteTool::AutoRepair, *flags);
        EXPECT_EQ(url.find("primary") != std::string::npos, std::string(c.repairUrlHost) == "primary") << url;
    }
    // Once stopped, the peer's address refuses connections. The fetch must then give no flags and
    // must fill `error`.
    peer.stop();
    std::string error;
    EXPECT_FALSE(fetchEndpointFlags(hostsOf(peer), options, &error)) << "an unreachable host gives no flags";
    EXPECT_FALSE(error.empty());
}

TEST(HttpsClient, RefusesAPeerWhoseCertificateIsNotTheTrustedOne) {
    HttpsPeer peer;
    peer.repairPort().Get("/apps/vlm2022/vm_mntmode.php",
                          [](const httplib::Request&, httplib::Response& res) { res.set_content("1,1", "text/plain"); });
    ASSERT_TRUE(peer.start());
    const std::string url = "https://" + peer.address() + ":5015/apps/vlm2022/vm_mntmode.php";

    // The request fields, in the order these tests use them, are URL, method, body, extra headers,
    // timeout in seconds, CA file and cancel callback.
    HttpsResponse trusted = httpsRequest({url, "GET", "", {}, 5, peer.caFile(), nullptr});
    EXPECT_EQ(trusted.status, 200);
    EXPECT_EQ(trusted.body, "1,1");

    // Another certificate for the same address, and the system store: both refuse the peer.
    testing::ThrowAwayCertificate other({peer.address()});
    for (const std::string& ca : {other.cert, std::string()}) {
        const HttpsResponse refused = httpsRequest({url, "GET", "", {}, 5, ca, nullptr});
        // Status 0 means no HTTP answer was taken at all, not even an error page.
        EXPECT_EQ(refused.status, 0) << ca;
        EXPECT_FALSE(refused.error.empty()) << ca;
        EXPECT_TRUE(refused.body.empty());
    }
    // Plain HTTP is never used, even when asked for.
    EXPECT_FALSE(httpsRequest({"http://" + peer.address() + ":5015/", "GET", "", {}, 5, peer.caFile(), nullptr})
                     .error.empty());
}

TEST(HttpsClient, ACancelledOrTimedOutTransferEndsWithoutAStatus) {
    HttpsPeer peer;
    peer.repairPort().Post("/repairvlm", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        res.set_content("late", "text/plain");
    });
    ASSERT_TRUE(peer.start());
    const std::string url = "https://" + peer.address() + ":5015/repairvlm";

    // A single start time covers both transfers, and the bound at the end checks them together.
    const auto started = std::chrono::steady_clock::now();
    // The handler sleeps 3 s, so a 1 s timeout must end the transfer before any answer arrives.
    const HttpsResponse timedOut = httpsRequest({url, "POST", "{}", {}, 1, peer.caFile(), nullptr});
    EXPECT_EQ(timedOut.status, 0);
    EXPECT_FALSE(timedOut.error.empty());

    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    // The cancel callback is polled during the transfer. The thread flips it after 200 ms, far
    // below the 30 s timeout, so only cancellation can end this transfer early, and the error must
    // read exactly "cancelled".
    const HttpsResponse cancelled =
        httpsRequest({url, "POST", "{}", {}, 30, peer.caFile(), [&] { return cancel.load(); }});
    // Joined before the checks, so the flag write has finished whatever the outcome.
    canceller.join();
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2) + std::chrono::seconds(3))
        << "neither transfer waited for the slow answer";
}

}  // namespace
}  // namespace pm
