#include "server/server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "engine/core/log.h"

namespace pm::server {
namespace {

// Every GET and POST of a port goes to the one handler, which routes it itself.
httplib::Server::Handler route(std::shared_ptr<const RequestHandler> handler, ServerPort port) {
    return [handler = std::move(handler), port](const httplib::Request& req, httplib::Response& res) {
        const auto started = std::chrono::steady_clock::now();
        ServerAnswer answer = handler->answer({port, req.method, req.path, req.body});
        res.status = answer.status;
        res.set_content(std::move(answer.body), "text/plain; charset=utf-8");
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        logLine("%s %s %d %zu bytes in, %zu out, %lld ms", req.method.c_str(), req.path.c_str(), res.status,
                req.body.size(), res.body.size(), static_cast<long long>(ms.count()));
    };
}

void configure(httplib::SSLServer& server, const ServerOptions& options) {
    const int workers = std::max(1, options.workers);
    server.new_task_queue = [workers] { return new httplib::ThreadPool(static_cast<size_t>(workers)); };
    server.set_payload_max_length(options.maxBodyBytes);
    server.set_read_timeout(options.readTimeoutSeconds, 0);
    server.set_write_timeout(options.readTimeoutSeconds, 0);
    server.set_keep_alive_timeout(std::min<long>(5, options.readTimeoutSeconds));
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) {
            const char* what = res.status == 413 ? "the body is larger than this server accepts\n"
                               : res.status == 404 ? "there is nothing at this path\n"
                                                   : "the request was refused\n";
            res.set_content(what, "text/plain; charset=utf-8");
        }
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("the request could not be handled\n", "text/plain; charset=utf-8");
    });
}

}  // namespace

struct PhotomendServer::Impl {
    std::unique_ptr<httplib::SSLServer> repair;
    std::unique_ptr<httplib::SSLServer> colorize;
    std::thread repairThread;
    std::thread colorizeThread;
};

PhotomendServer::PhotomendServer(ServerOptions options, ServerAlgorithms algorithms)
    : options_(std::move(options)),
      handler_(std::make_shared<const RequestHandler>(options_, std::move(algorithms))),
      impl_(std::make_unique<Impl>()) {
    impl_->repair = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    impl_->colorize = std::make_unique<httplib::SSLServer>(options_.certFile.c_str(), options_.keyFile.c_str());
    httplib::SSLServer& repair = *impl_->repair;
    httplib::SSLServer& colorize = *impl_->colorize;
    configure(repair, options_);
    configure(colorize, options_);

    for (auto [server, port] : {std::pair{&repair, ServerPort::Repair}, std::pair{&colorize, ServerPort::Colorize}}) {
        server->Get(".*", route(handler_, port));
        server->Post(".*", route(handler_, port));
    }
}

PhotomendServer::~PhotomendServer() { stop(); }

bool PhotomendServer::start(std::string* error) {
    const auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!impl_->repair->is_valid() || !impl_->colorize->is_valid())
        return fail("the certificate " + options_.certFile + " or its key " + options_.keyFile + " cannot be used");
    if (!impl_->repair->bind_to_port(options_.bindHost, options_.repairPort))
        return fail("cannot listen on " + options_.bindHost + ":" + std::to_string(options_.repairPort));
    if (!impl_->colorize->bind_to_port(options_.bindHost, options_.colorizePort)) {
        impl_->repair->stop();
        return fail("cannot listen on " + options_.bindHost + ":" + std::to_string(options_.colorizePort));
    }
    impl_->repairThread = std::thread([s = impl_->repair.get()] { s->listen_after_bind(); });
    impl_->colorizeThread = std::thread([s = impl_->colorize.get()] { s->listen_after_bind(); });
    // A stop before the listeners run would be missed by them; start returns once they run.
    for (int i = 0; i < 500 && !(impl_->repair->is_running() && impl_->colorize->is_running()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

void PhotomendServer::stop() {
    if (!impl_) return;
    for (auto* s : {impl_->repair.get(), impl_->colorize.get()})
        if (s) s->stop();
    if (impl_->repairThread.joinable()) impl_->repairThread.join();
    if (impl_->colorizeThread.joinable()) impl_->colorizeThread.join();
}

}  // namespace pm::server
