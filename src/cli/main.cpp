// photomend-cli: the editor's repairs without a window.
#include <iostream>
#include <stdexcept>

#include <CLI/CLI.hpp>

#include "cli/batch.h"
#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "cli/filter_command.h"
#include "cli/fullres_output.h"
#include "cli/remote_command.h"

int main(int argc, char** argv) {
    CLI::App app{"photomend-cli: repairs photos the way the photomend editor does"};
    // Exactly one command per run; with none, CLI11 reports an error while parsing.
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("photomend-cli ") + PHOTOMEND_VERSION);
    // The manual page is made from this: every command with its options on one page.
    app.set_help_all_flag("--help-all", "print the help of every command and exit");
    // Out-of-range resolutions are refused by the commands, with the accepted range in the message.
    const CLI::Validator resolutionRange(
        [](std::string& value) -> std::string {
            int pixels = 0;
            // Text that lexical_cast cannot read as an int is refused with this message.
            if (!CLI::detail::lexical_cast(value, pixels)) return "--resolution takes a whole number of pixels";
            // CLI11 names the option itself in front of the message.
            const auto problem = pm::cli::resolutionProblem(pixels);
            // An empty string accepts the value. For 8, resolutionProblem's "--resolution 8 is out
            // of range: ..." loses its prefix, so that CLI11 shows "8 is out of range: ..." after
            // the option name.
            return problem ? problem->substr(std::string("--resolution ").size()) : std::string();
        },
        "PIXELS");
    // Each command's block registers it and runs it from its callback, which sets the exit code.
    int exitCode = 0;

    // Every command's options live in main, so the callbacks' reference captures stay valid for
    // the whole parse.
    pm::cli::EraseOptions erase;
    // Plain ints bound to the parser; they are copied into erase's options only when their option
    // was given (see the callback).
    int precision = 0;
    int resolution = 0;
    CLI::App* eraseCommand = app.add_subcommand(
        "erase",
        "Fill the painted area of a photo from the rest of it. The mask is a picture of any size in which "
        "white marks the damage; PNG keeps its edges exact.");
    eraseCommand->add_option("PHOTO", erase.photo, "the photo to repair (JPEG, PNG, TIFF, WebP or BMP)")->required();
    eraseCommand->add_option("--mask", erase.mask, "the damage mask: white = repair, black = keep")->required();
    eraseCommand->add_option("-o,--output", erase.output, "the repaired photo, .jpg/.jpeg or .png (with --full-res also .tif/.tiff)")->required();
    CLI::Option* precisionOption = eraseCommand->add_option(
        "--precision", precision,
        "0: exact search, 32-pixel margin (the default, as the editor starts); 1: fast search, "
        "64-pixel margin");
    // Only 0 and 1 are accepted, the two settings the help text describes.
    precisionOption->check(CLI::Range(0, 1));
    CLI::Option* resolutionOption = eraseCommand->add_option(
        "--resolution", resolution,
        "long side of the working image in pixels (default: 512 below 1.1 GiB of memory, else 1024)");
    resolutionOption->check(resolutionRange);
    eraseCommand->add_flag("-v,--verbose", erase.verbose, "also print the repair's diagnostic lines");
    eraseCommand->add_flag("--full-res", erase.fullRes, pm::cli::kFullResHelp);
    eraseCommand->callback([&] {
        // count() is zero for an option that was not on the command line, so erase keeps its own
        // default for an option left out.
        if (precisionOption->count() > 0) erase.precision = precision;
        if (resolutionOption->count() > 0) erase.resolution = resolution;
        // erase takes its one photo and mask directly, not through runPhotos like the other
        // commands.
        exitCode = pm::cli::runErase(erase, std::cerr);
    });

    pm::cli::AutomaskOptions automask;
    pm::cli::PhotoArguments automaskPhotos;
    int automaskResolution = 0;
    CLI::App* automaskCommand = app.add_subcommand(
        "automask", "Write the automatic damage mask of a photo: its edges, minus the faces in it, as white lines on "
                    "black in a PNG at the working size.");
    pm::cli::addPhotoArguments(automaskCommand, automaskPhotos, "the photo (JPEG, PNG, TIFF, WebP or BMP)", "the mask, .png");
    // capture_default_str shows the initial threshold in the help. NonNegativeNumber lets 0
    // through, while PositiveNumber on --line does not.
    automaskCommand->add_option("--threshold", automask.threshold, "edge threshold t (edges between t and 3t)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    automaskCommand->add_option("--line", automask.line, "line thickness in pixels")->capture_default_str()->check(CLI::PositiveNumber);
    automaskCommand->add_flag("--blur", automask.blur, "blur 3 x 3 before finding edges (ignores fine grain)");
    CLI::Option* automaskResolutionOption = automaskCommand->add_option(
        "--resolution", automaskResolution, "long side of the working image in pixels (default as for erase)");
    automaskResolutionOption->check(resolutionRange);
    automaskCommand->add_option("--cascade", automask.cascade, "a face cascade XML file (default: the shipped one)");
    automaskCommand->add_flag("-v,--verbose", automask.verbose, "also print the diagnostic lines");
    automaskCommand->callback([&] {
        // Same pattern as erase: the optional is set only when --resolution was given.
        if (automaskResolutionOption->count() > 0) automask.resolution = automaskResolution;
        exitCode = pm::cli::runPhotos(automaskPhotos, {.writesPng = true},
                                      pm::cli::photoRunOf(automask, pm::cli::runAutomask), std::cerr);
    });

    pm::cli::DetectOptions detect;
    pm::cli::PhotoArguments detectPhotos;
    CLI::App* detectCommand = app.add_subcommand(
        "detect", "Write the damage the learned detector finds in a photo (scratches, cracks, hairs, dust, specks; "
                  "not the photo's own edges) as white on black in a PNG at the working size.");
    pm::cli::addPhotoArguments(detectCommand, detectPhotos, "the photo (JPEG or PNG)", "the mask, .png");
    detectCommand
        ->add_option_function<int>(
            "--resolution", [&](const int& pixels) { detect.resolution = pixels; },
            "long side of the working image in pixels (default as for erase)")
        ->check(resolutionRange);
    detectCommand->add_option("--model", detect.modelPath, "the damage model, .onnx with its .json beside it "
                                                           "(default: the shipped one)");
    detectCommand->add_flag("-v,--verbose", detect.verbose, "also print the diagnostic lines");
    detectCommand->callback([&] {
        // Read once, before the first photo: every photo (and every job) uses the same model.
        try {
            detect.model = pm::cli::loadDamageModel(detect.modelPath);
        } catch (const std::runtime_error& e) {
            exitCode = pm::cli::fail(std::cerr, e.what());
            return;
        }
        exitCode = pm::cli::runPhotos(detectPhotos, {.writesPng = true}, pm::cli::photoRunOf(detect, pm::cli::runDetect),
                                      std::cerr);
    });

    pm::cli::FillOptions fill;
    pm::cli::PhotoArguments fillPhotos;
    int fillResolution = 0;
    CLI::App* fillCommand = app.add_subcommand(
        "fill", "Fill the marked pixels of a photo as the mask panel's Repair does (Navier-Stokes, radius 20).");
    pm::cli::addPhotoArguments(fillCommand, fillPhotos, "the photo to repair (JPEG, PNG, TIFF, WebP or BMP)",
                               "the repaired photo, .jpg/.jpeg or .png (with --full-res also .tif/.tiff)");
    // The mask is bound into the same PhotoArguments that the callback hands to runPhotos,
    // together with takesMasks.
    pm::cli::addMaskArgument(fillCommand, fillPhotos, "the mask, any size: every pixel that is not black is filled");
    CLI::Option* fillResolutionOption = fillCommand->add_option(
        "--resolution", fillResolution, "long side of the working image in pixels (default as for erase)");
    fillResolutionOption->check(resolutionRange);
    fillCommand->add_flag("-v,--verbose", fill.verbose, "also print the diagnostic lines");
    fillCommand->add_flag("--full-res", fill.fullRes, pm::cli::kFullResHelp);
    fillCommand->callback([&] {
        if (fillResolutionOption->count() > 0) fill.resolution = fillResolution;
        exitCode = pm::cli::runPhotos(fillPhotos, {.takesMasks = true}, pm::cli::photoRunOf(fill, pm::cli::runFill),
                                      std::cerr);
    });

    pm::cli::FilterOptions filter;
    pm::cli::PhotoArguments filterPhotos;
    // addFilterCommand returns the subcommand so that its callback can be attached here; the
    // filter checks its own --resolution in runFilterChecked.
    pm::cli::addFilterCommand(app, filter, filterPhotos)->callback([&] {
        exitCode = pm::cli::runPhotos(filterPhotos, {}, pm::cli::photoRunOf(filter, pm::cli::runFilter), std::cerr);
    });

    pm::cli::RemoteOptions remote;
    pm::cli::PhotoArguments remotePhotos;
    CLI::App* remoteCommand = app.add_subcommand(
        "remote",
        "Auto repair, colourise or restore the faces of a photo through a processing server (by default the "
        "photomend-server on this machine, which must be running), as the editor's remote tools do.");
    // IsMember refuses other tools while parsing, before runRemote maps the name to a tool.
    remoteCommand->add_option("TOOL", remote.tool, "repair, colorize or faces")
        ->required()
        ->check(CLI::IsMember({"repair", "colorize", "faces"}));
    pm::cli::addPhotoArguments(remoteCommand, remotePhotos, "the photo (JPEG, PNG, TIFF, WebP or BMP)",
                               "the result, .jpg/.jpeg or .png (with --full-res also .tif/.tiff)");
    // Left empty, hostsFor falls back to the loopback host.
    remoteCommand->add_option("--server", remote.server, "the processing server: host[:port] or https://host[:port]");
    remoteCommand->add_option("--ca", remote.caFile, "a CA certificate (PEM) to check the server's certificate with");
    remoteCommand->add_flag("-v,--verbose", remote.verbose, "also print the protocol's log lines");
    remoteCommand->add_flag("--full-res", remote.fullRes, pm::cli::kFullResHelp);
    remoteCommand->callback([&] {
        // There is no --resolution for remote: runRemoteChecked always takes the working size from
        // memory.
        exitCode = pm::cli::runPhotos(remotePhotos, {}, pm::cli::photoRunOf(remote, pm::cli::runRemote), std::cerr);
    });

    // On a parse error, a failed validator or --help, CLI11_PARSE returns from main with CLI11's
    // own exit code, and no callback runs.
    CLI11_PARSE(app, argc, argv);
    return exitCode;
}
