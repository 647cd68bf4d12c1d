// photomend-cli automask, detect and fill: the mask panel's automatic mask, its Find damage and
// its fill, without a window.
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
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
#include "engine/restore/damage_model.h"

namespace pm::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCascadeFile = "haarcascade_frontalface_default.xml";

// What a command that writes a mask checks before its work: a PNG output in a usable folder
// that is not the photo itself, and a working size in range.
std::optional<std::string> maskOutputProblem(const std::string& photo, const std::string& output,
                                             std::optional<int> resolution) {
    // Checks run in a fixed order and the first problem found is returned: working size, then the
    // .png type, then the folder, then whether the output names the photo itself; nullopt means
    // every check passed.
    if (auto problem = resolutionProblem(resolution)) return problem;
    if (outputTypeOf(output) != OutputType::Png) return output + ": the mask is written as .png";
    if (auto problem = outputFolderProblem(output)) return problem;
    if (sameFile(photo, output)) return output + " is the photo itself; write the mask to a new file";
    return std::nullopt;
}

// Nullopt comes back if either the read or the working-size step yields nothing; both are handed
// why, and callers pass why on to fail.
std::optional<WorkingPhoto> readWorkingPhoto(const std::string& path, std::optional<int> resolution,
                                            std::ostream& err, std::string* why) {
    const auto photo = readPhoto(path, err, why);
    if (!photo) return std::nullopt;
    return workingPhoto(*photo, resolution, why);
}

// An empty encoded buffer counts as an encoding failure. The bytes go out through
// writeFileAtomically, and the result is 0 on success or fail's code otherwise.
int writeMask(const std::string& output, const cv::Mat& grey, std::ostream& err) {
    const Bytes bytes = encodePng(Picture::fromRaster(grey));
    if (bytes.empty()) return fail(err, "the mask could not be encoded");
    std::string why;
    if (!writeFileAtomically(output, bytes, &why)) return fail(err, why);
    return 0;
}

// The order is: cheap option checks, then output checks, then the cascade choice, all before the
// photo is read. After that the edge mask is built, faces are cut out of it, and the mask is
// written as grey.
int runAutomaskChecked(const AutomaskOptions& options, std::ostream& err) {
    if (options.threshold < 0) return fail(err, "--threshold must be 0 or more");
    if (options.line < 1) return fail(err, "--line must be at least 1 pixel");
    if (const auto problem = maskOutputProblem(options.photo, options.output, options.resolution))
        return fail(err, *problem);
    // With no --cascade the shipped file's resource path is used, and it is not checked for
    // existence. A cascade the user names must be a regular file, or the command stops here.
    const std::string cascade = options.cascade.empty() ? resourcePath(kCascadeFile) : options.cascade;
    if (!options.cascade.empty() && !fs::is_regular_file(options.cascade)) {
        return fail(err, options.cascade + ": no such cascade file");
    }

    std::string why;
    const auto working = readWorkingPhoto(options.photo, options.resolution, err, &why);
    if (!working) return fail(err, why);

    EdgeMaskSettings settings;
    settings.threshold = options.threshold;
    settings.lineThickness = options.line;
    settings.blurFirst = options.blur;
    const cv::Mat edges = edgeMask(working->imageMat, settings);
    const cv::Mat gray = cvMatGrayFromUIImage(working->loaded);
    // An empty cascade path, which resourcePath may give back, skips the log line but still
    // reaches detectFaceBoxes.
    if (!cascade.empty()) logLine("Face cascade %s", cascade.c_str());
    const auto boxes = detectFaceBoxes(equalisedGray(gray), cascade);
    cv::Mat mask = edges;
    // Faces are found on the equalised grey of the loaded photo, so scaleBoxes maps the boxes from
    // that size to the edge mask's working size before they are subtracted.
    if (boxes) {
        mask = subtractFaces(edges, faceMask(edges.size(), scaleBoxes(*boxes, gray.size(), edges.size())));
    } else if (!options.cascade.empty()) {
        return fail(err, options.cascade + ": not a face cascade OpenCV can load");
    } else {
        err << "warning: the face cascade " << kCascadeFile << " was not found; faces are not protected\n";
    }

    cv::Mat grey;
    // The conversion is from BGR, so the face-subtracted mask is a three-channel image here.
    cv::cvtColor(mask, grey, cv::COLOR_BGR2GRAY);
    return writeMask(options.output, grey, err);
}

