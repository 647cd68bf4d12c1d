#pragma once
// --full-res: a command's result made again on the photo's own pixels and written at the
// photo's own size, with its metadata.
#include <ostream>
#include <string>
#include <vector>

#include "engine/record/edit_record.h"

namespace pm::cli {

// The flag's help text, shared by the commands that take it.
extern const char* const kFullResHelp;

// Replays `steps` (made on the working image) on the photo file at `photoPath` at its own size
// and writes the result to `output`: JPEG (quality 95), PNG or TIFF by its extension, with the
// photo's EXIF (orientation upright), XMP and ICC profile. PNG and TIFF keep the 16 bits per
// channel of a deep scan; JPEG writes 8 and a "note: " line says so. Returns the exit code; on failure
// one error line and no file.
int writeFullResolution(const std::string& photoPath, const std::vector<EditStep>& steps, const std::string& output,
                        std::ostream& err);

}  // namespace pm::cli
