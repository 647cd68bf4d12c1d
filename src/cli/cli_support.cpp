/*
 * Checks a command's output path and arguments, reads and decodes the input photo, scales it to
 * the working size, and encodes and writes the result. Each step reports failure as nullopt or
 * false with a one-line reason, which `fail` prints. MutedLog keeps one counted, mutex-guarded
 * state, so overlapping holders install the silent log sink once and restore the previous sink
 * only when the last holder ends.
 */
#include "cli/cli_support.h"

#include <cmath>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include <unistd.h>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/system_info.h"
#include "engine/fullres/replay.h"

namespace pm::cli {

std::optional<OutputType> outputTypeOf(const std::string& path) {
    // Lower-cased so that ".JPG" and ".Jpeg" match. A name with no extension gives nullopt, and so
    // does a bare ".png", which std::filesystem treats as a stem.
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return OutputType::Jpeg;
    if (ext == ".png") return OutputType::Png;
    return std::nullopt;
}

std::optional<std::string> outputNameProblem(const std::string& path, bool fullRes) {
    if (fullRes ? exportFormatFor(path).has_value() : outputTypeOf(path).has_value()) return std::nullopt;
    return path + (fullRes ? ": the output must end in .jpg, .jpeg, .png, .tif or .tiff"
                           : ": the output must end in .jpg, .jpeg or .png");
}

std::optional<Picture> readPhoto(const std::string& path, std::ostream& err, std::string* why) {
    const std::optional<Bytes> bytes = readPhotoFile(path, why);
    if (!bytes) return std::nullopt;
    std::string reason;
    std::optional<Picture> photo = decodePicture(*bytes, &reason);
    // readPhotoFile fills `why` itself; a decode failure gets the path put in front here so that
    // the message names the file.
    if (!photo) {
        *why = path + ": " + reason;
        return std::nullopt;
    }
    // The note goes to `err`, but the decoded photo is still returned; an empty notice means there
    // is nothing to say.
    if (const std::string notice = pagesNotice(path, *bytes); !notice.empty()) err << "note: " << notice << '\n';
    return photo;
}

std::optional<std::string> outputFolderProblem(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.filename().empty()) return path + " names a folder, not a file";
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    // With the error_code overload a failed status gives false instead of throwing, so a folder
    // that cannot be examined is reported as missing.
    if (!fs::is_directory(dir, ec)) return "cannot write " + path + ": the folder " + dir.string() + " does not exist";
    // Write permission lets a new file be made in the folder, and search permission lets it be
    // reached there.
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
    // Only the first holder swaps in the empty sink and keeps the sink it replaced. For holders A
    // then B, A takes the count from 0 to 1 and installs; B takes it from 1 to 2 and changes
    // nothing.
    if (m.holders++ == 0) m.previous = setLogSink([](const std::string&) {});
}

MutedLog::~MutedLog() {
    Muting& m = muting();
    const std::lock_guard<std::mutex> lock(m.mutex);
    // Only the last holder restores the saved sink, whatever order they end in. If A ends first it
    // takes the count from 2 to 1; B then takes it from 1 to 0 and restores.
    if (--m.holders == 0) setLogSink(std::move(m.previous));
}

bool sameFile(const std::string& input, const std::string& output) {
    std::error_code ec;
    // Failures are reported through `ec` and give false instead of throwing, so an output that
    // does not exist yet does not count as the photo.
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
    // Unset means the memory-based default and is accepted. 16 and 16384 themselves pass, while 8
    // yields "--resolution 8 is out of range: ...".
    if (!resolution || (*resolution >= kMinResolution && *resolution <= kMaxResolution)) return std::nullopt;
    return "--resolution " + std::to_string(*resolution) + " is out of range: the working image's long side must be " +
           "between " + std::to_string(kMinResolution) + " and " + std::to_string(kMaxResolution) + " pixels";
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

bool writeResult(const std::string& path, OutputType type, const Picture& result, std::string* why) {
    // JPEG is encoded with the argument 1.0. An empty byte buffer from either encoder means
    // failure.
    const Bytes bytes = type == OutputType::Jpeg ? encodeJpeg(result, 1.0) : encodePng(result);
    if (bytes.empty()) {
        *why = "the result could not be encoded";
        return false;
    }
    return writeFileAtomically(path, bytes, why);
}

}  // namespace pm::cli
