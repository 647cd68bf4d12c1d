#include "cli/cli_support.h"

#include <cmath>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

#include <unistd.h>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/system_info.h"

namespace pm::cli {

std::optional<OutputType> outputTypeOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return OutputType::Jpeg;
    if (ext == ".png") return OutputType::Png;
    return std::nullopt;
}

std::optional<std::string> outputFolderProblem(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) return path + " names a folder, not a file";
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return "cannot write " + path + ": the folder " + dir.string() + " does not exist";
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        return "cannot write " + path + ": the folder " + dir.string() + " is not writable";
    }
    if (fs::is_directory(target, ec)) return "cannot write " + path + ": it is a folder";
    return std::nullopt;
}

namespace {

struct Muting {
    std::mutex mutex;
    int holders = 0;
    LogSink previous;
};

Muting& muting() {
    static Muting m;
    return m;
}

}  // namespace

MutedLog::MutedLog() {
    Muting& m = muting();
    const std::lock_guard<std::mutex> lock(m.mutex);
    if (m.holders++ == 0) m.previous = setLogSink([](const std::string&) {});
}

MutedLog::~MutedLog() {
    Muting& m = muting();
    const std::lock_guard<std::mutex> lock(m.mutex);
    if (--m.holders == 0) setLogSink(std::move(m.previous));
}

bool sameFile(const std::string& input, const std::string& output) {
    std::error_code ec;
    return std::filesystem::equivalent(input, output, ec);
}

// Errors are one line: messages from libraries may carry line breaks of their own.
int fail(std::ostream& err, std::string message) {
    std::replace(message.begin(), message.end(), '\n', ' ');
    while (!message.empty() && message.back() == ' ') message.pop_back();
    err << "error: " << message << '\n';
    return 1;
}

std::optional<std::string> resolutionProblem(std::optional<int> resolution) {
    if (!resolution || (*resolution >= kMinResolution && *resolution <= kMaxResolution)) return std::nullopt;
    return "--resolution " + std::to_string(*resolution) + " is out of range: the working image's long side must be " +
           "between " + std::to_string(kMinResolution) + " and " + std::to_string(kMaxResolution) + " pixels";
}

std::optional<std::string> maskShapeProblem(const std::string& maskPath, cv::Size mask, cv::Size photo) {
    if (mask.area() <= 0 || photo.area() <= 0) return std::nullopt;
    const double maskAspect = double(mask.width) / mask.height;
    const double photoAspect = double(photo.width) / photo.height;
    if (std::abs(maskAspect / photoAspect - 1.0) <= 0.01) return std::nullopt;
    const auto dims = [](cv::Size s) { return std::to_string(s.width) + " x " + std::to_string(s.height); };
    return maskPath + ": the mask is " + dims(mask) + " but the photo is " + dims(photo) +
           "; their shapes differ, and stretching the mask would move the damage. Draw the mask on the photo's shape";
}

std::optional<std::string> maskCoverageProblem(const std::string& maskPath, int marked, cv::Size working) {
    if (marked < working.area()) return std::nullopt;
    return maskPath + ": the mask covers the whole photo; nothing would be left to fill it from";
}

std::optional<WorkingPhoto> workingPhoto(const Picture& photo, std::optional<int> resolution, std::string* why) {
    WorkingPhoto w;
    w.resolution = resolution ? *resolution : workingResolutionFor(physicalMemoryBytes(), &w.gib);
    const cv::Size2d size = workingSizeFor(photo, w.resolution);
    // The same limit as for decoding: a working image larger than any photo we accept would
    // only exhaust memory.
    if (size.width * size.height > static_cast<double>(kMaxDecodePixels)) {
        *why = "--resolution " + std::to_string(w.resolution) + " gives a working image that is too large";
        return std::nullopt;
    }
    w.loaded = imageWithImage(photo, size.width, size.height);
    w.imageMat = imageMatFromPicture(w.loaded);
    if (w.imageMat.empty()) {
        *why = "the photo cannot be brought to a working size of " + std::to_string(w.resolution) + " pixels";
        return std::nullopt;
    }
    return w;
}

std::string shippedResource(const std::string& relative) {
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back(self.parent_path() / "resources");
#ifdef PHOTOMEND_BUILD_RESOURCES_DIR
    folders.emplace_back(PHOTOMEND_BUILD_RESOURCES_DIR);
#endif
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / relative;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

bool writeResult(const std::string& path, OutputType type, const Picture& result, std::string* why) {
    const Bytes bytes = type == OutputType::Jpeg ? encodeJpeg(result, 1.0) : encodePng(result);
    if (bytes.empty()) {
        *why = "the result could not be encoded";
        return false;
    }
    return writeFileAtomically(path, bytes, why);
}

}  // namespace pm::cli
