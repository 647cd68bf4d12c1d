#pragma once
// What every photomend-cli command shares: output checks, the one-line error, the working image
// of a photo file and a way to keep the diagnostic log quiet.
#include <optional>
#include <ostream>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/log.h"
#include "engine/core/picture.h"

namespace pm::cli {

enum class OutputType { Jpeg, Png };

// The output type from the file name's extension (.jpg, .jpeg or .png, any case).
std::optional<OutputType> outputTypeOf(const std::string& path);

// The reason an output name is refused, or nullopt: results are .jpg/.jpeg or .png, and with
// --full-res (written by the full-resolution export) also .tif/.tiff.
std::optional<std::string> outputNameProblem(const std::string& path, bool fullRes);

// Reads and decodes the photo a command works on. A scan of several pages is opened at its
// first, and a "note: " line on `err` says so.
std::optional<Picture> readPhoto(const std::string& path, std::ostream& err, std::string* why);

// The folder the output goes into must exist and take new files. Checked before the work so
// that a typo in the path costs nothing but the message.
std::optional<std::string> outputFolderProblem(const std::string& path);

// True when `output` names the same file as `input` (which then must not be overwritten).
bool sameFile(const std::string& input, const std::string& output);

// Writes "error: <message>" as one line and returns the exit code 1.
int fail(std::ostream& err, std::string message);

// Silences the diagnostic log while it lives; the previous sink comes back when the last one
// ends. Photos run side by side each hold one, and they end in any order.
class MutedLog {
public:
    MutedLog();
    ~MutedLog();
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;
};

// The working image's long side the commands accept: below the smallest a repair can work
// in, and above what a 100-megapixel photo has, nothing useful comes out.
constexpr int kMinResolution = 16;
constexpr int kMaxResolution = 16384;
// A readable reason when --resolution is out of that range.
std::optional<std::string> resolutionProblem(std::optional<int> resolution);

// A photo brought to the editor's working size: its longer side becomes `resolution` (or the
// size the machine's memory gives when unset), as the editor's photo intake does.
struct WorkingPhoto {
    Picture loaded;    // the photo redrawn at the working size
    cv::Mat imageMat;  // B, G, R, A
    int resolution = 0;
    double gib = 0;    // the memory the choice saw, when it was made from memory
};
// nullopt and a one-line reason when the working size is unusable.
std::optional<WorkingPhoto> workingPhoto(const Picture& photo, std::optional<int> resolution, std::string* why);

// Encodes by the output type and writes atomically; false and a one-line reason on failure.
bool writeResult(const std::string& path, OutputType type, const Picture& result, std::string* why);

}  // namespace pm::cli
