#include "engine/core/codec.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace pm {
namespace {

bool isPng(const Bytes& b) {
    static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool isJpeg(const Bytes& b) { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }

}  // namespace

bool startsLikePhoto(const Bytes& firstBytes) { return isJpeg(firstBytes) || isPng(firstBytes); }

namespace {

uint32_t be32(const Bytes& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

uint16_t be16(const Bytes& b, size_t at) { return uint16_t((b[at] << 8) | b[at + 1]); }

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

}  // namespace

std::optional<cv::Size> probeImageSize(const Bytes& b) {
    if (isPng(b)) {
        if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return std::nullopt;
        return cv::Size(static_cast<int>(be32(b, 16)), static_cast<int>(be32(b, 20)));
    }
    if (isJpeg(b)) {
        std::optional<cv::Size> size;
        walkJpegHeaders(b, [&](unsigned char marker, size_t payload, size_t len) {
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                             marker != 0xCC;
            if (sof && !size && len >= 5) size = cv::Size(be16(b, payload + 3), be16(b, payload + 1));
        });
        return size;
    }
    return std::nullopt;
}

bool isCompleteImageStream(const Bytes& b) {
    if (isPng(b)) {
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
    if (isJpeg(b)) {
        const size_t scan = walkJpegHeaders(b, [](unsigned char, size_t, size_t) {});
        if (scan == 0) return false;
        // The end-of-image marker of the main picture lies after its scan data; a thumbnail's
        // own marker sits in a header segment before it and does not count.
        for (size_t i = b.size() - 1; i > scan; --i) {
            if (b[i] == 0xD9 && b[i - 1] == 0xFF) return true;
        }
        return false;
    }
    return false;
}

std::optional<Picture> decodePicture(const Bytes& bytes, std::string* error, long long maxPixels) {
    auto fail = [&](const std::string& why) -> std::optional<Picture> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (bytes.empty()) return fail("the file is empty");
    const auto size = probeImageSize(bytes);
    if (!size) return fail("not a JPEG or PNG photo");
    if (size->width <= 0 || size->height <= 0) return fail("the photo has no pixels");
    if (static_cast<long long>(size->width) * size->height > maxPixels) {
        return fail("the photo is too large (" + std::to_string(size->width) + "x" +
                    std::to_string(size->height) + ")");
    }
    if (!isCompleteImageStream(bytes)) return fail("the photo file is truncated or damaged");

    // IMREAD_ANYCOLOR keeps grey photos grey and, unlike IMREAD_UNCHANGED, applies the EXIF
    // orientation, so the picture comes out upright.
    cv::Mat decoded;
    try {
        decoded = cv::imdecode(bytes, cv::IMREAD_ANYCOLOR);
    } catch (const std::exception&) {
        // cv::Exception for a stream the codec rejects, std::bad_alloc when memory runs out.
        decoded.release();
    }
    if (decoded.empty()) return fail("the photo could not be decoded");
    if (decoded.depth() != CV_8U) decoded.convertTo(decoded, CV_8U, 1.0 / 256.0);

    cv::Mat raster;
    if (decoded.channels() == 1) {
        raster = decoded;
    } else {
        cv::cvtColor(decoded, raster, decoded.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
        // A photo's alpha is not ours to keep: the editor works on opaque pictures.
        raster.reshape(1, static_cast<int>(raster.total())).col(3).setTo(255);
    }
    return Picture::fromRaster(raster);
}

std::optional<Bytes> readFileBytes(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    return bytes;
}

std::optional<Picture> readPicture(const std::string& path, std::string* error, long long maxPixels) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) {
        if (error) *error = "cannot open " + path;
        return std::nullopt;
    }
    if (fs::is_directory(status)) {
        if (error) *error = path + " is a folder, not a photo";
        return std::nullopt;
    }
    if (!fs::is_regular_file(status)) {
        if (error) *error = path + " is not a photo file";
        return std::nullopt;
    }
    const auto size = fs::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(kMaxPhotoFileBytes)) {
        if (error) *error = path + ": the file is too large for a photo";
        return std::nullopt;
    }
    const auto bytes = readFileBytes(path, error);
    if (!bytes) return std::nullopt;
    std::string why;
    auto picture = decodePicture(*bytes, &why, maxPixels);
    if (!picture && error) *error = path + ": " + why;
    return picture;
}

namespace {

cv::Mat bgrForEncoding(const Picture& picture, bool keepAlpha) {
    cv::Mat upright = picture.raster;
    if (picture.isGrey()) return upright;
    cv::Mat out;
    cv::cvtColor(upright, out, keepAlpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    return out;
}

}  // namespace

Bytes encodeJpeg(const Picture& picture, double quality) {
    if (picture.isNull()) return {};
    const int q = std::clamp(static_cast<int>(quality * 100.0 + 0.5), 0, 100);
    Bytes out;
    cv::imencode(".jpg", bgrForEncoding(picture, false), out, {cv::IMWRITE_JPEG_QUALITY, q});
    return out;
}

Bytes encodePng(const Picture& picture) {
    if (picture.isNull()) return {};
    Bytes out;
    cv::imencode(".png", bgrForEncoding(picture, true), out);
    return out;
}

void syncFolder(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

namespace {

// Writes every byte and fsyncs; false with errno set on the first failure.
bool writeAllAndSync(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return ::fsync(fd) == 0;
}

}  // namespace

bool writeFileAtomically(const std::string& path, const Bytes& bytes, std::string* error) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device rd;
    std::string tempName = target.filename().string();
    tempName.insert(tempName.begin(), '.');
    tempName += ".tmp" + std::to_string(rd());
    const fs::path temp = dir / tempName;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    };
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    const bool written = writeAllAndSync(fd, bytes);
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return fail("cannot write " + path + ": " + std::strerror(written ? errno : writeErrno));
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) return fail("cannot write " + path + ": " + ec.message());
    syncFolder(dir.string());
    return true;
}

}  // namespace pm
