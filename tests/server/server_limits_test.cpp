// photomend-server's limits probed from outside, as an attacker or a second program would: one
// server process, and for each probe what it may cost, measured rather than slept: the bytes
// the server read (its own /metrics), the bytes a trickling client got to send, the server's
// and the client's peak memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "engine/core/codec.h"
#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/server_options.h"
#include "support/child_process.h"
#include "support/https_peer.h"
#include "support/raw_connection.h"

namespace pm {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::RawConnection;

// 1,048,576 bytes.
constexpr std::size_t kMiB = 1u << 20;

// AddressSanitizer adds shadow memory and keeps freed blocks in quarantine, so under it a
// process's peak is a few times what the code holds: the memory budgets grow by as much. Four
// 4096-pixel pictures, what the limits keep out, would still cost several times the budget.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakFactor = 3;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Under AddressSanitizer every memory budget below is tripled.
constexpr long kPeakFactor = 3;
#else
constexpr long kPeakFactor = 1;
#endif
#else
// Neither sanitizer check applies, so the budgets stand as written.
constexpr long kPeakFactor = 1;
#endif

// What one request may add to the server's peak memory: a 2048-pixel picture decoded and
// worked on, with room to spare; a 4096-pixel one alone would take more.
constexpr long kServerBudgetKb = 160 * 1024 * kPeakFactor;

// A JPEG of a few hundred bytes whose header declares `side` x `side` pixels.
Bytes jpegDeclaring(int side) {
    // A real 16 x 16 grey JPEG keeps everything after the header valid; only the declared size is
    // changed.
    Bytes jpeg = encodeJpeg(Picture::fromRaster(cv::Mat(16, 16, CV_8UC1, cv::Scalar(90))), 0.8);
    // `i + 8 < size` guarantees that bytes `i+5` to `i+8`, written below, exist.
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // FF C0 and FF C2 are the JPEG baseline and progressive start-of-frame markers. After the
        // marker come a 2-byte length and a 1-byte precision, then height and width as 16-bit
        // big-endian values at offsets 5–6 and 7–8. For 4096 both fields become 0x10 0x00.
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
            jpeg[i + 5] = jpeg[i + 7] = static_cast<unsigned char>(side >> 8);
            jpeg[i + 6] = jpeg[i + 8] = static_cast<unsigned char>(side & 0xFF);
            // Only the first frame header is rewritten.
            break;
        }
    }
    return jpeg;
}

// The bytes are wrapped in the JSON body as given, so the rewritten header is what the server
// decodes.
std::string bodyOf(const Bytes& picture) { return "{\"image_val\": \"" + base64Encode(picture) + "\"}"; }

class ServerLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // the server may close while a probe still writes
        fs::create_directories(dir_);
        // A single server process serves every probe in the test, so any cost one probe leaves
        // behind shows in the later checks.
        server_ = startServer("server.log");
        ASSERT_TRUE(testing::waitUntil([&] { return testing::acceptsConnections(address_, 5015); }, 20s));
        // The idle peak is the baseline. Each check after a probe measures the server's peak
        // growth above it.
        idleKb_ = server_->peakKb();
    }
    void TearDown() override {
        // The server logs into `dir_`, so it is stopped before the directory is removed.
        server_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::unique_ptr<testing::ChildProcess> startServer(const std::string& log) {
        // The limits under test are a 1 MiB body, 2 s per request and one worker per port.
        return std::make_unique<testing::ChildProcess>(
            std::vector<std::string>{PHOTOMEND_SERVER_PATH, "--host", address_, "--cert", certificate_.cert, "--key",
                                     certificate_.key, "--max-body-mb", "1", "--request-timeout", "2", "--workers", "1",
                                     "--gallery", dir_.string()},
            (dir_ / log).string());
    }
    HttpsResponse request(const std::string& method, const std::string& path, const std::string& body = "") {
        return httpsRequest({"https://" + address_ + ":5015" + path, method, body, {"Content-Type: application/json"},
                             20, certificate_.cert, nullptr});
    }
    // Request bytes the server has taken off its sockets so far, read or dropped.
    double bytesRead() {
        // Each counter is found at the start of a line, hence the leading "\n". `at + strlen(name)
        // + 1` skips that newline and the name with its trailing space, and `stod` reads the
        // number. A counter that is missing adds nothing.
        const std::string text = request("GET", "/metrics").body;
        double sum = 0;
        for (const char* name : {"photomend_received_bytes_total ", "photomend_discarded_bytes_total "})
            if (const auto at = text.find(std::string("\n") + name); at != std::string::npos)
                sum += std::stod(text.substr(at + std::strlen(name) + 1));
        return sum;
    }
    std::unique_ptr<RawConnection> tls() {
        auto c = std::make_unique<RawConnection>(address_, 5015);
        // `EXPECT` rather than `ASSERT`, because gtest's `ASSERT_*` can only be used in functions
        // returning void.
        EXPECT_TRUE(c->startTls(certificate_.cert));
        return c;
    }

    // The process id in the name keeps test processes that run at once from sharing a directory.
    fs::path dir_ = fs::temp_directory_path() / ("pm-limits-" + std::to_string(::getpid()));
    std::string address_ = testing::uniqueLoopbackAddress();
    testing::ThrowAwayCertificate certificate_{{address_}};
    std::unique_ptr<testing::ChildProcess> server_;
    long idleKb_ = 0;
};

