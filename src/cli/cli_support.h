#pragma once
// What every photomend-cli command shares: the output checks, the one-line error, a muted
// diagnostic log, and the photo brought to the editor's working size.
#include <optional>
#include <ostream>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/log.h"
#include "engine/core/picture.h"

namespace pm::cli {

enum class OutputType { Jpeg, Png };

// By the extension (.jpg, .jpeg, .png, any case); nullopt for anything else.
std::optional<OutputType> outputTypeOf(const std::string& path);

// Why the output cannot be written (no such folder, not writable, a folder itself), if it can't.
// Checked before the work, so that a typo in the path costs nothing but the message.
std::optional<std::string> outputFolderProblem(const std::string& path);

// True when the output names one of the inputs: a result at the working resolution written over
// its own photo would replace the full-size original.
bool isSameFile(const std::string& input, const std::string& output);

// Writes "error: message" as one line and returns the exit code 1.
int fail(std::ostream& err, std::string message);

// Silences the diagnostic log while it lives; the previous sink comes back afterwards.
class MutedLog {
public:
    MutedLog();
    ~MutedLog();
    MutedLog(const MutedLog&) = delete;
    MutedLog& operator=(const MutedLog&) = delete;

private:
    LogSink previous_;
};

struct WorkingPhoto {
    Picture loaded;    // the photo redrawn at the working size
    cv::Mat imageMat;  // its working matrix, B, G, R, A
    int resolution = 0;
    double gib = 0;  // the memory the default resolution was chosen from
    cv::Size2d size;
};

// Reads the photo and brings it to the working resolution (the given one, or the editor's
// choice from this machine's memory). On failure returns nullopt and a one-line reason.
std::optional<WorkingPhoto> loadWorkingPhoto(const std::string& path, std::optional<int> resolution,
                                             std::string* error);

// Encodes by the output type and writes atomically; a one-line reason on failure.
bool writeResult(const std::string& path, OutputType type, const Picture& result, std::string* error);

}  // namespace pm::cli
