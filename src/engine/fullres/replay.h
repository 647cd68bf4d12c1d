#pragma once
// Replaying an edit record on the photo's own pixels, and writing the export with the original's
// metadata. Pure functions of their inputs, safe on any thread.
#include <functional>
#include <optional>
#include <string>

#include "engine/core/codec.h"
#include "engine/record/edit_record.h"

namespace pm {

// `cancelled` is polled between steps and inside the long ones (the fills, denoising), at
// least every fraction of a second; true stops the replay, which then returns nothing.
// `progress` counts steps out of `total`; inside a long step `done` moves by fractions.
struct ReplayControl {
    std::function<bool()> cancelled;
    std::function<void(double done, int total)> progress;
};

// Applies one step to `full` (8-bit B, G, R, A at the photo's own size) in place. `original` is
// the photo as loaded at that size (a RestartEdit copies it back).
void replayStep(cv::Mat& full, const cv::Mat& original, const EditStep& step);

// `original` with every step applied in order; nothing when cancelled. Pixels no step touched
// are the original's, bit for bit.
std::optional<cv::Mat> replayEdits(const cv::Mat& original, const std::vector<EditStep>& steps,
                                   const ReplayControl& control = {});

// The photo at its own size, upright as its EXIF orientation says, as 8-bit B, G, R, A (alpha
// 255): the frame the edit record's working images were scaled from. nullopt and a one-line
// reason in *error for anything decodePicture refuses.
std::optional<cv::Mat> decodeFullResolution(const Bytes& bytes, std::string* error = nullptr);

// The export's encoding, chosen by the file name's extension (.jpg/.jpeg quality 95, .png,
// .tif/.tiff); nothing for any other extension.
enum class ExportFormat { Jpeg, Png, Tiff };
std::optional<ExportFormat> exportFormatFor(const std::string& path);

// Encodes `bgra` (8 bits per channel, or 16 for PNG and TIFF) in `format` and copies the metadata of `originalFile` (its EXIF with the
// orientation reset to upright, XMP and ICC profile) into the bytes. Metadata that cannot be
// carried over is left out, never a reason to fail. Empty bytes when encoding fails.
Bytes encodeExport(const cv::Mat& bgra, ExportFormat format, const Bytes& originalFile);

}  // namespace pm