TEST_F(ServerLimitsTest, EachLimitHoldsWithinWhatItMayCost) {
    struct Probe {
        const char* what;
        double budget;  // the most the probe may measure
        const char* unit;
        std::function<double(std::string& fault)> run;  // the measured cost; `fault` when it failed
    };
    const std::string head = "POST /repairvlm HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    // The cost is the growth of the server's own byte counters across the probe, not what the
    // client managed to write.
    const auto readDuring = [&](const std::function<void()>& probe) {
        const double before = bytesRead();
        probe();
        return bytesRead() - before;
    };
    const auto expectAnswer = [](RawConnection& c, const char* status, std::string& fault) {
        const std::string answer = c.answer(5s);
        // A prefix check on the status line; a mismatch records the first 60 characters of
        // whatever came back.
        if (answer.rfind(std::string("HTTP/1.1 ") + status, 0) != 0) fault = "answer: " + answer.substr(0, 60);
    };
    const Probe probes[] = {
        {"a 64 MiB chunked body against a 1 MiB limit", 2.5 * kMiB, "bytes read",
         [&](std::string& fault) {
             return readDuring([&] {
                 const auto c = tls();
                 c->send(head + "Transfer-Encoding: chunked\r\n\r\n");
                 // The size line "10000" is hex for 65,536, so up to 1024 such chunks would be 64
                 // MiB. The loop stops as soon as the server speaks or a send fails. The 2.5 MiB
                 // budget leaves room above the 1 MiB limit for data already on its way.
                 const std::string chunk = "10000\r\n" + std::string(0x10000, 'A') + "\r\n";
                 for (int i = 0; i < 1024 && !c->serverSpoke(0ms) && c->send(chunk); ++i) {
                 }
                 expectAnswer(*c, "413", fault);
             });
         }},
        {"a gzip body", 64 * 1024, "bytes read",
         [&](std::string& fault) {
             return readDuring([&] {
                 const auto c = tls();
                 // The headers alone must earn the 415. Only 32 KiB of the declared 199,000 bytes
                 // are sent, and the server may read at most 64 KiB.
                 c->send(head + "Content-Encoding: gzip\r\nContent-Length: 199000\r\n\r\n" + std::string(32 * 1024, 'x'));
                 expectAnswer(*c, "415", fault);
             });
         }},
        {"a head trickled a byte every 100 ms against a 2 s deadline", 40, "bytes sent",
         [&](std::string& fault) {
             const auto c = tls();
             const std::string slow = "GET /apps/vlm2022/vm_mntmode.php HTTP/1.1\r\nX-Padding: " + std::string(400, 'p');
             std::size_t sent = 0;
             while (sent < slow.size() && c->send(slow.substr(sent, 1)) && !c->serverSpoke(100ms)) ++sent;
             expectAnswer(*c, "408", fault);
             return static_cast<double>(sent);
         }},
        {"silent and trickling connections while the switch script and a picture are asked for", 0,
         "connections closed first",
         [&](std::string& fault) {
             std::vector<std::unique_ptr<RawConnection>> idle;
             // Six connections never start TLS, and two more send a request head and stop. The
             // cost is how many of the eight the server had already closed when the two real
             // requests were answered, which must be none.
             for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<RawConnection>(address_, 5015));
             for (int i = 0; i < 2; ++i) {
                 idle.push_back(std::make_unique<RawConnection>(address_, 5015));
                 idle.back()->startTls(certificate_.cert);
                 idle.back()->send(head);
             }
             const HttpsResponse script = request("GET", kSwitchScriptPath);
             const Picture small = Picture::fromRaster(cv::Mat(24, 32, CV_8UC4, cv::Scalar(9, 9, 9, 255)));
             const HttpsResponse picture = request("POST", "/repairvlm", imageRequestBody(small));
             if (script.body != "1,1" || picture.status != 200) fault = "not served: " + script.error + picture.error;
             // They were served while every stalled connection was still open.
             double closed = 0;
             // `serverSpoke` yields a bool, so the sum counts connections.
             for (auto& c : idle) closed += c->serverSpoke(0ms);
             return closed;
         }},
        {"a second server on the same port", 0, "servers started",
         [&](std::string& fault) {
             auto second = startServer("second.log");
             const std::optional<int> status = second->wait(20s);
             const std::string log = testing::readWholeFile((dir_ / "second.log").string());
             if (log.find("port 5015") == std::string::npos) fault = "the refusal does not name the port: " + log;
             // The second server must exit with status 1. Not exiting within 20 s, or exiting any
             // other way, counts as one server started.
             return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 1 ? 0.0 : 1.0;
         }},
        {"four 300-byte JPEGs declaring 4096 x 4096 at once", 0, "accepted",
         [&](std::string&) {
             std::vector<std::thread> clients;
             std::atomic<int> accepted{0};
             for (int i = 0; i < 4; ++i)
                 clients.emplace_back([&] { accepted += request("POST", "/repairvlm", bodyOf(jpegDeclaring(4096))).status != 413; });
             for (auto& t : clients) t.join();
             return static_cast<double>(accepted.load());
         }},
        {"pictures on either side of 2048 pixels", 0, "wrong answers",
         [&](std::string&) {
             const auto flat = [](int w, int h) { return Picture::fromRaster(cv::Mat(h, w, CV_8UC4, cv::Scalar(50, 60, 70, 255))); };
             // A 2049-wide picture must get 413 and a 2048-wide one must get 200. Each bool adds 1
             // per wrong answer, and `+ 0.0` makes the sum a double.
             return (request("POST", "/repairvlm", imageRequestBody(flat(2049, 8))).status != 413) +
                    (request("POST", "/repairvlm", imageRequestBody(flat(2048, 8))).status != 200) + 0.0;
         }},
        {"the client given a 4000 x 4000 mask for a 1024-pixel photo", 150 * 1024 * kPeakFactor, "KiB at the client's peak",
         [&](std::string& fault) {
             testing::HttpsPeer peer;
             peer.repairPort().Get(kSwitchScriptPath, [](const httplib::Request&, httplib::Response& res) { res.set_content("0,0", "text/plain"); });
             Bytes png;
             // The 4000 x 4000 mask is all zeros, so the PNG, and the peer's base64 answer, stays
             // small while the declared size is large.
             cv::imencode(".png", cv::Mat::zeros(4000, 4000, CV_8UC1), png);
             const std::string answer = base64Encode(png);
             peer.repairPort().Post("/repairvlm", [&](const httplib::Request&, httplib::Response& res) { res.set_content(answer, "text/plain"); });
             if (!peer.start()) fault = "the peer did not start";
             testing::ChildProcess cli({PHOTOMEND_CLI_PATH, "remote", "repair", PHOTOMEND_TEST_DATA_DIR "/fruits.jpg", "-o",
                                        (dir_ / "out.png").string(), "--server", "https://" + peer.address(), "--ca",
                                        peer.caFile()},
                                       (dir_ / "cli.log").string());
             const std::optional<int> status = cli.wait(60s);
             const std::string log = testing::readWholeFile((dir_ / "cli.log").string());
             // The client must exit non-zero and its log must name the declared 4000x4000 size. A
             // zero exit means it took the mask.
             if (!status || !WIFEXITED(*status) || WEXITSTATUS(*status) == 0 || log.find("4000x4000") == std::string::npos)
                 fault = "the answer was taken: " + log;
             // The budget is 150 MiB, given as 150 * 1024 KiB and scaled by the sanitizer factor.
             return static_cast<double>(cli.peakKb());
         }},
    };
    for (const Probe& p : probes) {
        std::string fault;
        const double cost = p.run(fault);
        std::printf("%s: %.0f %s (at most %.0f); server peak +%ld KiB\n", p.what, cost, p.unit, p.budget,
                    server_->peakKb() - idleKb_);
        EXPECT_EQ(fault, "") << p.what;
        EXPECT_LE(cost, p.budget) << p.what << ": " << cost << " " << p.unit;
        EXPECT_LE(server_->peakKb() - idleKb_, kServerBudgetKb) << p.what << ": the server's peak memory grew";
        // `ASSERT` stops the loop at the first probe that took the server down, since every later
        // probe needs it running.
        ASSERT_TRUE(server_->running()) << p.what;
    }
    EXPECT_EQ(request("GET", kSwitchScriptPath).body, "1,1") << "still serving";
}

