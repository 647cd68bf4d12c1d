/*
 * Implements the filter command. runFilter silences the log and turns any exception into one error
 * line. runFilterChecked checks the filter name, the strength against that filter's slider range,
 * the resolution and the output path before reading the photo. It then brings the photo to the
 * working size, applies the filter through apply and writes the result. kFilters ties each filter
 * name to its slider range.
 */
#include "cli/filter_command.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"
#include "cli/batch.h"
#include "cli/cli_support.h"

namespace pm::cli {
namespace {

struct NamedFilter {
    const char* name;
    StrengthRange strength;  // the editor's slider for this filter
};

// Searched in order by filterNamed; a name missing here is refused before apply is reached.
constexpr NamedFilter kFilters[] = {
    {"dehaze", kHazeStrength},
    {"sharpen", kSharpenStrength},
    {"denoise", kDenoiseStrength},
};

const NamedFilter* filterNamed(const std::string& name) {
    for (const NamedFilter& f : kFilters)
        if (name == f.name) return &f;
    return nullptr;
}

std::string number(double v) {
    char text[32];
    // %g gives short numbers for messages: 0.2 prints as "0.2" and 10 as "10", without trailing
    // zeros.
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

cv::Mat apply(const FilterOptions& options, const cv::Mat& image, double strength) {
    const std::string& name = options.filter;
    if (name == "dehaze") {
        const DehazeOutput output = options.colour ? DehazeOutput::Colour : DehazeOutput::Grey;
        return hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, strength, output).image;
    }
    if (name == "sharpen") return sharpenImg(image, strength);
    // Any other name falls through to denoise; runFilterChecked has already refused names outside
    // kFilters.
    return denoiseImg(image, strength);
}

int runFilterChecked(const FilterOptions& options, std::ostream& err) {
    const NamedFilter* filter = filterNamed(options.filter);
    if (!filter) return fail(err, "unknown filter " + options.filter + "; choose dehaze, sharpen or denoise");
    // Checked before the strength, so this combination is reported even when the strength is
    // valid.
    if (options.colour && options.filter != "dehaze") return fail(err, "--colour is for dehaze only");
    const StrengthRange& range = filter->strength;
    // The editor passes its slider's single-precision value; so does the command, so that both
    // give the same picture for the same strength.
    const double strength = static_cast<float>(options.strength.value_or(range.initial));
    // The range is checked on the value after the float rounding, which is also the value that is
    // applied.
    if (!range.contains(strength)) {
        return fail(err, "--strength for " + options.filter + " must be between " + number(range.minimum) + " and " +
                             number(range.maximum));
    }
    if (const auto problem = resolutionProblem(options.resolution)) return fail(err, *problem);
    const auto outputType = outputTypeOf(options.output);
    if (!outputType) return fail(err, options.output + ": the output must end in .jpg, .jpeg or .png");
    if (const auto problem = outputFolderProblem(options.output)) return fail(err, *problem);
    // Made before readPhoto, so the photo is not read when the result would overwrite it.
    if (sameFile(options.photo, options.output)) {
        return fail(err, options.output + " is the photo itself; write the result to a new file");
    }
    std::string why;
    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    const auto working = workingPhoto(*photo, options.resolution, &why);
    if (!working) return fail(err, why);
    const cv::Mat result = apply(options, working->imageMat, strength);
    // The filtered matrix is turned back into a Picture; writeResult picks JPEG or PNG from the
    // checked output type.
    if (!writeResult(options.output, *outputType, UIImageFromCVMat(result), &why)) return fail(err, why);
    return 0;
}

}  // namespace

int runFilter(const FilterOptions& options, std::ostream& err) {
    // The filters' diagnostic lines are for whoever debugs the editor; stderr carries errors.
    const MutedLog muted;
    // Exceptions from the filters or the codec become a single "the filter failed: ..." line and
    // exit code 1.
    try {
        return runFilterChecked(options, err);
    } catch (const std::exception& e) {
        return fail(err, std::string("the filter failed: ") + e.what());
    }
}

CLI::App* addFilterCommand(CLI::App& app, FilterOptions& options, PhotoArguments& photos) {
    CLI::App* cmd = app.add_subcommand(
        "filter", "Dehaze, sharpen or denoise a whole photo at the working resolution, as the editor's panels do.");
    cmd->add_option("FILTER", options.filter, "dehaze, sharpen or denoise")
        ->required()
        ->check(CLI::IsMember({"dehaze", "sharpen", "denoise"}));
    addPhotoArguments(cmd, photos, "the photo (JPEG, PNG, TIFF, WebP or BMP)", "the result, .jpg/.jpeg or .png");
    cmd->add_option("--strength", options.strength,
                    "dehaze 0.2-0.9 (default 0.7), sharpen 0.01-10 (3.0), denoise 1-8 (3.0)");
    cmd->add_flag("--colour", options.colour,
                  "dehaze: keep the restored colour instead of a grey picture, as the panel's Colour");
    // There is no range validator here, unlike the commands set up in main. resolutionProblem in
    // runFilterChecked refuses out-of-range values.
    cmd->add_option("--resolution", options.resolution,
                    "long side of the working image in pixels (default: 512 below 1.1 GiB of memory, else 1024)");
    return cmd;
}

}  // namespace pm::cli
