#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/time.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace pm::testing {

// A connection the test drives byte by byte, as a misbehaving client would: plain TCP that never
// starts TLS, or TLS (the server's certificate checked) that sends what it is told and no more.
class RawConnection {
public:
    RawConnection(const std::string& address, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    bool startTls(const std::string& caFile) {
        ctx_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        return connected_ && SSL_connect(ssl_) == 1;
    }
    bool send(const std::string& bytes) { return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0; }
    // True once the server has closed the connection, within the time limit.
    bool closedByServer(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (readSome(std::chrono::milliseconds(100)) == 0) return true;
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool connected() const { return connected_; }
    // Whatever the server sends until it closes or `limit` passes.
    std::string answer(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end && readSome(std::chrono::milliseconds(50)) != 0) {
        }
        return std::move(received_);
    }
    // True when the server has sent an answer or closed, within `limit`. TLS 1.3 session
    // tickets, which arrive unasked after the handshake, do not count.
    bool serverSpoke(std::chrono::milliseconds limit) { return readSome(limit) >= 0 || !received_.empty(); }

private:
    // Reads what has arrived within `limit` into received_: the bytes read, 0 once the server
    // has closed, -1 when nothing came.
    int readSome(std::chrono::milliseconds limit) {
        if (closed_) return 0;
        const timeval wait{static_cast<time_t>(limit.count() / 1000), static_cast<suseconds_t>(limit.count() % 1000 * 1000 + 1)};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        int n = 0;
        if (ssl_) {
            n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0 && SSL_get_error(ssl_, n) == SSL_ERROR_WANT_READ) return -1;
        } else {
            n = static_cast<int>(::recv(fd_, buffer, sizeof buffer, 0));
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
        }
        if (n <= 0) {
            closed_ = true;
            return 0;
        }
        received_.append(buffer, static_cast<size_t>(n));
        return n;
    }

    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
    bool connected_ = false;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
};

}  // namespace pm::testing
