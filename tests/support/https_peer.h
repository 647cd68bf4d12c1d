#pragma once
// An HTTPS peer for tests: listens on the protocol's two ports at a loopback address of its own
// (127.x.y.z, never 127.0.0.1), with a throw-away certificate for that address. Tests set the
// answer of each path. Several test processes can run at once: each picks another address.
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "server/certificate.h"

namespace pm::testing {

// A loopback address no other test process uses at the same time.
inline std::string uniqueLoopbackAddress() {
    static std::atomic<int> counter{0};
    const unsigned pid = static_cast<unsigned>(::getpid());
    return "127." + std::to_string(1 + (pid >> 16) % 250) + "." + std::to_string((pid >> 8) & 0xFF) + "." +
           std::to_string(1 + ((pid & 0xFF) * 7 + counter++) % 250);
}

// A self-signed certificate for the given names in a fresh temporary folder.
struct ThrowAwayCertificate {
    std::filesystem::path dir;
    std::string cert;
    std::string key;

    explicit ThrowAwayCertificate(const std::vector<std::string>& names) {
        dir = std::filesystem::temp_directory_path() /
              ("pm-cert-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        cert = (dir / "cert.pem").string();
        key = (dir / "key.pem").string();
        std::string error;
        if (!server::makeSelfSignedCertificate(cert, key, names, 1, &error)) throw std::runtime_error(error);
    }
    ~ThrowAwayCertificate() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

class HttpsPeer {
public:
    explicit HttpsPeer(std::string address = uniqueLoopbackAddress())
        : address_(std::move(address)),
          certificate_({address_}),
          repair_(certificate_.cert.c_str(), certificate_.key.c_str()),
          colorize_(certificate_.cert.c_str(), certificate_.key.c_str()) {}
    ~HttpsPeer() { stop(); }

    const std::string& address() const { return address_; }
    const std::string& caFile() const { return certificate_.cert; }
    httplib::SSLServer& repairPort() { return repair_; }      // 5015
    httplib::SSLServer& colorizePort() { return colorize_; }  // 5001

    // Binds both ports and serves until stop(); false when an address cannot be bound.
    bool start() {
        if (!repair_.bind_to_port(address_, 5015) || !colorize_.bind_to_port(address_, 5001)) return false;
        repairThread_ = std::thread([this] { repair_.listen_after_bind(); });
        colorizeThread_ = std::thread([this] { colorize_.listen_after_bind(); });
        for (int i = 0; i < 1000 && !(repair_.is_running() && colorize_.is_running()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }

    void stop() {
        repair_.stop();
        colorize_.stop();
        if (repairThread_.joinable()) repairThread_.join();
        if (colorizeThread_.joinable()) colorizeThread_.join();
    }

private:
    std::string address_;
    ThrowAwayCertificate certificate_;
    httplib::SSLServer repair_;
    httplib::SSLServer colorize_;
    std::thread repairThread_;
    std::thread colorizeThread_;
};

}  // namespace pm::testing
