#include "engine/core/image_header.h"

#include <cstdint>
#include <cstring>
#include <set>

namespace pm {
namespace {

bool startsWith(const Bytes& b, const char* signature, size_t length, size_t at = 0) {
    return b.size() >= at + length && std::memcmp(b.data() + at, signature, length) == 0;
}

uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}
uint16_t be16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }
uint32_t le32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t le16(const Bytes& b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t le24(const Bytes& b, size_t at) { return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16); }

// True when `length` bytes from `at` lie inside the stream, without overflowing.
bool holds(const Bytes& b, uint64_t at, uint64_t length) { return at <= b.size() && length <= b.size() - at; }

// ---- JPEG and PNG ------------------------------------------------------------------------

// Walks the JPEG marker segments up to the first start of scan. Calls onSegment(marker, offset
// of the segment's payload, payload length) for each; returns the offset just past the SOS
// header, or 0 when the stream is malformed before that.
template <typename F>
size_t walkJpegHeaders(const Bytes& b, F onSegment) {
    size_t at = 2;
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF) return 0;
        const unsigned char marker = b[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no payload
            at += 2;
            continue;
        }
        const size_t len = be16(b, at + 2);
        if (len < 2 || at + 2 + len > b.size()) return 0;
        onSegment(marker, at + 4, len - 2);
        at += 2 + len;
        if (marker == 0xDA) return at;
    }
    return 0;
}

std::optional<ImageHeader> probeJpeg(const Bytes& b) {
    std::optional<ImageHeader> header;
    walkJpegHeaders(b, [&](unsigned char marker, size_t payload, size_t len) {
        const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && !header && len >= 5)
            header = ImageHeader{ImageFormat::Jpeg, cv::Size(be16(b, payload + 3), be16(b, payload + 1))};
    });
    return header;
}

bool jpegIsComplete(const Bytes& b) {
    const size_t scan = walkJpegHeaders(b, [](unsigned char, size_t, size_t) {});
    if (scan == 0) return false;
    // The end-of-image marker of the main picture lies after its scan data; a thumbnail's own
    // marker sits in a header segment before it and does not count.
    for (size_t i = b.size() - 1; i > scan; --i) {
        if (b[i] == 0xD9 && b[i - 1] == 0xFF) return true;
    }
    return false;
}

std::optional<ImageHeader> probePng(const Bytes& b) {
    if (b.size() < 25 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    ImageHeader header{ImageFormat::Png, cv::Size(static_cast<int>(be32(b, 16)), static_cast<int>(be32(b, 20)))};
    header.bitsPerChannel = b[24];
    return header;
}

bool pngIsComplete(const Bytes& b) {
    // Chunks follow one another up to IEND: length, type, data, CRC.
    size_t at = 8;
    while (at + 12 <= b.size()) {
        const size_t len = be32(b, at);
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) return true;
        if (len > b.size() - at - 12) return false;
        at += 12 + len;
    }
    return false;
}

// ---- TIFF ----------------------------------------------------------------------------------

// A classic TIFF: a chain of directories (one per page), each a list of 12-byte entries.
class TiffReader {
public:
    explicit TiffReader(const Bytes& b) : b_(b), little_(b[0] == 'I') {}

    uint16_t u16(size_t at) const { return little_ ? le16(b_, at) : be16(b_, at); }
    uint32_t u32(size_t at) const { return little_ ? le32(b_, at) : be32(b_, at); }
    uint32_t firstDirectory() const { return u32(4); }

    struct Entry {
        uint16_t type = 0;
        uint32_t count = 0;
        uint64_t valuesAt = 0;  // where the values lie: in the entry or where it points
    };
    // The directory at `at`: its entries by tag and the offset of the next one (0: last).
    struct Directory {
        std::vector<std::pair<uint16_t, Entry>> entries;
        uint32_t next = 0;
    };

    std::optional<Directory> directory(uint64_t at) const {
        if (!holds(b_, at, 2)) return std::nullopt;
        const uint16_t n = u16(at);
        if (!holds(b_, at + 2, uint64_t(n) * 12 + 4)) return std::nullopt;
        Directory dir;
        for (uint16_t i = 0; i < n; ++i) {
            const size_t e = at + 2 + size_t(i) * 12;
            Entry entry{u16(e + 2), u32(e + 4), e + 8};
            const uint64_t bytes = uint64_t(typeSize(entry.type)) * entry.count;
            if (bytes > 4) entry.valuesAt = u32(e + 8);
            dir.entries.emplace_back(u16(e), entry);
        }
        dir.next = u32(at + 2 + size_t(n) * 12);
        return dir;
    }

