// photomend-cli automask and fill: the mask panel's automatic mask and its fill, without a window.
#include <exception>
#include <filesystem>
#include <system_error>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "cli/cli_commands.h"
#include "cli/cli_support.h"
#include "cli/fullres_output.h"
#include "engine/automask/edge_mask.h"
#include "engine/automask/face_detect.h"
#include "engine/automask/mask_file.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/resources.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCascadeFile = "haarcascade_frontalface_default.xml";

int runAutomaskChecked(const AutomaskOptions& options, std::ostream& err) {
    if (options.threshold < 0) return fail(err, "--threshold must be 0 or more");
    if (options.line < 1) return fail(err, "--line must be at least 1 pixel");
    if (const auto problem = resolutionProblem(options.resolution)) return fail(err, *problem);
    if (outputTypeOf(options.output) != OutputType::Png) return fail(err, options.output + ": the mask is written as .png");
    if (const auto problem = outputFolderProblem(options.output)) return fail(err, *problem);
    if (sameFile(options.photo, options.output)) {
        return fail(err, options.output + " is the photo itself; write the mask to a new file");
    }
    const std::string cascade = options.cascade.empty() ? resourcePath(kCascadeFile) : options.cascade;
    if (!options.cascade.empty() && !fs::is_regular_file(options.cascade)) {
        return fail(err, options.cascade + ": no such cascade file");
    }

    std::string why;
    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    const auto working = workingPhoto(*photo, options.resolution, &why);
    if (!working) return fail(err, why);

    EdgeMaskSettings settings;
    settings.threshold = options.threshold;
    settings.lineThickness = options.line;
    settings.blurFirst = options.blur;
    const cv::Mat edges = edgeMask(working->imageMat, settings);
    const cv::Mat gray = cvMatGrayFromUIImage(working->loaded);
    if (!cascade.empty()) logLine("Face cascade %s", cascade.c_str());
    const auto boxes = detectFaceBoxes(equalisedGray(gray), cascade);
    cv::Mat mask = edges;
    if (boxes) {
        mask = subtractFaces(edges, faceMask(edges.size(), scaleBoxes(*boxes, gray.size(), edges.size())));
    } else if (!options.cascade.empty()) {
        return fail(err, options.cascade + ": not a face cascade OpenCV can load");
    } else {
        err << "warning: the face cascade " << kCascadeFile << " was not found; faces are not protected\n";
    }

    cv::Mat grey;
    cv::cvtColor(mask, grey, cv::COLOR_BGR2GRAY);
    const Bytes bytes = encodePng(Picture::fromRaster(grey));
    if (bytes.empty()) return fail(err, "the mask could not be encoded");
    if (!writeFileAtomically(options.output, bytes, &why)) return fail(err, why);
    return 0;
}

int runFillChecked(const FillOptions& options, std::ostream& err) {
    if (const auto problem = resolutionProblem(options.resolution)) return fail(err, *problem);
    if (const auto problem = outputNameProblem(options.output, options.fullRes)) return fail(err, *problem);
    if (const auto problem = outputFolderProblem(options.output)) return fail(err, *problem);
    if (sameFile(options.photo, options.output) || sameFile(options.mask, options.output)) {
        return fail(err, options.output + " is one of the inputs; write the result to a new file");
    }

    std::string why;
    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    const auto maskPicture = readPicture(options.mask, &why);
    if (!maskPicture) return fail(err, why);
    if (const auto problem = maskShapeProblem(options.mask, maskPicture->raster.size(), photo->raster.size()))
        return fail(err, *problem);
    const auto working = workingPhoto(*photo, options.resolution, &why);
    if (!working) return fail(err, why);

    // As the panel's apply takes a painted overlay: redrawn at the working size, then grey;
    // every pixel that is not black is filled.
    const cv::Size size = working->imageMat.size();
    const cv::Mat mask = maskAtWorkingSize(*maskPicture, size);
    const int marked = cv::countNonZero(mask);
    if (marked == 0) return fail(err, options.mask + ": the mask has no marked pixel");
    if (const auto problem = maskCoverageProblem(options.mask, marked, mask.size())) return fail(err, *problem);

    const cv::Mat filled = fillMask(working->imageMat, mask);
    if (options.fullRes) {
        const EditStep step{size, MaskFillEdit{mask, cv::INPAINT_NS, kMaskFillRadius}};
        return writeFullResolution(options.photo, {step}, options.output, err);
    }
    const Picture result = UIImageFromCVMat(filled);
    const Bytes bytes = outputTypeOf(options.output) == OutputType::Jpeg ? encodeJpeg(result, 1.0) : encodePng(result);
    if (bytes.empty()) return fail(err, "the filled photo could not be encoded");
    if (!writeFileAtomically(options.output, bytes, &why)) return fail(err, why);
    return 0;
}

// Library errors (allocation failures and the like) end the command with a message.
template <typename Options, typename Run>
int guarded(const Options& options, std::ostream& err, Run run, const char* what) {
    std::optional<MutedLog> muted;
    if (!options.verbose) muted.emplace();
    try {
        return run(options, err);
    } catch (const std::exception& e) {
        return fail(err, std::string(what) + e.what());
    }
}

}  // namespace

int runAutomask(const AutomaskOptions& options, std::ostream& err) {
    return guarded(options, err, runAutomaskChecked, "the mask failed: ");
}

int runFill(const FillOptions& options, std::ostream& err) {
    return guarded(options, err, runFillChecked, "the fill failed: ");
}

}  // namespace pm::cli
