#pragma once
// What the server tells a monitor at "/metrics", in Prometheus' text format: requests and
// failures by port, path and status, request seconds as a histogram, and the gauges a balancer
// or an operator watches (pictures in flight, requests waiting for a worker, open connections).
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace pm::server {

class ServerMetrics {
public:
    // One answered request. `status` 0: the connection ended before an answer could be written.
    void observe(const std::string& port, const std::string& path, int status, double seconds);

    std::atomic<int> queued{0};         // picture requests waiting for a worker
    std::atomic<int> openConnections{0};
    std::atomic<std::uint64_t> refusedConnections{0};  // turned away at the connection bound
    std::atomic<std::uint64_t> receivedBytes{0};       // request bytes read, heads and bodies
    std::atomic<std::uint64_t> discardedBytes{0};      // dropped unread after a refusal
    std::atomic<bool> draining{false};

    // The whole exposition; `picturesInFlight` comes from the request handler.
    std::string render(int picturesInFlight) const;

    // Only the protocol's own paths get a label of their own; anything else is "other", so a
    // client cannot grow the metrics by asking for made-up paths.
    static std::string pathLabel(const std::string& path);

    static constexpr std::array<double, 13> kBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5,
                                                        1,     2.5,  5,     10,   30,  120};

private:
    struct Histogram {
        std::array<std::uint64_t, kBuckets.size()> counts{};
        std::uint64_t count = 0;
        double sum = 0;
    };
    mutable std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;
    std::map<std::pair<std::string, std::string>, Histogram> seconds_;
};

}  // namespace pm::server