    // Of the directory at `at`, only what counting pages needs: the next one's offset and
    // whether this one is a reduced preview (NewSubfileType bit 0).
    std::optional<std::pair<uint32_t, bool>> skim(uint64_t at) const {
        if (!holds(b_, at, 2)) return std::nullopt;
        const uint16_t n = u16(at);
        if (!holds(b_, at + 2, uint64_t(n) * 12 + 4)) return std::nullopt;
        bool reduced = false;
        for (uint16_t i = 0; i < n; ++i) {
            const size_t e = at + 2 + size_t(i) * 12;
            if (u16(e) == 254 && u16(e + 2) == 4 && u32(e + 4) == 1) reduced = (u32(e + 8) & 1) != 0;
        }
        return std::pair{u32(at + 2 + size_t(n) * 12), reduced};
    }

    // The i-th value of a SHORT or LONG entry; nullopt for other types or values outside the file.
    std::optional<uint32_t> value(const Entry& entry, uint32_t i) const {
        if (i >= entry.count) return std::nullopt;
        const int size = typeSize(entry.type);
        if ((entry.type != 3 && entry.type != 4) || !holds(b_, entry.valuesAt + uint64_t(size) * i, size))
            return std::nullopt;
        const size_t at = size_t(entry.valuesAt) + size_t(size) * i;
        return entry.type == 3 ? u16(at) : u32(at);
    }

    std::optional<uint32_t> tag(const Directory& dir, uint16_t tag, uint32_t i = 0) const {
        for (const auto& [t, entry] : dir.entries)
            if (t == tag) return value(entry, i);
        return std::nullopt;
    }
    const Entry* entry(const Directory& dir, uint16_t tag) const {
        for (const auto& [t, e] : dir.entries)
            if (t == tag) return &e;
        return nullptr;
    }

private:
    static int typeSize(uint16_t type) {
        switch (type) {
            case 3: case 8: return 2;
            case 4: case 9: case 11: case 13: return 4;
            case 5: case 10: case 12: return 8;
            default: return 1;
        }
    }
    const Bytes& b_;
    bool little_;
};

// More pages than any scanner writes into one file; counting stops there.
constexpr size_t kMaxTiffPages = 1000;

enum TiffTag : uint16_t {
    kImageWidth = 256, kImageLength = 257, kBitsPerSample = 258,
    kStripOffsets = 273, kStripByteCounts = 279, kTileOffsets = 324, kTileByteCounts = 325,
};

std::optional<ImageHeader> probeTiff(const Bytes& b) {
    if (b.size() < 8) return std::nullopt;
    const TiffReader tiff(b);
    const auto first = tiff.directory(tiff.firstDirectory());
    if (!first) return std::nullopt;
    const auto width = tiff.tag(*first, kImageWidth);
    const auto height = tiff.tag(*first, kImageLength);
    if (!width || !height || *width > uint32_t(INT32_MAX) || *height > uint32_t(INT32_MAX)) return std::nullopt;
    ImageHeader header{ImageFormat::Tiff, cv::Size(int(*width), int(*height))};
    header.bitsPerChannel = int(tiff.tag(*first, kBitsPerSample).value_or(1));
    // A chain that loops back or runs on without end would otherwise hang the count.
    std::set<uint32_t> seen{tiff.firstDirectory()};
    for (uint32_t next = first->next; next != 0 && seen.insert(next).second && seen.size() <= kMaxTiffPages;) {
        const auto dir = tiff.skim(next);
        if (!dir) break;
        if (!dir->second) ++header.pages;
        next = dir->first;
    }
    return header;
}

// Every strip (or tile) of the first page lies inside the file.
bool tiffIsComplete(const Bytes& b) {
    if (b.size() < 8) return false;
    const TiffReader tiff(b);
    const auto first = tiff.directory(tiff.firstDirectory());
    if (!first) return false;
    const bool tiled = tiff.entry(*first, kTileOffsets) != nullptr;
    const TiffReader::Entry* offsets = tiff.entry(*first, tiled ? kTileOffsets : kStripOffsets);
    const TiffReader::Entry* counts = tiff.entry(*first, tiled ? kTileByteCounts : kStripByteCounts);
    if (!offsets || !counts || offsets->count == 0 || offsets->count != counts->count) return false;
    for (uint32_t i = 0; i < offsets->count; ++i) {
        const auto at = tiff.value(*offsets, i);
        const auto length = tiff.value(*counts, i);
        if (!at || !length || !holds(b, *at, *length)) return false;
    }
    return true;
}

