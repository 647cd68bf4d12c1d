/*
 * Opens the listening sockets and runs TLS over each accepted non-blocking socket. In every
 * TlsStream step (handshake, read, writeAll, discard and waitForMore), a call to OpenSSL that
 * wants to read or write is retried after a poll. Each poll ends early when the stop descriptor
 * fires, and lasts at most until the earlier of the stall limit and deadline_. A zero from read
 * together with timedOut() tells a stall apart from a close. discard and waitForMore overwrite
 * deadline_ with their own bound.
 */
#include "server/tls_stream.h"

#include <netdb.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace pm::server {

int listenOn(const std::string& host, int port, std::string* error) {
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the port as a number and never looks it up as a service name.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0) {
        *error = "cannot listen on " + where + ": " + ::gai_strerror(rc);
        return -1;
    }
    // The address list is freed on every return from here on, the error paths included.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    // Only the first address getaddrinfo returns is tried. SOCK_CLOEXEC keeps the socket out of
    // any program this process starts.
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd < 0) {
        *error = "cannot listen on " + where + ": " + std::strerror(errno);
        return -1;
    }
    // SO_REUSEADDR lets a restarted server take its port back from connections still closing;
    // unlike SO_REUSEPORT it never lets a second live server listen beside this one.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
        // errno is saved first because close may overwrite it before the message is built.
        const int why = errno;
        ::close(fd);
        *error = why == EADDRINUSE ? "port " + std::to_string(port) + " on " + host +
                                         " is taken (is another photomend-server running?)"
                                   : "cannot listen on " + where + ": " + std::strerror(why);
        return -1;
    }
    return fd;
}

TlsContext::TlsContext(const std::string& certFile, const std::string& keyFile)
    : ctx_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
    SSL_CTX* ctx = ctx_.get();
    // The checks stop at the first failure. SSL_CTX_check_private_key also refuses a key that does
    // not belong to the certificate.
    const bool ok = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                    SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) == 1 &&
                    SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                    SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) {
        error_ = "the certificate " + certFile + " or its key " + keyFile + " cannot be used";
        // An empty ctx_ is what valid() reports as false.
        ctx_.reset();
        // Failed loads leave entries on OpenSSL's per-thread error queue; clearing them keeps
        // later SSL_get_error calls on this thread from seeing them.
        ERR_clear_error();
        return;
    }
    // With partial writes, SSL_write may report only part of the data as sent, and writeAll loops
    // over the rest. The moving-buffer mode lets a retry after WANT_WRITE pass the data at another
    // address.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
}

TlsStream::TlsStream(SSL_CTX* ctx, int fd, int stopFd, std::chrono::seconds stallLimit)
    : fd_(fd), stopFd_(stopFd), stallLimit_(stallLimit), deadline_(Clock::now() + stallLimit) {
    ssl_ = SSL_new(ctx);
    // If SSL_new fails, ssl_ stays null: handshake then returns false, and the destructor only
    // closes the socket.
    if (ssl_) SSL_set_fd(ssl_, fd_);
}

TlsStream::~TlsStream() {
    if (ssl_) {
        // A polite close where the peer still listens; never waited for.
        if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    ERR_clear_error();
    ::close(fd_);
}

// Waits until the socket is ready for `events`, at most until the earlier of the stall limit
// and the deadline. False when the time runs out, the socket fails or the server stops.
bool TlsStream::waitIo(short events, int extraFd) {
    const auto now = Clock::now();
    // For example, a deadline 3 s ahead and a 20 s stall limit give a 3 s poll.
    const auto until = std::min(deadline_, now + stallLimit_);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
    if (ms <= 0) {
        timedOut_ = true;
        return false;
    }
    pollfd fds[3] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}, {extraFd, POLLIN, 0}};
    const int n = ::poll(fds, extraFd >= 0 ? 3 : 2, static_cast<int>(std::min<long long>(ms, INT_MAX)));
    if (n == 0) timedOut_ = true;
    // An interrupted poll counts as ready, so the caller repeats its call, which then waits again
    // for the time that is left.
    if (n < 0 && errno == EINTR) return true;
    // A readable stop or extra descriptor ends the wait as a failure even when the socket is
    // ready. A socket error counts as ready, so the next OpenSSL call reports it.
    return n > 0 && fds[1].revents == 0 && (extraFd < 0 || fds[2].revents == 0);
}

bool TlsStream::handshake() {
    if (!ssl_) return false;
    while (true) {
        ERR_clear_error();
        const int r = SSL_accept(ssl_);
        if (r == 1) return true;
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_READ && waitIo(POLLIN)) continue;
        if (e == SSL_ERROR_WANT_WRITE && waitIo(POLLOUT)) continue;
        return false;
    }
}

std::size_t TlsStream::read(char* buffer, std::size_t size) {
    // It is reset on each call, so timedOut() describes only this read.
    timedOut_ = false;
    while (true) {
        ERR_clear_error();
        const int r = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        if (r > 0) return static_cast<std::size_t>(r);
        const int e = SSL_get_error(ssl_, r);
        // TLS may need to write while reading, so both wants wait and retry.
        if (e == SSL_ERROR_WANT_READ && waitIo(POLLIN)) continue;
        if (e == SSL_ERROR_WANT_WRITE && waitIo(POLLOUT)) continue;
        return 0;
    }
}

bool TlsStream::writeAll(std::string_view data) {
    while (!data.empty()) {
        ERR_clear_error();
        const int r = SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), INT_MAX)));
        if (r > 0) {
            // With partial writes, r may be less than was asked for, and only the prefix that was
            // sent is dropped.
            data.remove_prefix(static_cast<std::size_t>(r));
            continue;
        }
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_WANT_WRITE && waitIo(POLLOUT)) continue;
        if (e == SSL_ERROR_WANT_READ && waitIo(POLLIN)) continue;
        return false;
    }
    return true;
}

std::size_t TlsStream::discard(std::size_t maxBytes, std::chrono::milliseconds time) {
    // This replaces the request's deadline: for example, 500 ms ends discarding after half a
    // second, however much is still arriving.
    deadline_ = Clock::now() + time;
    char buffer[16u << 10];
    std::size_t dropped = 0;
    while (dropped < maxBytes) {
        const std::size_t n = read(buffer, std::min(sizeof buffer, maxBytes - dropped));
        // A zero read is a close, a timeout or a stop, and each of them ends the draining.
        if (n == 0) break;
        dropped += n;
    }
    return dropped;
}

bool TlsStream::waitForMore(std::chrono::seconds idle, int wakeFd) {
    // Bytes already decrypted inside OpenSSL's buffer never show on the socket, so a poll would
    // miss them.
    if (SSL_pending(ssl_) > 0) return true;
    // For example, an idle limit of 5 s with a 20 s stall limit waits 5 s.
    deadline_ = Clock::now() + std::min(idle, stallLimit_);
    return waitIo(POLLIN, wakeFd);
}

}  // namespace pm::server
