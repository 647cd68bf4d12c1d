// photomend-server: the processing server behind the editor's remote tools.
#include <csignal>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <pthread.h>

#include <CLI/CLI.hpp>

#include "engine/core/log.h"
#include "engine/core/resources.h"
#include "engine/remote/server_paths.h"
#include "engine/restore/damage_model.h"
#include "server/certificate.h"
#include "server/server.h"

namespace {

// The shipped cascade, else the one of the system's OpenCV data.
std::string defaultCascade() {
    const std::string shipped = pm::resourcePath("haarcascade_frontalface_default.xml");
    return shipped.empty() ? "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml" : shipped;
}

// The shipped damage model; when it is missing, its name, which the start-up error then shows.
std::string shippedDamageModel() {
    const std::string shipped = pm::resourcePath(pm::kDamageModelResource);
    return shipped.empty() ? std::string(pm::kDamageModelResource) : shipped;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"photomend-server: auto repair, colourise and face restore for the photomend editor, over HTTPS"};
    pm::server::ServerOptions options;
    std::string dataDir = pm::defaultServerDataDir();
    std::string cascade = defaultCascade();
    std::string gallery = pm::resourcePath("gallery");
    std::string damageModel = shippedDamageModel();
    app.set_version_flag("--version", std::string("photomend-server ") + PHOTOMEND_VERSION);
    app.add_option("--host", options.bindHost, "the address to listen on (default 127.0.0.1: this machine only)");
    app.add_option("--data-dir", dataDir, "where the self-made localhost certificate is kept");
    app.add_option("--cert", options.certFile, "the server certificate (PEM); default: a self-made one for localhost");
    app.add_option("--key", options.keyFile, "the certificate's private key (PEM)");
    app.add_option("--workers", options.workers, "worker threads per port")->check(CLI::Range(1, 64));
    app.add_option("--read-timeout", options.readTimeoutSeconds,
                   "seconds a client may stall in the middle of a request before it is dropped")
        ->check(CLI::Range(1, 600));
    app.add_option("--max-body-mb", options.maxBodyBytes, "the largest request body in MiB")
        ->transform([](std::string v) { return std::to_string(std::stoull(v) << 20); });
    app.add_option("--switch-answer", options.switchAnswer, "the answer of the server-switch script");
    app.add_option("--video-of-the-month", options.videoOfTheMonth,
                   "the link the video-of-the-month script answers (default: an empty answer)");
    app.add_option("--cascade", cascade, "the frontal-face Haar cascade");
    app.add_option("--gallery", gallery, "the folder of colour photos colourisation borrows from");
    app.add_option("--damage-model", damageModel,
                   "the learned damage detector auto repair marks damage with (ONNX; its settings in the .json beside it)");
    CLI11_PARSE(app, argc, argv);

    if (options.certFile.empty() != options.keyFile.empty()) {
        std::cerr << "photomend-server: give --cert and --key together\n";
        return 2;
    }
    // The model is read before anything else is set up: a server that cannot find damage says
    // so now, not at its first auto repair.
    std::optional<pm::server::ServerAlgorithms> algorithms;
    try {
        algorithms = pm::server::engineAlgorithms(cascade, gallery, damageModel);
    } catch (const std::runtime_error& e) {
        std::cerr << "photomend-server: " << e.what() << "\n";
        return 1;
    }
    if (options.certFile.empty()) {
        options.certFile = pm::serverCertificatePath(dataDir);
        options.keyFile = pm::serverKeyPath(dataDir);
        std::string error;
        if (!pm::server::ensureCertificate(options.certFile, options.keyFile, {"localhost", "127.0.0.1", "::1"},
                                           &error)) {
            std::cerr << "photomend-server: " << error << "\n";
            return 1;
        }
    }

    pm::logLine("photomend-server resources: face cascade %s, colour gallery %s, damage model %s", cascade.c_str(),
                gallery.empty() ? "(none found)" : gallery.c_str(), damageModel.c_str());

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
    pm::logLine("photomend-server listening on %s, ports %d and %d, bodies up to %zu bytes; certificate %s", options.bindHost.c_str(),
                options.repairPort, options.colorizePort, options.maxBodyBytes, options.certFile.c_str());
    int received = 0;
    sigwait(&signals, &received);
    pm::logLine("photomend-server stopping");
    server.stop();
    return 0;
}
