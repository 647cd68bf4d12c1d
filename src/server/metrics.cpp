/*
 * Collects request counts and latencies and renders them, with the atomic gauges of ServerMetrics,
 * as Prometheus text. observe and render both take mutex_, so request threads can record while a
 * scrape renders; the gauges are read without the mutex. Paths pass through pathLabel first, so
 * the maps hold at most one entry per port, known path and status. std::map keeps the samples
 * sorted by key in the output.
 */
#include "server/metrics.h"

#include <cstdio>

#include "engine/remote/protocol.h"

namespace pm::server {
namespace {

// %.15g prints bounds and sums without trailing zeros: 0.005 stays "0.005" and 120 prints as
// "120".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// The HELP and TYPE lines that must come before each family's samples.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// Values are written unescaped, so port and path must hold no quote or backslash; pathLabel and
// the port names from portLabel give only fixed words.
std::string labels(const std::string& port, const std::string& path) {
    return "port=\"" + port + "\",path=\"" + path + "\"";
}

}  // namespace

// Exact match only: "/repairvlm/" counts as "other".
std::string ServerMetrics::pathLabel(const std::string& path) {
    for (const char* known : {"/", "/repairvlm", "/improveface", kSwitchScriptPath, kVideoOfTheMonthPath, "/healthz",
                              "/metrics"})
        if (path == known) return path;
    return "other";
}

void ServerMetrics::observe(const std::string& port, const std::string& path, int status, double seconds) {
    const std::string label = pathLabel(path);
    std::lock_guard lock(mutex_);
    ++requests_[{port, label, status}];
    Histogram& h = seconds_[{port, label}];
    // Buckets are cumulative, as Prometheus expects, so each bound counts every request at or
    // under it. E.g. 0.3 s adds one to the seven buckets from 0.5 to 120 and to none below.
    for (std::size_t i = 0; i < kBuckets.size(); ++i) h.counts[i] += seconds <= kBuckets[i];
    ++h.count;
    h.sum += seconds;
}

std::string ServerMetrics::render(int picturesInFlight) const {
    std::string out;
    std::lock_guard lock(mutex_);
    family(out, "photomend_requests_total", "counter", "Requests answered, by port, path and status.");
    for (const auto& [key, n] : requests_) {
        const auto& [port, path, status] = key;
        out += "photomend_requests_total{" + labels(port, path) + ",status=\"" + std::to_string(status) + "\"} " +
               std::to_string(n) + "\n";
    }
    family(out, "photomend_request_failures_total", "counter",
           "Requests refused or failed (status 400 and above; 0: no answer could be written).");
    // A second pass over the same map lists status 0 (nothing written) and every status of 400 and
    // above again as failures.
    for (const auto& [key, n] : requests_) {
        const auto& [port, path, status] = key;
        if (status != 0 && status < 400) continue;
        out += "photomend_request_failures_total{" + labels(port, path) + ",status=\"" + std::to_string(status) +
               "\"} " + std::to_string(n) + "\n";
    }
    family(out, "photomend_request_seconds", "histogram", "Seconds from a request's first line to its answer.");
    for (const auto& [key, h] : seconds_) {
        const std::string l = labels(key.first, key.second);
        for (std::size_t i = 0; i < kBuckets.size(); ++i)
            out += "photomend_request_seconds_bucket{" + l + ",le=\"" + number(kBuckets[i]) + "\"} " +
                   std::to_string(h.counts[i]) + "\n";
        // +Inf holds every observation, so it always equals count.
        out += "photomend_request_seconds_bucket{" + l + ",le=\"+Inf\"} " + std::to_string(h.count) + "\n";
        out += "photomend_request_seconds_sum{" + l + "} " + number(h.sum) + "\n";
        out += "photomend_request_seconds_count{" + l + "} " + std::to_string(h.count) + "\n";
    }
    // Each gauge or counter is one unlabelled sample after its family lines.
    const auto gauge = [&out](const char* name, const char* type, const char* help, double value) {
        family(out, name, type, help);
        out += std::string(name) + " " + number(value) + "\n";
    };
    gauge("photomend_pictures_in_flight", "gauge", "Pictures being decoded or processed now.", picturesInFlight);
    gauge("photomend_queue_length", "gauge", "Picture requests read and waiting for a worker.", queued.load());
    gauge("photomend_connections_open", "gauge", "Client connections open now.", openConnections.load());
    gauge("photomend_connections_refused_total", "counter", "Connections closed at once: the port had its most.",
          static_cast<double>(refusedConnections.load()));
    gauge("photomend_received_bytes_total", "counter", "Request bytes read, heads and bodies.",
          static_cast<double>(receivedBytes.load()));
    gauge("photomend_discarded_bytes_total", "counter", "Bytes a refused client went on sending, dropped unread.",
          static_cast<double>(discardedBytes.load()));
    gauge("photomend_draining", "gauge", "1 while the server finishes its last requests before it exits.",
          draining.load() ? 1 : 0);
    return out;
}

}  // namespace pm::server
