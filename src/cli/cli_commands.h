#pragma once
// The commands of photomend-cli, kept apart from argument parsing so that tests can run them
// in-process and read what they report.
#include <optional>
#include <ostream>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/picture.h"

namespace pm::cli {

struct EraseOptions {
    std::string photo;   // the photo to repair (JPEG or PNG)
    std::string mask;    // white = damage; any size, it is scaled to the photo's working size
    std::string output;  // .jpg/.jpeg or .png; never the photo or the mask itself
    std::optional<int> precision;   // 0 or 1; unset is 0, the precision the editor starts with
    std::optional<int> resolution;  // long side of the working image; unset: from memory
    bool verbose = false;           // also write the repair's diagnostic lines to stderr
};

// The eraser's repair of one photo file from one mask file. Writes progress lines ("57%") and,
// on failure, exactly one error line to err. Returns the process exit code: 0 on success.
int runErase(const EraseOptions& options, std::ostream& err);

}  // namespace pm::cli
