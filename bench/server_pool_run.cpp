/*
 * Measures photomend-server behind HAProxy, with the repair POST and the switch-script GET. One
 * server reached directly is run first, then pools of one and of three servers, each printed as
 * ratios to that direct run. A Pool owns its child processes. Its destructor releases HAProxy
 * before the servers and then removes the folder, so every early return cleans up. All three Pools
 * name the same pid-based folder, which holds the certificates and logs. The two HttpsRequest
 * objects are reused, with url and caFile rewritten before each run.
 */
#include "server_pool_run.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/remote/protocol.h"
#include "load_runner.h"
#include "server/certificate.h"
#include "support/child_process.h"

namespace pm::bench {
namespace {

namespace fs = std::filesystem;
// Named in the backend certificate next to the first server's address, and handed to HAProxy as
// PM_BACKEND_NAME.
constexpr const char* kBackendName = "photomend-pool.internal";

struct Pool {
    fs::path dir = fs::temp_directory_path() / ("pm-bench-pool-" + std::to_string(::getpid()));
    std::vector<std::unique_ptr<testing::ChildProcess>> servers;
    std::unique_ptr<testing::ChildProcess> haproxy;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Pool() {
        haproxy.reset();
        servers.clear();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// The addresses: 127.0.81.N for the servers, 127.0.82.1 for HAProxy; the protocol's ports.
std::string serverAddress(int i) { return "127.0.81." + std::to_string(i + 1); }
const std::string kPoolAddress = "127.0.82.1";

// Starts `servers` backends one after another, each given 30 s to accept on port 5015, then
// HAProxy with the deploy configuration. The environment supplies the addresses and files that
// configuration reads.
bool startPool(Pool& pool, int servers, const std::string& backendCert, const std::string& backendKey,
               const std::string& poolCrt) {
    std::vector<std::string> env = {"PM_POOL_ADDRESS=" + kPoolAddress, "PM_POOL_CRT=" + poolCrt,
                                     "PM_BACKEND_CA=" + backendCert, std::string("PM_BACKEND_NAME=") + kBackendName};
    // All three PM_SERVERn variables are set even when fewer servers start.
    for (int i = 0; i < 3; ++i) {
        // HAProxy's configuration names three servers; the ones not started are marked down.
        env.push_back("PM_SERVER" + std::to_string(i + 1) + "=" + serverAddress(i));
        if (i >= servers) continue;
        pool.servers.push_back(std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{PHOTOMEND_SERVER_PATH, "--host", serverAddress(i), "--cert", backendCert, "--key",
                                     backendKey},
            (pool.dir / ("server" + std::to_string(i) + ".log")).string()));
        if (!testing::waitUntil([&] { return testing::acceptsConnections(serverAddress(i), 5015); },
                                std::chrono::seconds(30)))
            return false;
    }
    pool.haproxy = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/haproxy", "-db", "-f", PHOTOMEND_DEPLOY_DIR "/haproxy.cfg"},
        (pool.dir / "haproxy.log").string(), env);
    // In service once the started servers have passed their checks (rise 2 at 1 s).
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // A single check after the wait: true only if HAProxy accepts on its address.
    return testing::acceptsConnections(kPoolAddress, 5015);
}

}  // namespace

bool runPoolComparison(const Picture& sent) {
    Pool alone, one, three;
    // The certificates live in the first Pool's folder.
    const fs::path dir = alone.dir;
    fs::create_directories(dir);
    const std::string backendCert = (dir / "backend.pem").string(), backendKey = (dir / "backend.key").string();
    const std::string poolCert = (dir / "pool.pem").string(), poolKey = (dir / "pool.key").string();
    std::string error;
    // Only server 0's address is in the certificate; it is the only backend the direct run reaches
    // by address.
    if (!server::makeSelfSignedCertificate(backendCert, backendKey, {kBackendName, serverAddress(0)}, 1, &error) ||
        !server::makeSelfSignedCertificate(poolCert, poolKey, {kPoolAddress}, 1, &error)) {
        std::fprintf(stderr, "certificates: %s\n", error.c_str());
        return false;
    }
    const std::string poolCrt = (dir / "pool-crt.pem").string();
    // HAProxy's crt file holds the certificate followed by its key, in one file.
    std::ofstream(poolCrt) << testing::readWholeFile(poolCert) << testing::readWholeFile(poolKey);

    HttpsRequest repair;
    repair.method = "POST";
    repair.headers = {"Content-Type: application/json", "Accept: application/json"};
    repair.body = imageRequestBody(sent);
    // The repair request gets 210 s and the script GET 20 s.
    repair.timeoutSeconds = 210;
    HttpsRequest script;
    script.timeoutSeconds = 20;
    struct Kind {
        const char* name;
        HttpsRequest* request;
        const char* path;
        int count;
    };
    // The repair run sends 24 requests, the script run 400.
    const Kind kinds[] = {{"/repairvlm", &repair, "/repairvlm", 24}, {"switch script", &script, kSwitchScriptPath, 400}};
    const int clients = 8;
    const auto limit = std::chrono::seconds(90);

    // One server reached directly: the peer of both pool runs.
    alone.servers.push_back(std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{PHOTOMEND_SERVER_PATH, "--host", serverAddress(0), "--cert", backendCert, "--key",
                                 backendKey},
        (dir / "alone.log").string()));
    // Without a listening server there is no peer, so the comparison stops.
    if (!testing::waitUntil([&] { return testing::acceptsConnections(serverAddress(0), 5015); }, std::chrono::seconds(30)))
        return false;
    std::vector<Load> direct;
    for (const Kind& k : kinds) {
        k.request->url = "https://" + serverAddress(0) + ":5015" + k.path;
        k.request->caFile = backendCert;
        direct.push_back(runLoad(*k.request, k.count, clients, limit));
    }
    // The direct server is released before the pools start, because the pools' first server takes
    // the same address.
    alone.servers.clear();

