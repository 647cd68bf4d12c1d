#pragma once
// The server's sockets: listening without sharing the port, and one TLS connection whose every
// wait is bounded twice, by how long the peer may stall and by when the whole request must be
// done. A second descriptor (an eventfd) wakes every wait when the server stops.
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "server/http_request.h"

namespace pm::server {

using Clock = std::chrono::steady_clock;

// A listening socket on host:port, or -1 with a one-line reason that names the port. The port
// is never shared: a second server on it is an error, not a split of the connections.
int listenOn(const std::string& host, int port, std::string* error);

// The server's TLS settings: its certificate and key, TLS 1.2 and 1.3 only.
class TlsContext {
public:
    TlsContext(const std::string& certFile, const std::string& keyFile);
    bool valid() const { return ctx_ != nullptr; }
    const std::string& error() const { return error_; }
    SSL_CTX* get() const { return ctx_.get(); }

private:
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx_;
    std::string error_;
};

class TlsStream : public ByteSource {
public:
    // Takes the accepted (non-blocking) socket and closes it at the end.
    TlsStream(SSL_CTX* ctx, int fd, int stopFd, std::chrono::seconds stallLimit);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    void setDeadline(Clock::time_point deadline) { deadline_ = deadline; }
    bool handshake();
    std::size_t read(char* buffer, std::size_t size) override;
    bool timedOut() const override { return timedOut_; }
    bool writeAll(std::string_view data);
    // Reads and drops what the peer still sends, up to `maxBytes` or for `time`: a client still
    // sending a refused body then reads the refusal instead of a reset. The bytes dropped.
    std::size_t discard(std::size_t maxBytes, std::chrono::milliseconds time);
    // Waits for the first byte of a next request: false when the peer stays quiet for `idle`,
    // closes, or `wakeFd` (the server draining or stopping) fires first.
    bool waitForMore(std::chrono::seconds idle, int wakeFd);

private:
    bool waitIo(short events, int extraFd = -1);

    SSL* ssl_ = nullptr;
    int fd_;
    int stopFd_;
    std::chrono::seconds stallLimit_;
    Clock::time_point deadline_;
    bool timedOut_ = false;
};

}  // namespace pm::server