// ---- WebP and BMP ------------------------------------------------------------------------

std::optional<ImageHeader> probeWebP(const Bytes& b) {
    if (b.size() < 30) return std::nullopt;
    const size_t payload = 20;
    ImageHeader header{ImageFormat::WebP, {}};
    if (startsWith(b, "VP8 ", 4, 12)) {  // lossy: a key frame's start code, then 14-bit sizes
        if (b[payload + 3] != 0x9D || b[payload + 4] != 0x01 || b[payload + 5] != 0x2A) return std::nullopt;
        header.size = cv::Size(le16(b, payload + 6) & 0x3FFF, le16(b, payload + 8) & 0x3FFF);
    } else if (startsWith(b, "VP8L", 4, 12)) {  // lossless: a signature byte, then 14-bit sizes less one
        if (b[payload] != 0x2F) return std::nullopt;
        const uint32_t bits = le32(b, payload + 1);
        header.size = cv::Size(int(bits & 0x3FFF) + 1, int((bits >> 14) & 0x3FFF) + 1);
    } else if (startsWith(b, "VP8X", 4, 12)) {  // extended: the canvas in 24-bit sizes less one
        header.size = cv::Size(int(le24(b, payload + 4)) + 1, int(le24(b, payload + 7)) + 1);
    } else {
        return std::nullopt;
    }
    return header;
}

bool webpIsComplete(const Bytes& b) { return b.size() >= 12 && holds(b, 8, le32(b, 4)); }

std::optional<ImageHeader> probeBmp(const Bytes& b) {
    if (b.size() < 26) return std::nullopt;
    const uint32_t infoSize = le32(b, 14);
    if (infoSize == 12) return ImageHeader{ImageFormat::Bmp, cv::Size(le16(b, 18), le16(b, 20))};
    if (infoSize < 40 || b.size() < 34) return std::nullopt;
    const int32_t width = int32_t(le32(b, 18));
    const int32_t height = int32_t(le32(b, 22));  // negative: rows stored top-down
    if (width <= 0 || height == 0 || height == INT32_MIN) return std::nullopt;
    return ImageHeader{ImageFormat::Bmp, cv::Size(width, height < 0 ? -height : height)};
}

// Uncompressed rows must all be there; compressed ones at least begin inside the file.
bool bmpIsComplete(const Bytes& b) {
    const auto header = probeBmp(b);
    if (!header) return false;
    const uint32_t pixelsAt = le32(b, 10);
    const bool core = le32(b, 14) == 12;
    const uint32_t bitsPerPixel = le16(b, core ? 24 : 28);
    const uint32_t compression = core ? 0 : le32(b, 30);
    if (compression != 0 && compression != 3) return pixelsAt < b.size();
    const uint64_t rowBytes = (uint64_t(header->size.width) * bitsPerPixel + 31) / 32 * 4;
    return holds(b, pixelsAt, rowBytes * uint64_t(header->size.height));
}

}  // namespace

std::optional<ImageFormat> imageFormatOf(const Bytes& b) {
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) return ImageFormat::Tiff;
    if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) return ImageFormat::WebP;
    if (startsWith(b, "BM", 2)) return ImageFormat::Bmp;
    return std::nullopt;
}

std::optional<ImageHeader> probeImage(const Bytes& bytes) {
    const auto format = imageFormatOf(bytes);
    if (!format) return std::nullopt;
    switch (*format) {
        case ImageFormat::Jpeg: return probeJpeg(bytes);
        case ImageFormat::Png: return probePng(bytes);
        case ImageFormat::Tiff: return probeTiff(bytes);
        case ImageFormat::WebP: return probeWebP(bytes);
        case ImageFormat::Bmp: return probeBmp(bytes);
    }
    return std::nullopt;
}

bool isCompleteImageStream(const Bytes& bytes) {
    const auto format = imageFormatOf(bytes);
    if (!format) return false;
    switch (*format) {
        case ImageFormat::Jpeg: return jpegIsComplete(bytes);
        case ImageFormat::Png: return pngIsComplete(bytes);
        case ImageFormat::Tiff: return tiffIsComplete(bytes);
        case ImageFormat::WebP: return webpIsComplete(bytes);
        case ImageFormat::Bmp: return bmpIsComplete(bytes);
    }
    return false;
}

}  // namespace pm