// Every option takes only its range, and a refusal is one line that names the option.
TEST(ServerCommandLine, OutOfRangeValuesAreRefusedInOneLineNamingTheOption) {
    // Exit code 2 means refused. The "--colorize-port 5015" case collides with the repair port's
    // 5015, as the other tests use it, so the message must name "--repair-port".
    const std::vector<std::vector<std::string>> refused = {
        {"--max-body-mb", "abc"},        {"--max-body-mb", "99999999999999999"}, {"--max-body-mb", "0"},
        {"--workers", "0"},              {"--max-connections", "100000"},        {"--max-side", "-1"},
        {"--repair-port", "70000"},      {"--colorize-port", "5015"},            {"--read-timeout", "1e9"},
        {"--request-timeout", "0"},      {"--drain-seconds", "soon"},            {"--cert", "/nonexistent.pem"},
        {"--switch-answer", std::string(2000, '1')},
    };
    for (const auto& args : refused) {
        std::vector<const char*> argv = {"photomend-server"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        server::ServerCommandLine line;
        std::ostringstream out, err;
        EXPECT_EQ(server::parseServerCommandLine(static_cast<int>(argv.size()), argv.data(), line, out, err), 2) << args[0];
        const std::string text = err.str();
        // A refusal is exactly one newline-terminated line on the error stream.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        const std::string named = args[0] == "--colorize-port" ? "--repair-port" : args[0];
        EXPECT_NE(text.find(named), std::string::npos) << text;
    }
    const char* good[] = {"photomend-server", "--max-body-mb", "8", "--max-side", "1024", "--repair-port", "6015"};
    server::ServerCommandLine line;
    std::ostringstream out, err;
    // -1 rather than an exit code: the command line was accepted and nothing asks the program to
    // exit.
    ASSERT_EQ(server::parseServerCommandLine(7, good, line, out, err), -1) << err.str();
    // 8 MiB is 8,388,608 bytes.
    EXPECT_EQ(line.options.maxBodyBytes, 8 * kMiB);
    EXPECT_EQ(line.options.maxSide, 1024);
    EXPECT_EQ(line.options.repairPort, 6015);
}

}  // namespace
}  // namespace pm
