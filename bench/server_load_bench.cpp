// photomend-bench-server: concurrent clients against each endpoint of a photomend-server running
// in a child process on this machine, bounded in count and time. For every endpoint it reports
// throughput, latency percentiles and the server's peak memory, each next to a peer measured in
// the same run: a plain cpp-httplib HTTPS server (same workers, same certificate) that echoes the
// same payload back, and the endpoint's algorithm called directly on the same picture. The ratios
// show what the server adds on top of HTTPS and on top of the work itself.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/certificate.h"
#include "server/server.h"
#include "load_runner.h"
#include "server_pool_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using pm::bench::Load;
using pm::bench::runLoad;
// The same count sizes the echo peer's thread pools and the threads of the direct algorithm run,
// so all three measurements use equal concurrency.
constexpr int kWorkers = 2;  // per port, the server's default

// The child's side: serve until SIGTERM, after telling the parent through the pipe.
[[noreturn]] void serveInChild(int ready, const std::function<bool()>& start) {
    // SIGTERM is blocked before start() runs, so every thread start() creates inherits the block.
    // A later SIGTERM then stays pending until sigwait takes it, instead of killing the process
    // mid-request.
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    const char ok = start() ? 1 : 0;
    // If the parent cannot be told, the child leaves at once rather than serve unseen.
    if (::write(ready, &ok, 1) != 1) _exit(1);
    int received = 0;
    sigwait(&term, &received);
    // _exit runs no static destructors, so the static servers built inside the start functions are
    // never torn down.
    _exit(0);
}

// Returns the child's pid only when it reports through the pipe that start() succeeded, and -1
// otherwise. A failed fork leaves no writer, so the read meets end of file and -1 comes back.
pid_t spawn(const std::function<bool()>& start) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        serveInChild(fds[1], start);
    }
    ::close(fds[1]);
    char ok = 0;
    // The read blocks until the child writes its byte or closes the pipe, so spawn returns only
    // after start() has finished in the child.
    const bool started = ::read(fds[0], &ok, 1) == 1 && ok == 1;
    ::close(fds[0]);
    return started ? pid : -1;
}

long statusKb(pid_t pid, const char* field) {
    // A status line reads like "VmRSS:    51200 kB". atol skips the spaces after the field name
    // and stops at " kB", giving 51200. The result is -1 when the field or the file is missing.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return -1;
}

