/*
 * Each client thread claims a request slot from a shared atomic counter, times one httpsRequest,
 * and records the outcome under a mutex into the one Load; after every thread joins, runLoad sorts
 * the latencies so percentile can index them directly.
 */
#pragma once
// A bounded load of one request from several client threads, with its latencies.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/remote/https_client.h"

namespace pm::bench {

struct Load {
    int sent = 0;
    int ok = 0;
    double seconds = 0;
    std::vector<double> latencies;  // seconds, sorted

    double percentile(double p) const {
        if (latencies.empty()) return 0;
        // Only status-200 latencies are kept; p runs from 0 to 1 and the index is clamped, so with
        // 10 latencies p = 0.95 and p = 1 both give index 9.
        return latencies[std::min(latencies.size() - 1, static_cast<size_t>(p * latencies.size()))];
    }
    double throughput() const { return seconds > 0 ? ok / seconds : 0; }
};

// `count` requests from `clients` threads; no new request starts after `limit`.
inline Load runLoad(const pm::HttpsRequest& request, int count, int clients, std::chrono::seconds limit) {
    Load load;
    std::mutex m;
    std::atomic<int> next{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            // The limit is checked only before a request starts, so one begun just before it may
            // finish after it.
            while (next++ < count && std::chrono::steady_clock::now() - start < limit) {
                const auto t0 = std::chrono::steady_clock::now();
                const pm::HttpsResponse r = pm::httpsRequest(request);
                const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                // The lock covers sent, ok and latencies, which all threads share.
                std::lock_guard lock(m);
                ++load.sent;
                if (r.status == 200) {
                    ++load.ok;
                    load.latencies.push_back(s);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    load.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::sort(load.latencies.begin(), load.latencies.end());
    return load;
}


}  // namespace pm::bench
