#include "cli/cli_commands.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "engine/automask/mask_file.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/system_info.h"
#include "engine/fullres/recording.h"
#include "engine/inpaint/eraser.h"
#include "cli/cli_support.h"
#include "cli/fullres_output.h"

namespace pm::cli {
namespace {

int runEraseChecked(const EraseOptions& options, std::ostream& err) {
    if (options.precision && *options.precision != 0 && *options.precision != 1) {
        return fail(err, "--precision must be 0 or 1");
    }
    if (const auto problem = resolutionProblem(options.resolution)) return fail(err, *problem);
    if (const auto problem = outputNameProblem(options.output, options.fullRes)) return fail(err, *problem);
    if (const auto problem = outputFolderProblem(options.output)) return fail(err, *problem);
    for (const std::string* input : {&options.photo, &options.mask}) {
        // The result is at the working resolution: written over its own photo it would
        // replace the full-size original.
        std::error_code ec;
        if (std::filesystem::equivalent(*input, options.output, ec)) {
            return fail(err, options.output + " is one of the inputs; write the result to a new file");
        }
    }

    std::string why;
    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    const auto mask = readPicture(options.mask, &why);
    if (!mask) return fail(err, why);

    if (const auto problem = maskShapeProblem(options.mask, mask->raster.size(), photo->raster.size()))
        return fail(err, *problem);

    double gib = 0;
    const int resolution = options.resolution ? *options.resolution : workingResolutionFor(physicalMemoryBytes(), &gib);
    const cv::Size2d size = workingSizeFor(*photo, resolution);
    // The same limit as for decoding: a working image larger than any photo we accept would
    // only exhaust memory.
    if (size.width * size.height > static_cast<double>(kMaxDecodePixels)) {
        return fail(err, "--resolution " + std::to_string(resolution) + " gives a working image that is too large");
    }
    const Picture loaded = imageWithImage(*photo, size.width, size.height);
    const cv::Mat imageMat = imageMatFromPicture(loaded);
    // The mask is redrawn at the working image's point size, as the editor scales its overlay.
    cv::Mat maskMat = cvMatGrayFromUIImage(imageWithImage(*mask, size.width, size.height));
    if (imageMat.empty() || maskMat.size() != imageMat.size()) {
        return fail(err, "the photo cannot be brought to a working size of " + std::to_string(resolution) + " pixels");
    }
    // A mask file says where the damage is. Scaling it (or saving it as JPEG) turns its edges,
    // and whole hairlines, grey; the fill treats grey as known picture and would leave such
    // damage unrepaired. So whatever is nearer white than black is damage.
    cv::threshold(maskMat, maskMat, 127, 255, cv::THRESH_BINARY);
    const int marked = cv::countNonZero(maskMat);
    if (marked == 0) return fail(err, options.mask + ": the mask has no painted pixel");
    if (const auto problem = maskCoverageProblem(options.mask, marked, maskMat.size())) return fail(err, *problem);

    std::optional<EraserJob> job;
    {
        // A crop that cannot hold one patch would come back unrepaired; say so instead of
        // writing an untouched photo. The trial run's diagnostics would only repeat those of
        // the repair, or precede the error line.
        const MutedLog muted;
        EraserSettings probe = gatherPrecision({}, options.precision.value_or(0));
        job = eraserCrop(imageMat, maskMat, probe);
        if (!job) {
            return fail(err, "the photo is too small to repair at a working size of " + std::to_string(resolution) +
                                 " pixels");
        }
    }

    // Every check has passed: from here on the run logs as the editor's repair does.
    if (!options.resolution) logLine("Chosen res %d of %f", resolution, gib);
    // The editor reads its precision control before every repair, so its eraser never runs
    // the half-size initial settings; neither does the command.
    EraserSettings settings = gatherPrecision({}, options.precision.value_or(0));

    ProgressGate gate;
    std::vector<PatchBlend> blends;
    const cv::Mat repaired = eraserRepair(
        imageMat, maskMat, settings,
        [&](long known, long total) {
            if (const auto percent = gate.feed(known, total)) err << *percent << "%" << std::endl;
        },
        options.fullRes ? &blends : nullptr);
    if (options.fullRes) {
        const EditStep step{imageMat.size(), exemplarFillEdit(std::move(blends), *job, maskMat, settings)};
        return writeFullResolution(options.photo, {step}, options.output, err);
    }

    const Picture result = UIImageFromCVMat(repaired);
    const Bytes bytes = outputTypeOf(options.output) == OutputType::Jpeg ? encodeJpeg(result, 1.0) : encodePng(result);
    if (bytes.empty()) return fail(err, "the repaired photo could not be encoded");
    if (!writeFileAtomically(options.output, bytes, &why)) return fail(err, why);
    return 0;
}

}  // namespace

int runErase(const EraseOptions& options, std::ostream& err) {
    // The diagnostic lines (several per fill step) are for whoever debugs a repair; without
    // --verbose stderr carries only the percentage and errors.
    std::optional<MutedLog> muted;
    if (!options.verbose) muted.emplace();
    // OpenCV reports allocation failures and the like by exceptions; they end the command with
    // a message instead of an abort.
    try {
        return runEraseChecked(options, err);
    } catch (const std::exception& e) {
        return fail(err, std::string("the repair failed: ") + e.what());
    }
}

}  // namespace pm::cli
