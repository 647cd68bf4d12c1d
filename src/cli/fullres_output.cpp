/*
 * Holds the --full-res help text and the export that replays a command's edit steps on the photo
 * file's own pixels. The export checks the output name, decodes the file at full size and replays
 * the steps. It then encodes in the format chosen by the extension and writes atomically.
 */
#include "cli/fullres_output.h"

#include "cli/cli_support.h"
#include "engine/core/codec.h"
#include "engine/fullres/deep_export.h"
#include "engine/fullres/replay.h"

namespace pm::cli {

const char* const kFullResHelp =
    "write the result at the photo's own size: the repair is made at the working size, then again on the "
    "photo's own pixels (untouched pixels stay as they are), and the photo's EXIF, XMP and ICC profile are kept; "
    ".png and .tif keep a scan's 16 bits per channel, .jpg writes 8";

int writeFullResolution(const std::string& photoPath, const std::vector<EditStep>& steps, const std::string& output,
                        std::ostream& err) {
    std::string why;
    if (const auto problem = outputNameProblem(output, true)) return fail(err, *problem);
    // Safe to dereference: outputNameProblem with fullRes true passes only names that
    // exportFormatFor accepts.
    const ExportFormat format = *exportFormatFor(output);
    // The raw bytes are kept, not readPhoto's Picture, because exportDropsDepth, exportPixels and
    // encodeExport read them as well.
    const std::optional<Bytes> bytes = readFileBytes(photoPath, &why);
    if (!bytes) return fail(err, why);
    std::optional<cv::Mat> original = decodeFullResolution(*bytes, &why);
    if (!original) return fail(err, photoPath + ": " + why);
    std::optional<cv::Mat> result = replayEdits(*original, steps);
    if (!result) return fail(err, "the repair could not be made at the photo's own size");
    if (exportDropsDepth(*bytes, format))
        err << "note: " << photoPath << " has 16 bits per channel; JPEG writes 8 (.png or .tif keep 16)\n";
    const cv::Mat pixels = exportPixels(*bytes, std::move(*original), std::move(*result), format);
    const Bytes encoded = encodeExport(pixels, format, *bytes);
    if (encoded.empty()) return fail(err, "the full-size result could not be encoded");
    if (!writeFileAtomically(output, encoded, &why)) return fail(err, why);
    return 0;
}

}  // namespace pm::cli
