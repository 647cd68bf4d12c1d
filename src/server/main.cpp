// photomend-server: the processing server behind the editor's remote tools.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <pthread.h>

#include "engine/core/log.h"
#include "engine/remote/server_paths.h"
#include "engine/restore/damage_model.h"
#include "server/certificate.h"
#include "server/server.h"
#include "server/server_options.h"

int main(int argc, char** argv) {
    pm::server::ServerCommandLine line;
    if (const int code = pm::server::parseServerCommandLine(argc, argv, line, std::cout, std::cerr); code >= 0)
        return code;
    pm::server::ServerOptions& options = line.options;
    // The model is read before anything else is set up: a server that cannot find damage says
    // so now, not at its first auto repair.
    std::optional<pm::server::ServerAlgorithms> algorithms;
    try {
        algorithms = pm::server::engineAlgorithms(line.cascade, line.gallery, line.damageModel);
    } catch (const std::runtime_error& e) {
        std::cerr << "photomend-server: " << e.what() << "\n";
        return 1;
    }
    if (options.certFile.empty()) {
        options.certFile = pm::serverCertificatePath(line.dataDir);
        options.keyFile = pm::serverKeyPath(line.dataDir);
        std::string error;
        if (!pm::server::ensureCertificate(options.certFile, options.keyFile, {"localhost", "127.0.0.1", "::1"},
                                           &error)) {
            std::cerr << "photomend-server: " << error << "\n";
            return 1;
        }
    }

    pm::logLine("photomend-server resources: face cascade %s, colour gallery %s, damage model %s",
                line.cascade.c_str(), line.gallery.empty() ? "(none found)" : line.gallery.c_str(),
                line.damageModel.c_str());

    // Signals are taken by this thread alone, so the listeners never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    pm::server::PhotomendServer server(options, std::move(*algorithms));
    std::string error;
    if (!server.start(&error)) {
        std::cerr << "photomend-server: " << error << "\n";
        return 1;
    }
    pm::logLine("photomend-server listening on %s, ports %d and %d, bodies up to %zu bytes; certificate %s",
                options.bindHost.c_str(), options.repairPort, options.colorizePort, options.maxBodyBytes,
                options.certFile.c_str());
    int received = 0;
    sigwait(&signals, &received);
    if (received == SIGTERM) {
        // A balancer sees the health check fail and sends no more; what it already sent is
        // answered, within the grace time.
        pm::logLine("photomend-server draining, up to %d s", line.drainSeconds);
        if (!server.drain(std::chrono::seconds(line.drainSeconds))) {
            pm::logLine("photomend-server stopping with requests still running after %d s", line.drainSeconds);
            std::_Exit(0);
        }
    }
    pm::logLine("photomend-server stopping");
    server.stop();
    return 0;
}
