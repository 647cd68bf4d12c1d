#pragma once
// What a photo file's header says before any pixel is decoded: its format, size, pages and
// depth, and whether the stream runs to its end. Photos come from cameras and phones (JPEG,
// PNG) and from scanners (TIFF, often 16 bits per channel and sometimes several pages), and
// now and then as WebP or BMP.
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

using Bytes = std::vector<unsigned char>;

enum class ImageFormat { Jpeg, Png, Tiff, WebP, Bmp };

struct ImageHeader {
    ImageFormat format = ImageFormat::Jpeg;
    cv::Size size;
    int pages = 1;           // full-size pages of a TIFF (reduced previews are not counted)
    int bitsPerChannel = 8;  // 16 for 16-bit PNG and TIFF
};

// The format the first bytes announce (its signature), nullopt for anything else.
std::optional<ImageFormat> imageFormatOf(const Bytes& firstBytes);

// The header of a JPEG, PNG, TIFF, WebP or BMP stream; nullopt when the format is not one of
// these or its header is unreadable.
std::optional<ImageHeader> probeImage(const Bytes& bytes);

// True when the stream's data runs as far as its header says (a file cut off in transfer
// decodes to a half-grey photo, which must not pass as a photo).
bool isCompleteImageStream(const Bytes& bytes);

}  // namespace pm
