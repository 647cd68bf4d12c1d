// The export's encoding and the metadata it carries over from the original file.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <zlib.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/core/log.h"
#include "engine/fullres/deep_export.h"
#include "engine/fullres/replay.h"

namespace pm {
namespace {

void initialiseExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The XMP toolkit's set-up is not thread-safe; after it, parsing is. Exiv2's warnings
        // about odd makernotes would only clutter stderr: what cannot be copied is left out.
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    });
}

// Tags of the original's first directory that describe its own pixel layout; in a TIFF they
// would contradict the new strips, and in any file the old sizes would be wrong.
bool describesPixelLayout(const std::string& key) {
    static const char* const keys[] = {
        "Exif.Image.ImageWidth",       "Exif.Image.ImageLength",     "Exif.Image.BitsPerSample",
        "Exif.Image.Compression",      "Exif.Image.PhotometricInterpretation",
        "Exif.Image.StripOffsets",     "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
        "Exif.Image.StripByteCounts",  "Exif.Image.PlanarConfiguration", "Exif.Image.TileWidth",
        "Exif.Image.TileLength",       "Exif.Image.TileOffsets",     "Exif.Image.TileByteCounts",
        "Exif.Image.JPEGInterchangeFormat", "Exif.Image.JPEGInterchangeFormatLength",
        "Exif.Image.SubIFDs",          "Exif.Image.NewSubfileType",  "Exif.Image.InterColorProfile",
        "Exif.Image.XMLPacket"};
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

Exiv2::ExifData uprightExif(const Exiv2::ExifData& source, cv::Size size) {
    Exiv2::ExifData exif;
    for (const Exiv2::Exifdatum& d : source) {
        // Other directories (the thumbnail's IFD1, makernote sub-IFDs that hang on offsets into
        // the old file) cannot be carried into a new file safely.
        const std::string group = d.groupName();
        if (group == "Thumbnail" || group == "Image2" || group == "Image3" || group.rfind("SubImage", 0) == 0) continue;
        if (describesPixelLayout(d.key())) continue;
        exif.add(d);
    }
    exif["Exif.Image.Orientation"] = uint16_t(1);
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end()) {
        exif["Exif.Photo.PixelXDimension"] = uint32_t(size.width);
        exif["Exif.Photo.PixelYDimension"] = uint32_t(size.height);
    }
    return exif;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}

void putBigEndian32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Exiv2 0.27 gives the iCCP chunk it adds to a PNG that had none an empty profile name, which
// PNG forbids (1 to 79 Latin-1 characters): libpng readers warn "iCCP: bad keyword" and some
// ignore the profile. The chunk gets a name and its checksum again.
void nameUnnamedIccProfile(Bytes& png) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 8 || !std::equal(std::begin(signature), std::end(signature), png.begin())) return;
    static const std::string name = "ICC Profile";
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = bigEndian32(&png[at]);
        if (length > png.size() - at - 12) return;
        const unsigned char* type = &png[at + 4];
        if (std::memcmp(type, "IDAT", 4) == 0) return;  // the profile precedes the pixels
        if (std::memcmp(type, "iCCP", 4) != 0) {
            at += 12 + std::size_t(length);
            continue;
        }
        if (length == 0 || png[at + 8] != 0) return;  // already named
        png.insert(png.begin() + std::ptrdiff_t(at + 8), name.begin(), name.end());
        const auto named = static_cast<std::uint32_t>(length + name.size());
        putBigEndian32(&png[at], named);
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), &png[at + 4], 4 + named);
        putBigEndian32(&png[at + 8 + named], static_cast<std::uint32_t>(crc));
        return;
    }
}

// The encoded bytes with the original's metadata written into them; the bare bytes when the
// original has none or any of it cannot be read or written.
// A scan's encoded export is as large as its pixels, so it is moved, not copied, and Exiv2
// rewrites it only when the original has metadata to carry.
Bytes withMetadata(Bytes encoded, const Bytes& originalFile, cv::Size size) {
    if (originalFile.empty()) return encoded;
    try {
        initialiseExiv2();
        auto source = Exiv2::ImageFactory::open(originalFile.data(), static_cast<long>(originalFile.size()));
        if (source.get() == nullptr) return encoded;
        source->readMetadata();
        if (source->exifData().empty() && source->xmpData().empty() && !source->iccProfileDefined()) return encoded;
        auto target = Exiv2::ImageFactory::open(encoded.data(), static_cast<long>(encoded.size()));
        if (target.get() == nullptr) return encoded;
        target->readMetadata();

        if (!source->exifData().empty()) target->setExifData(uprightExif(source->exifData(), size));
        Exiv2::XmpData xmp = source->xmpData();
        if (!xmp.empty()) {
            if (xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation")) != xmp.end()) xmp["Xmp.tiff.Orientation"] = "1";
            target->setXmpData(xmp);
        }
        // The export is always written in colour: a grey scan's (or a CMYK file's) profile
        // describes other channels, and readers refuse or misapply it on colour pixels.
        if (source->iccProfileDefined()) {
            Exiv2::DataBuf* icc = source->iccProfile();
            if (icc->size_ >= 20 && std::memcmp(icc->pData_ + 16, "RGB ", 4) == 0) {
                target->setIccProfile(*icc, false);
            } else {
                logLine("Export metadata: the original's ICC profile is not for colour pixels and is left out");
            }
        }
        target->writeMetadata();

        Exiv2::BasicIo& io = target->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        const long n = static_cast<long>(io.size());
        Bytes out(static_cast<size_t>(n));
        const long got = io.read(out.data(), n);
        io.close();
        if (got != n) return encoded;
        nameUnnamedIccProfile(out);
        return out;
    } catch (const std::exception& e) {
        logLine("Export metadata left out: %s", e.what());
        return encoded;
    }
}

}  // namespace

std::optional<cv::Mat> decodeFullResolution(const Bytes& bytes, std::string* error) {
    const std::optional<Picture> photo = decodePicture(bytes, error);
    if (!photo) return std::nullopt;
    cv::Mat bgra;
    cv::cvtColor(photo->raster, bgra, photo->isGrey() ? cv::COLOR_GRAY2BGRA : cv::COLOR_RGBA2BGRA);
    return bgra;
}

std::optional<ExportFormat> exportFormatFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".jpg" || ext == ".jpeg") return ExportFormat::Jpeg;
    if (ext == ".png") return ExportFormat::Png;
    if (ext == ".tif" || ext == ".tiff") return ExportFormat::Tiff;
    return std::nullopt;
}

Bytes encodeExport(const cv::Mat& bgra, ExportFormat format, const Bytes& originalFile) {
    // JPEG holds 8 bits per channel; PNG and TIFF also take the 16 of a deep scan.
    const bool depthFits = bgra.depth() == CV_8U || (bgra.depth() == CV_16U && format != ExportFormat::Jpeg);
    if (bgra.empty() || !depthFits) return {};
    const cv::Mat bgr = threeChannelBgr(bgra);
    if (bgr.empty()) return {};
    std::vector<uchar> encoded;
    bool ok = false;
    try {
        switch (format) {
            case ExportFormat::Jpeg: ok = cv::imencode(".jpg", bgr, encoded, {cv::IMWRITE_JPEG_QUALITY, 95}); break;
            case ExportFormat::Png: ok = cv::imencode(".png", bgr, encoded); break;
            case ExportFormat::Tiff: ok = cv::imencode(".tiff", bgr, encoded); break;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok || encoded.empty()) return {};
    return withMetadata(std::move(encoded), originalFile, bgr.size());
}

}  // namespace pm

#pragma GCC diagnostic pop
