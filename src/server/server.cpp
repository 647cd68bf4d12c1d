/*
 * Runs the two HTTPS listeners of PhotomendServer. Each Port has an acceptor thread that polls its
 * socket, and each accepted connection gets a detached thread that does the TLS handshake and then
 * serves requests in turn through HttpRequestReader. Picture requests wait on the port's worker
 * semaphore, while health and metrics are answered from the shared ServerMetrics. Threads hold a
 * shared_ptr to Impl, so it outlives the PhotomendServer while any of them runs. drainSignal stops
 * accepting and idle waits, stopSignal also cuts reads, and drain and stop wait on ended for open
 * connections to reach zero.
 */
#include "server/server.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "engine/core/log.h"
#include "server/http_request.h"
#include "server/metrics.h"
#include "server/tls_stream.h"

namespace pm::server {
namespace {

// How long a kept-alive connection may wait for its next request.
constexpr std::chrono::seconds kKeepAliveIdle{5};
// How long a refused client may keep sending before the close; bytes sent in that time are
// dropped.
constexpr std::chrono::milliseconds kLingerAfterRefusal{2000};

std::string portLabel(ServerPort port) { return port == ServerPort::Repair ? "repair" : "colorize"; }

// A HEAD answer keeps the Content-Length of the body it leaves out.
std::string responseText(int status, const std::string& body, bool keepAlive, bool head, const char* type) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       (keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    if (!head) text += body;
    return text;
}

class EventFd {
public:
    // A counter eventfd: nonblocking, so fire never blocks, and close-on-exec, so it is not passed
    // to child processes.
    EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() { ::close(fd_); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    // Once fired it stays readable, so every waiter sees it, now or later.
    void fire() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

struct PhotomendServer::Impl {
    struct Port {
        ServerPort which;
        int number;
        int listenFd = -1;
        std::thread acceptor;
        // The semaphore's upper bound of 64 matches the clamp on workers in Impl's constructor.
        std::counting_semaphore<64> workers;
        int open = 0;  // connections, under the mutex
        Port(ServerPort w, int n, int count) : which(w), number(n), workers(count) {}
    };

    Impl(const ServerOptions& o, std::shared_ptr<const RequestHandler> h)
        : options(o), handler(std::move(h)), tls(o.certFile, o.keyFile) {
        // E.g. workers 0 becomes 1 and 100 becomes 64; both ports get the same count, each in its
        // own semaphore.
        const int workers = std::clamp(o.workers, 1, 64);
        ports.push_back(std::make_unique<Port>(ServerPort::Repair, o.repairPort, workers));
        ports.push_back(std::make_unique<Port>(ServerPort::Colorize, o.colorizePort, workers));
    }

    void acceptLoop(const std::shared_ptr<Impl>& self, Port& port);
    void serveConnection(Port& port, int fd);
    bool serveRequest(Port& port, TlsStream& tls, HttpRequestReader& reader);
    ServerAnswer answer(Port& port, const HttpHead& head, const std::string& body);
    // Called once for each counted connection when it ends; it wakes drain and stop, which wait
    // for openConnections to reach 0.
    void connectionEnded(Port& port) {
        std::lock_guard lock(mutex);
        --port.open;
        --metrics.openConnections;
        ended.notify_all();
    }

    ServerOptions options;
    std::shared_ptr<const RequestHandler> handler;
    TlsContext tls;
    ServerMetrics metrics;
    std::vector<std::unique_ptr<Port>> ports;
    EventFd drainSignal;  // stop accepting, end idle connections
    EventFd stopSignal;   // also cut reads in progress
    std::mutex mutex;
    std::condition_variable ended;
};

void PhotomendServer::Impl::acceptLoop(const std::shared_ptr<Impl>& self, Port& port) {
    while (true) {
        // Blocks until a connection arrives or drainSignal fires; after drain the loop ends and
        // the listener is closed below.
        pollfd fds[2] = {{port.listenFd, POLLIN, 0}, {drainSignal.fd(), POLLIN, 0}};
        // An interrupted poll leaves revents at 0, so the loop polls again.
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(port.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: let connections end before trying again.
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        {
            std::lock_guard lock(mutex);
            // The bound is per port and is checked and raised under mutex, matching
            // connectionEnded; a connection over it is closed before any handshake.
            if (port.open >= options.maxConnections) {
                ++metrics.refusedConnections;
                ::close(fd);
                continue;
            }
            ++port.open;
            ++metrics.openConnections;
        }
        try {
            // The thread holds self, keeping Impl alive if the connection outlives the
            // PhotomendServer; connectionEnded runs however serveConnection returns.
            std::thread([self, &port, fd] {
                self->serveConnection(port, fd);
                self->connectionEnded(port);
            }).detach();
        } catch (const std::system_error&) {
            ::close(fd);
            // Thread creation failed, so the count taken above is given back.
            connectionEnded(port);
        }
    }
    ::close(port.listenFd);
    port.listenFd = -1;
}

void PhotomendServer::Impl::serveConnection(Port& port, int fd) {
    // Reads stop at stopSignal or after readTimeoutSeconds; a failed handshake ends the connection
    // with no request recorded.
    TlsStream stream(tls.get(), fd, stopSignal.fd(), std::chrono::seconds(options.readTimeoutSeconds));
    if (!stream.handshake()) return;
    // Heads are bounded at 16 KiB whatever the options say; bodies are bounded at maxBodyBytes.
    HttpRequestReader reader(stream, {16u << 10, options.maxBodyBytes});
    while (serveRequest(port, stream, reader)) {
        // Pipelined bytes are served at once; otherwise wait up to kKeepAliveIdle for more, and
        // end early when drainSignal fires.
        if (!reader.hasBuffered() && !stream.waitForMore(kKeepAliveIdle, drainSignal.fd())) return;
    }
}

ServerAnswer PhotomendServer::Impl::answer(Port& port, const HttpHead& head, const std::string& body) {
    const bool get = head.method == "GET" || head.method == "HEAD";
    // Health and metrics exist only on the repair port; /healthz answers 503 while draining so a
    // balancer stops sending.
    if (port.which == ServerPort::Repair && (head.path == "/healthz" || head.path == "/metrics")) {
        if (!get) return {405, "this path answers GET only\n"};
        if (head.path == "/metrics") return {200, metrics.render(handler->liveDecodedPictures())};
        return metrics.draining ? ServerAnswer{503, "draining\n"} : ServerAnswer{200, "serving\n"};
    }
    if (head.method != "POST") return handler->answer({port.which, head.method, head.path, body});
    // Only picture work waits for a worker; everything else is answered on the connection.
    ++metrics.queued;
    port.workers.acquire();
    --metrics.queued;
    ServerAnswer a = handler->answer({port.which, head.method, head.path, body});
    port.workers.release();
    return a;
}

// One request on a connection; false when the connection ends with it.
bool PhotomendServer::Impl::serveRequest(Port& port, TlsStream& stream, HttpRequestReader& reader) {
    const auto started = Clock::now();
    // One deadline covers reading both the head and the body; it is set again before the answer is
    // written.
    stream.setDeadline(started + std::chrono::seconds(options.requestTimeoutSeconds));
    const std::size_t receivedBefore = reader.bytesReceived();
    std::optional<HttpRefusal> refusal;
    std::optional<HttpHead> head = reader.readHead(&refusal);
    std::optional<std::string> body;
    // 100 Continue is sent only when the headers were accepted; a refused request gets the refusal
    // instead.
    if (head && !refusal && head->expectContinue) stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
    if (head && !refusal) {
        HttpRefusal bodyRefusal{};
        body = reader.readBody(*head, &bodyRefusal);
        if (!body) refusal = bodyRefusal;
    }
    // Counted for refused and partial requests as well.
    metrics.receivedBytes += reader.bytesReceived() - receivedBefore;
    if (!head && !refusal) return false;  // the peer closed between requests
    // A refusal is answered without the handler; when the head was read, its path still labels the
    // refusal in metrics.
    ServerAnswer a = refusal ? ServerAnswer{refusal->status, refusal->message + "\n"} : answer(port, *head, *body);
    // After a refusal the rest of the stream cannot be trusted to start a request.
    const bool keepAlive = !refusal && head->keepAlive && !metrics.draining;
    // The Prometheus text-format content type goes only with a successful /metrics answer.
    const char* type = head && head->path == "/metrics" && !refusal ? "text/plain; version=0.0.4; charset=utf-8"
                                                                     : "text/plain; charset=utf-8";
    stream.setDeadline(Clock::now() + std::chrono::seconds(options.requestTimeoutSeconds));
    const bool written =
        stream.writeAll(responseText(a.status, a.body, keepAlive, head && head->method == "HEAD", type));
    // A client still sending a refused body gets to read the refusal; what it sends meanwhile is
    // dropped unread, up to the body limit and for a moment only.
    if (refusal && written)
        metrics.discardedBytes += stream.discard(options.maxBodyBytes, kLingerAfterRefusal);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string path = head ? head->path : "";
    // Status 0 records that no answer reached the client.
    metrics.observe(portLabel(port.which), path, written ? a.status : 0, seconds);
    logLine("%s %s %d %zu bytes in, %zu out, %lld ms", head ? head->method.c_str() : "-", path.c_str(), a.status,
            body ? body->size() : 0, a.body.size(), static_cast<long long>(seconds * 1000));
    // The connection goes on only if the answer was written and keep-alive held.
    return written && keepAlive;
}

PhotomendServer::PhotomendServer(ServerOptions options, ServerAlgorithms algorithms)
    : options_(std::move(options)),
      handler_(std::make_shared<const RequestHandler>(options_, std::move(algorithms))),
      impl_(std::make_shared<Impl>(options_, handler_)) {}

PhotomendServer::~PhotomendServer() { stop(); }

// TLS is checked before any port is bound; on the first failure every listener already opened is
// closed, so a failed start leaves no socket listening.
bool PhotomendServer::start(std::string* error) {
    std::string why;
    if (!impl_->tls.valid()) why = impl_->tls.error();
    for (auto& port : impl_->ports)
        if (why.empty() && (port->listenFd = listenOn(options_.bindHost, port->number, &why)) < 0) break;
    if (!why.empty()) {
        for (auto& port : impl_->ports)
            if (port->listenFd >= 0) ::close(std::exchange(port->listenFd, -1));
        if (error) *error = why;
        return false;
    }
    // Acceptors start only after both ports listen.
    for (auto& port : impl_->ports)
        port->acceptor = std::thread([self = impl_, p = port.get()] { self->acceptLoop(self, *p); });
    return true;
}

// draining turns /healthz to 503 and keep-alive off, and joining the acceptors waits until both
// stopped accepting; returns false when connections remain after grace.
bool PhotomendServer::drain(std::chrono::seconds grace) {
    impl_->metrics.draining = true;
    impl_->drainSignal.fire();
    for (auto& port : impl_->ports)
        if (port->acceptor.joinable()) port->acceptor.join();
    std::unique_lock lock(impl_->mutex);
    return impl_->ended.wait_for(lock, grace, [this] { return impl_->metrics.openConnections.load() == 0; });
}

// stopSignal fires first so reads in progress are cut, then drain(0) closes the listeners; the
// wait has no limit, so stop returns only once every connection thread has ended.
void PhotomendServer::stop() {
    if (!impl_) return;
    impl_->stopSignal.fire();
    drain(std::chrono::seconds(0));
    std::unique_lock lock(impl_->mutex);
    impl_->ended.wait(lock, [this] { return impl_->metrics.openConnections.load() == 0; });
}

std::string PhotomendServer::metricsText() const {
    return impl_->metrics.render(handler_->liveDecodedPictures());
}

}  // namespace pm::server