int runDetectChecked(const DetectOptions& options, std::ostream& err) {
    if (const auto problem = maskOutputProblem(options.photo, options.output, options.resolution))
        return fail(err, *problem);
    // A caller may hand in an already loaded model, which is then reused. Otherwise one is loaded
    // from modelPath, and a runtime_error from loading becomes the failure message.
    std::shared_ptr<const DamageModel> model = options.model;
    try {
        if (!model) model = loadDamageModel(options.modelPath);
    } catch (const std::runtime_error& e) {
        return fail(err, e.what());
    }
    std::string why;
    const auto working = readWorkingPhoto(options.photo, options.resolution, err, &why);
    if (!working) return fail(err, why);
    cv::Mat bgr;
    // The working image is BGRA; the alpha channel is dropped because detect is given
    // three-channel BGR.
    cv::cvtColor(working->imageMat, bgr, cv::COLOR_BGRA2BGR);
    return writeMask(options.output, model->detect(bgr, resourcePath(kCascadeFile)), err);
}

int runFillChecked(const FillOptions& options, std::ostream& err) {
    if (const auto problem = resolutionProblem(options.resolution)) return fail(err, *problem);
    if (const auto problem = outputNameProblem(options.output, options.fullRes)) return fail(err, *problem);
    if (const auto problem = outputFolderProblem(options.output)) return fail(err, *problem);
    // Both inputs are compared with the output, because overwriting either the photo or the mask
    // would destroy an input.
    if (sameFile(options.photo, options.output) || sameFile(options.mask, options.output)) {
        return fail(err, options.output + " is one of the inputs; write the result to a new file");
    }

    std::string why;
    const auto photo = readPhoto(options.photo, err, &why);
    if (!photo) return fail(err, why);
    const auto maskPicture = readPicture(options.mask, &why);
    if (!maskPicture) return fail(err, why);
    // The mask's shape is checked against the full photo raster, before either is brought to the
    // working size.
    if (const auto problem = maskShapeProblem(options.mask, maskPicture->raster.size(), photo->raster.size()))
        return fail(err, *problem);
    const auto working = workingPhoto(*photo, options.resolution, &why);
    if (!working) return fail(err, why);

    // As the panel's apply takes a painted overlay: redrawn at the working size, then grey;
    // every pixel that is not black is filled.
    const cv::Size size = working->imageMat.size();
    const cv::Mat mask = maskAtWorkingSize(*maskPicture, size);
    const int marked = cv::countNonZero(mask);
    // A mask with nothing marked is refused before the coverage check, so that check always sees
    // at least one marked pixel.
    if (marked == 0) return fail(err, options.mask + ": the mask has no marked pixel");
    if (const auto problem = maskCoverageProblem(options.mask, marked, mask.size())) return fail(err, *problem);

    const cv::Mat filled = fillMask(working->imageMat, mask);
    if (options.fullRes) {
        // The full-resolution path records the working-size mask as one Navier–Stokes fill step,
        // with the kMaskFillRadius radius, for writeFullResolution to apply from the photo file.
        const EditStep step{size, MaskFillEdit{mask, cv::INPAINT_NS, kMaskFillRadius}};
        return writeFullResolution(options.photo, {step}, options.output, err);
    }
    const Picture result = UIImageFromCVMat(filled);
    // A JPEG output is encoded at quality 1.0; any other output is written as PNG.
    const Bytes bytes = outputTypeOf(options.output) == OutputType::Jpeg ? encodeJpeg(result, 1.0) : encodePng(result);
    if (bytes.empty()) return fail(err, "the filled photo could not be encoded");
    if (!writeFileAtomically(options.output, bytes, &why)) return fail(err, why);
    return 0;
}

// Library errors (allocation failures and the like) end the command with a message.
template <typename Options, typename Run>
int guarded(const Options& options, std::ostream& err, Run run, const char* what) {
    // The log is muted unless --verbose is given. The MutedLog lives until guarded returns, so it
    // covers the whole run, including a throw.
    std::optional<MutedLog> muted;
    if (!options.verbose) muted.emplace();
    try {
        return run(options, err);
    } catch (const std::exception& e) {
        // The message is the prefix followed by the exception text, for example "the fill failed:
        // " and then e.what().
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

std::shared_ptr<const DamageModel> loadDamageModel(const std::string& path) {
    // An empty path means the shipped resource. If resourcePath also comes back empty, the bare
    // resource name is passed to the DamageModel constructor, whose exceptions reach the caller.
    const std::string shipped = path.empty() ? resourcePath(kDamageModelResource) : path;
    return std::make_shared<const DamageModel>(shipped.empty() ? std::string(kDamageModelResource) : shipped);
}

int runDetect(const DetectOptions& options, std::ostream& err) {
    return guarded(options, err, runDetectChecked, "the detection failed: ");
}

}  // namespace pm::cli
