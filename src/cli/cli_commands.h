#pragma once
// The commands of photomend-cli, kept apart from argument parsing so that tests can run them
// in-process and read what they report.
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/picture.h"

namespace pm {
class DamageModel;
}

namespace pm::cli {

struct EraseOptions {
    std::string photo;   // the photo to repair (JPEG, PNG, TIFF, WebP or BMP)
    std::string mask;    // white = damage; any size, it is scaled to the photo's working size
    std::string output;  // .jpg/.jpeg or .png; never the photo or the mask itself
    std::optional<int> precision;   // 0 or 1; unset is 0, the precision the editor starts with
    std::optional<int> resolution;  // long side of the working image; unset: from memory
    bool verbose = false;           // also write the repair's diagnostic lines to stderr
    bool fullRes = false;           // write the repair at the photo's own size, with its metadata
};

// The eraser's repair of one photo file from one mask file. Writes progress lines ("57%") and,
// on failure, exactly one error line to err. Returns the process exit code: 0 on success.
int runErase(const EraseOptions& options, std::ostream& err);

}  // namespace pm::cli

namespace pm::cli {

struct AutomaskOptions {
    std::string photo;
    std::string output;  // a .png file: white lines on black mark the damage
    int threshold = 140;     // Canny low threshold; the high one is three times it
    int line = 6;            // contour line thickness in pixels
    bool blur = false;       // blur 3 x 3 before finding edges
    std::optional<int> resolution;  // long side of the working image; unset: from memory
    std::string cascade;     // the face cascade; empty: the one shipped beside the program
    bool verbose = false;
};

// The automatic damage mask of a photo (its edge drawing minus the ellipses over its faces) at
// the working size, written as a grey PNG. Without a face cascade the mask keeps every edge and
// a warning line says so. Returns the exit code; on failure one error line and no file.
int runAutomask(const AutomaskOptions& options, std::ostream& err);

struct FillOptions {
    std::string photo;
    std::string mask;    // any size, scaled to the working size; every non-black pixel is filled
    std::string output;  // .jpg/.jpeg or .png; never one of the inputs
    std::optional<int> resolution;
    bool verbose = false;
    bool fullRes = false;  // write the fill at the photo's own size, with its metadata
};

// Fills the masked pixels of a photo by Navier-Stokes inpainting (radius 20, the four planes in
// parallel), as the mask panel's apply does. Returns the exit code; on failure one error line
// and no file.
int runFill(const FillOptions& options, std::ostream& err);

struct DetectOptions {
    std::string photo;
    std::string output;     // a .png file: white marks the damage
    std::optional<int> resolution;
    std::string modelPath;  // the damage model; empty: the one shipped beside the program
    // The model already read (several photos share one); when unset it is read from modelPath.
    std::shared_ptr<const DamageModel> model;
    bool verbose = false;
};

// The learned damage detector's model: the one at `path`, or the one shipped beside the program
// when the path is empty. Throws std::runtime_error "damage model not found: PATH".
std::shared_ptr<const DamageModel> loadDamageModel(const std::string& path);

// The mask panel's Find damage without a window: the learned detector's mask of the photo at
// the working size (faces kept out when the shipped cascade is found), written as a grey PNG.
// Returns the exit code; on failure one error line and no file.
int runDetect(const DetectOptions& options, std::ostream& err);

}  // namespace pm::cli
