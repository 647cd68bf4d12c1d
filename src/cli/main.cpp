// photomend-cli: the editor's repairs without a window.
#include <iostream>

#include <CLI/CLI.hpp>

#include "cli/cli_commands.h"
#include "cli/filter_command.h"

int main(int argc, char** argv) {
    CLI::App app{"photomend-cli: repairs photos the way the photomend editor does"};
    app.require_subcommand(1);

    pm::cli::EraseOptions erase;
    int precision = 0;
    int resolution = 0;
    CLI::App* eraseCommand = app.add_subcommand(
        "erase",
        "Fill the painted area of a photo from the rest of it. The mask is a picture of any size in which "
        "white marks the damage; PNG keeps its edges exact.");
    eraseCommand->add_option("PHOTO", erase.photo, "the photo to repair (JPEG or PNG)")->required();
    eraseCommand->add_option("--mask", erase.mask, "the damage mask: white = repair, black = keep")->required();
    eraseCommand->add_option("-o,--output", erase.output, "the repaired photo, .jpg/.jpeg or .png")->required();
    CLI::Option* precisionOption = eraseCommand->add_option(
        "--precision", precision,
        "0: exact search, 32-pixel margin (the default, as the editor starts); 1: fast search, "
        "64-pixel margin");
    precisionOption->check(CLI::Range(0, 1));
    CLI::Option* resolutionOption = eraseCommand->add_option(
        "--resolution", resolution,
        "long side of the working image in pixels (default: 512 below 1.1 GiB of memory, else 1024)");
    resolutionOption->check(CLI::PositiveNumber);
    eraseCommand->add_flag("-v,--verbose", erase.verbose, "also print the repair's diagnostic lines");

    pm::cli::FilterOptions filter;
    CLI::App* filterCommand = pm::cli::addFilterCommand(app, filter);

    CLI11_PARSE(app, argc, argv);

    if (filterCommand->parsed()) return pm::cli::runFilter(filter, std::cerr);

    if (precisionOption->count() > 0) erase.precision = precision;
    if (resolutionOption->count() > 0) erase.resolution = resolution;
    return pm::cli::runErase(erase, std::cerr);
}