    std::printf("\npool behind HAProxy (deploy/haproxy.cfg, TLS ended and re-encrypted), %d clients, %dx%d photo; "
                "peer: one server reached directly\n", clients, sent.raster.cols, sent.raster.rows);
    std::printf("%-14s %-8s %7s %9s %9s %9s %11s %10s %10s\n", "endpoint", "servers", "ok/sent", "req/s", "p50 ms",
                "p99 ms", "thru ratio", "p50 ratio", "p99 ratio");
    // The direct rows are the reference, so their ratios are 1.00x by definition.
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        std::printf("%-14s %-8s %3d/%-3d %9.1f %9.1f %9.1f %11s %10s %10s\n", kinds[i].name, "direct", direct[i].ok,
                    direct[i].sent, direct[i].throughput(), direct[i].percentile(0.5) * 1e3,
                    direct[i].percentile(0.99) * 1e3, "1.00x", "1.00x", "1.00x");
    // Each pass starts one pool, runs both kinds against HAProxy and releases the pool.
    for (auto [pool, servers] : {std::pair{&one, 1}, std::pair{&three, 3}}) {
        if (!startPool(*pool, servers, backendCert, backendKey, poolCrt)) {
            std::fprintf(stderr, "the pool of %d did not start\n", servers);
            return false;
        }
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            kinds[i].request->url = "https://" + kPoolAddress + ":5015" + kinds[i].path;
            kinds[i].request->caFile = poolCert;
            const Load load = runLoad(*kinds[i].request, kinds[i].count, clients, limit);
            // Gives 0 instead of dividing by a zero throughput or percentile.
            const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
            std::printf("%-14s %-8d %3d/%-3d %9.1f %9.1f %9.1f %10.2fx %9.2fx %9.2fx\n", kinds[i].name, servers, load.ok,
                        load.sent, load.throughput(), load.percentile(0.5) * 1e3, load.percentile(0.99) * 1e3,
                        ratio(load.throughput(), direct[i].throughput()),
                        ratio(load.percentile(0.5), direct[i].percentile(0.5)),
                        ratio(load.percentile(0.99), direct[i].percentile(0.99)));
        }
        // Releasing HAProxy and the servers here frees their addresses for the next pool.
        pool->haproxy.reset();
        pool->servers.clear();
    }
    // The core count is printed because all servers share this machine.
    std::printf("this machine has %u cores: three servers share them, so the pool cannot go faster here; the ratios "
                "show what HAProxy and the second TLS leg cost\n", std::thread::hardware_concurrency());
    return true;
}

}  // namespace pm::bench
