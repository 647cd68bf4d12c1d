/*
 * Builds photomend-server's command line with CLI11. The defaults are written into the
 * ServerCommandLine first; each option overwrites its field only when it is given, and its range
 * check runs as it is parsed. The checks that involve two options run after parsing. The body
 * limit is read in MiB through a local int and turned into bytes only after every check has
 * passed. Each refusal is one line on `err`, prefixed with the program name, with exit code 2.
 */
#include "server/server_options.h"

#include <CLI/CLI.hpp>

#include "engine/core/resources.h"
#include "engine/remote/server_paths.h"
#include "engine/restore/damage_model.h"

namespace pm::server {
namespace {

// The shipped cascade, else the one of the system's OpenCV data.
std::string defaultCascade() {
    // resourcePath answers an empty string when the cascade is not shipped, and that selects the
    // system path.
    const std::string shipped = resourcePath("haarcascade_frontalface_default.xml");
    return shipped.empty() ? "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml" : shipped;
}

// The shipped damage model; when it is missing, its name, which the start-up error then shows.
std::string shippedDamageModel() {
    // Falling back to the bare name keeps parsing from failing here; engineAlgorithms then throws
    // its "damage model not found" error, with this name in it.
    const std::string shipped = resourcePath(kDamageModelResource);
    return shipped.empty() ? std::string(kDamageModelResource) : shipped;
}

// A text option's bound: a line of a script's answer or a link, never a file's worth.
CLI::Validator maxLength(std::size_t n) {
    return CLI::Validator(
        [n](std::string& value) {
            // An empty string is CLI11's sign that the value passed, and any other text is the
            // refusal. For example, n = 255 and a 300-character host give "longer than 255
            // characters".
            return value.size() <= n ? std::string() : "longer than " + std::to_string(n) + " characters";
        },
        "TEXT of at most " + std::to_string(n) + " characters");
}

// CLI11 keeps a reference to each bound variable, so maxBodyMb must live until parsing ends; an
// option that is not given leaves its default in `line` untouched.
void addOptions(CLI::App& app, ServerCommandLine& line, int& maxBodyMb) {
    ServerOptions& o = line.options;
    app.add_option("--host", o.bindHost, "the address to listen on (default 127.0.0.1: this machine only)")
        ->check(maxLength(255));
    app.add_option("--repair-port", o.repairPort, "the port of repair, face restore and the scripts")
        ->check(CLI::Range(1, 65535));
    // A port that is out of range or not a number becomes a parse error, so it ends in exit code
    // 2.
    app.add_option("--colorize-port", o.colorizePort, "the port of colourise")->check(CLI::Range(1, 65535));
    app.add_option("--data-dir", line.dataDir, "where the self-made localhost certificate is kept");
    app.add_option("--cert", o.certFile, "the server certificate (PEM); default: a self-made one for localhost")
        ->check(CLI::ExistingFile);
    app.add_option("--key", o.keyFile, "the certificate's private key (PEM)")->check(CLI::ExistingFile);
    app.add_option("--workers", o.workers, "pictures processed at once, per port")->check(CLI::Range(1, 64));
    app.add_option("--max-connections", o.maxConnections, "open connections per port; more are closed at once")
        ->check(CLI::Range(1, 4096));
    app.add_option("--read-timeout", o.readTimeoutSeconds,
                   "seconds a client may stall in the middle of a request before it is dropped")
        ->check(CLI::Range(1, 600));
    app.add_option("--request-timeout", o.requestTimeoutSeconds,
                   "seconds a whole request may take to arrive, however slowly it trickles")
        ->check(CLI::Range(1, 3600));
    // The upper bound of 1024 MiB keeps the later shift to bytes at most 1 GiB.
    app.add_option("--max-body-mb", maxBodyMb, "the largest request body in MiB")->check(CLI::Range(1, 1024));
    app.add_option("--max-side", o.maxSide, "the longest side of a picture taken, in pixels")
        ->check(CLI::Range(16, 16384));
    app.add_option("--drain-seconds", line.drainSeconds,
                   "after SIGTERM, how long the requests in flight may take before the server exits")
        ->check(CLI::Range(0, 3600));
    app.add_option("--switch-answer", o.switchAnswer, "the answer of the server-switch script")
        ->check(maxLength(1024));
    app.add_option("--video-of-the-month", o.videoOfTheMonth,
                   "the link the video-of-the-month script answers (default: an empty answer)")
        ->check(maxLength(2048));
    app.add_option("--cascade", line.cascade, "the frontal-face Haar cascade")->check(CLI::ExistingFile);
    app.add_option("--gallery", line.gallery, "the folder of colour photos colourisation borrows from")
        ->check(CLI::ExistingDirectory);
    // Not checked here: a missing model gets its own start-up error, which names the path.
    app.add_option("--damage-model", line.damageModel,
                   "the learned damage detector auto repair marks damage with (ONNX; its settings in the .json beside it)");
}

}  // namespace

int parseServerCommandLine(int argc, const char* const* argv, ServerCommandLine& line, std::ostream& out,
                           std::ostream& err) {
    CLI::App app{"photomend-server: auto repair, colourise and face restore for the photomend editor, over HTTPS"};
    // These are filled in before parsing, so a given option replaces them and a missing one keeps
    // them.
    line.dataDir = defaultServerDataDir();
    line.cascade = defaultCascade();
    line.gallery = resourcePath("gallery");
    line.damageModel = shippedDamageModel();
    app.set_version_flag("--version", std::string("photomend-server ") + PHOTOMEND_VERSION);
    // With the default of 48u << 20 this gives back 48, so an unchanged option restores exactly
    // the same byte count after parsing.
    int maxBodyMb = static_cast<int>(line.options.maxBodyBytes >> 20);
    addOptions(app, line, maxBodyMb);
    app.failure_message([](const CLI::App*, const CLI::Error& e) { return std::string(e.what()); });
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Exit code 0 is CLI11's way of asking for help or the version; app.exit prints it to
        // `out` and returns 0.
        if (e.get_exit_code() == 0) return app.exit(e, out, err);
        // Any other parse error, such as a value out of range or one that is not a number, becomes
        // a single line and exit code 2.
        err << "photomend-server: " << e.what() << "\n";
        return 2;
    }
    const auto refuse = [&err](const std::string& why) {
        err << "photomend-server: " << why << "\n";
        return 2;
    };
    // A certificate and key must come together: one without the other is refused. When both are
    // empty, the self-made localhost certificate is used.
    if (line.options.certFile.empty() != line.options.keyFile.empty()) return refuse("give --cert and --key together");
    if (line.options.repairPort == line.options.colorizePort)
        return refuse("--repair-port and --colorize-port must differ");
    // The shift happens only after every check has passed, so `options` gets a byte limit only for
    // a command line that will serve.
    line.options.maxBodyBytes = static_cast<std::size_t>(maxBodyMb) << 20;
    return -1;
}

}  // namespace pm::server