// The algorithm alone on `threads` threads at once, `each` calls per thread: pictures per second.
double directThroughput(const std::function<cv::Mat(const cv::Mat&)>& algorithm, const cv::Mat& bgr, int threads,
                        int each) {
    // The clock also covers creating and joining the threads. For example, 2 threads of 2 calls
    // finishing in 1.6 s give 4 / 1.6 = 2.5 pictures per second.
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < each; ++i) algorithm(bgr);
        });
    for (std::thread& t : pool) t.join();
    return threads * each / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pm;
    // Line buffering prints each table row as soon as it is complete, even when stdout is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Engine log lines are dropped so they cannot interleave with the table.
    setLogSink([](const std::string&) {});
    // --pool: only the pool run.
    if (argc > 1 && std::string(argv[1]) == "--pool") {
        auto photo = readPicture(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
        if (!photo) return 1;
        // The photo is prepared exactly as in the full run below, so the pool run alone sends the
        // same payload.
        const cv::Size2d size = workingSizeFor(*photo, 1024);
        return bench::runPoolComparison(pictureToSend(imageMatFromPicture(imageWithImage(*photo, size.width, size.height))))
                   ? 0 : 1;
    }
    const std::string serverAddress = "127.0.78." + std::to_string(2 + ::getpid() % 200);
    const std::string peerAddress = "127.0.79." + std::to_string(2 + ::getpid() % 200);
    const auto dir = std::filesystem::temp_directory_path() / ("pm-bench-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    std::string error;
    // One certificate names both addresses, so the server, the peer and every client's caFile
    // share it.
    if (!server::makeSelfSignedCertificate(cert, key, {serverAddress, peerAddress}, 1, &error)) {
        std::fprintf(stderr, "certificate: %s\n", error.c_str());
        return 1;
    }

    // The children are forked before this process starts any thread.
    const pid_t serverPid = spawn([&] {
        server::ServerOptions options;
        options.bindHost = serverAddress;
        options.certFile = cert;
        options.keyFile = key;
        options.workers = kWorkers;
        // The server is static because the child keeps serving after start() returns, while it
        // waits in sigwait.
        static server::PhotomendServer server(
            options, server::engineAlgorithms(PHOTOMEND_FACE_CASCADE, PHOTOMEND_GALLERY_DIR));
        return server.start(nullptr);
    });
    const pid_t peerPid = spawn([&] {
        // These are static for the same reason, and the detached listener threads refer to them.
        static httplib::SSLServer repair(cert.c_str(), key.c_str()), colorize(cert.c_str(), key.c_str());
        for (httplib::SSLServer* s : {&repair, &colorize}) {
            s->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
            // The same body limit as the server's default, so the peer accepts every payload the
            // server accepts.
            s->set_payload_max_length(server::kDefaultMaxBodyBytes);
            s->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("1,1", "text/plain"); });
            // The peer sends the request body back unchanged, so each answer carries as many bytes
            // as the request did.
            s->Post(".*", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
        }
        // The same two ports the endpoint table uses, for repair and for colorize.
        if (!repair.bind_to_port(peerAddress, 5015) || !colorize.bind_to_port(peerAddress, 5001)) return false;
        std::thread([] { repair.listen_after_bind(); }).detach();
        std::thread([] { colorize.listen_after_bind(); }).detach();
        // This waits at most 500 × 2 ms = 1 s for both listeners and reports success either way.
        for (int i = 0; i < 500 && !(repair.is_running() && colorize.is_running()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    });
    if (serverPid < 0 || peerPid < 0) {
        std::fprintf(stderr, "the server or its peer did not start\n");
        return 1;
    }
    // Resident memory is read before any load, for the idle figures in the memory line.
    const long serverIdleKb = statusKb(serverPid, "VmRSS:"), peerIdleKb = statusKb(peerPid, "VmRSS:");

    auto photo = readPicture(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
    if (!photo) return 1;
    const cv::Size2d size = workingSizeFor(*photo, 1024);
    const Picture sent = pictureToSend(imageMatFromPicture(imageWithImage(*photo, size.width, size.height)));
    const Picture faceSent = pictureForFaceRestore(sent);
    // The same algorithms the server child builds, run in this process for the "vs direct" column.
    const server::ServerAlgorithms algorithms = server::engineAlgorithms(PHOTOMEND_FACE_CASCADE, PHOTOMEND_GALLERY_DIR);

    struct Endpoint {
        const char* name;
        int port;
        const char* path;
        const Picture* picture;  // null: a GET
        std::function<cv::Mat(const cv::Mat&)> algorithm;
        int count;
    };
    // Each picture request runs a restoration algorithm, so these endpoints get 16 requests
    // against 400 for the two GETs.
    const Endpoint endpoints[] = {
        {"switch script", 5015, kSwitchScriptPath, nullptr, nullptr, 400},
        {"video script", 5015, kVideoOfTheMonthPath, nullptr, nullptr, 400},
        {"/repairvlm", 5015, "/repairvlm", &sent, algorithms.repairMask, 16},
        {"/improveface", 5015, "/improveface", &faceSent, algorithms.restoreFaces, 16},
        {"/ (colorize)", 5001, "/", &sent, algorithms.colorize, 16},
    };
    // Eight clients against two workers per port keep requests queued, so the server stays
    // saturated.
    const int clients = 8;
    const auto limit = std::chrono::seconds(60);
    std::printf("photomend-server load: %d clients, %d workers per port, %dx%d photo; peer: an HTTPS echo of the same "
                "payload, and the algorithm called directly\n",
                clients, kWorkers, sent.raster.cols, sent.raster.rows);
    std::printf("%-14s %7s %9s %9s %9s %9s %9s %10s %10s %10s\n", "endpoint", "ok/sent", "req/s", "p50 ms", "p95 ms",
                "p99 ms", "peer req/s", "thru ratio", "p50 ratio", "vs direct");
    for (const Endpoint& e : endpoints) {
        HttpsRequest request;
        request.caFile = cert;
        request.timeoutSeconds = 210;
        if (e.picture) {
            request.method = "POST";
            request.headers = {"Content-Type: application/json", "Accept: application/json"};
            // The body is built once and sent unchanged to both the server and the peer.
            request.body = imageRequestBody(*e.picture);
        }
        // Port and path are the same on both hosts, so the peer receives the identical request.
        const std::string suffix = ":" + std::to_string(e.port) + e.path;
        request.url = "https://" + serverAddress + suffix;
        const Load load = runLoad(request, e.count, clients, limit);
        request.url = "https://" + peerAddress + suffix;
        const Load peer = runLoad(request, e.count, clients, limit);
        // The algorithm alone, as many at once as the server has workers: its throughput bound.
        double direct = 0;
        if (e.algorithm) {
            cv::Mat bgr;
            // The picture's RGBA raster becomes the BGR matrix the algorithms take.
            cv::cvtColor(e.picture->raster, bgr, cv::COLOR_RGBA2BGR);
            // Two calls on each of the kWorkers threads: 4 pictures in all.
            direct = directThroughput(e.algorithm, bgr, kWorkers, 2);
        }
        // For example, a server at 3.0 req/s against a peer at 12.0 gives a 0.25x throughput
        // ratio. Each ratio prints 0 when the peer's figure is 0.
        std::printf("%-14s %3d/%-3d %9.1f %9.1f %9.1f %9.1f %9.1f %9.2fx %9.2fx", e.name, load.ok, load.sent,
                    load.throughput(), load.percentile(0.5) * 1e3, load.percentile(0.95) * 1e3,
                    load.percentile(0.99) * 1e3, peer.throughput(),
                    peer.throughput() > 0 ? load.throughput() / peer.throughput() : 0,
                    peer.percentile(0.5) > 0 ? load.percentile(0.5) / peer.percentile(0.5) : 0);
        // The GET rows have no algorithm, so they print "-".
        if (direct > 0)
            std::printf(" %9.2fx\n", load.throughput() / direct);
        else
            std::printf(" %10s\n", "-");
    }
    // VmHWM is the peak resident size since each child started, so it covers all endpoints
    // together, not the last one alone.
    const long serverPeakKb = statusKb(serverPid, "VmHWM:"), peerPeakKb = statusKb(peerPid, "VmHWM:");
    std::printf("peak memory (VmHWM): server %.1f MB (idle %.1f MB), echo peer %.1f MB (idle %.1f MB); ratio %.2fx\n",
                serverPeakKb / 1024.0, serverIdleKb / 1024.0, peerPeakKb / 1024.0, peerIdleKb / 1024.0,
                peerPeakKb > 0 ? static_cast<double>(serverPeakKb) / peerPeakKb : 0);
    std::printf("\"vs direct\": throughput against the algorithm called directly on %d threads at once\n", kWorkers);
    // SIGTERM ends each child's sigwait and the child exits; waitpid reaps it before the folder
    // goes.
    for (pid_t pid : {serverPid, peerPid}) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir);
    // HTTPS through HAProxy to one and to three servers, against one server alone.
    return pm::bench::runPoolComparison(sent) ? 0 : 1;
}
