#pragma once
// photomend-cli filter: the editor's dehaze, sharpen and denoise on one photo at the working
// resolution, for batch use.
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace pm::cli {

struct PhotoArguments;

struct FilterOptions {
    std::string filter;  // dehaze, sharpen or denoise
    std::string photo;
    std::string output;                // .jpg/.jpeg or .png; never the photo itself
    std::optional<double> strength;    // unset: the panel's default (0.7, 3.0, 3.0)
    std::optional<int> resolution;     // long side of the working image; unset: from memory
    bool colour = false;               // dehaze only: keep the restored colour, as the panel's "Colour"
};

// Runs the filter; on failure writes exactly one error line to err. Returns the exit code.
int runFilter(const FilterOptions& options, std::ostream& err);

// Adds the "filter" subcommand to the program; options and photos receive what was given.
CLI::App* addFilterCommand(CLI::App& app, FilterOptions& options, PhotoArguments& photos);

}  // namespace pm::cli
