/*
 * Reads, decodes, encodes and writes photo files. decodePicture checks the probed header and the
 * stream's completeness before decoding, then brings the photo to 8 bits and to one grey channel
 * or opaque R, G, B, A. readPhotoFile and readPicture add file-system checks and the path to error
 * messages. The encoders turn the R, G, B, A raster back to OpenCV's B, G, R order, and
 * writeFileAtomically writes a hidden temporary file beside the target, syncs it, renames it over
 * the target and syncs the folder.
 */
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

bool startsLikePhoto(const Bytes& firstBytes) { return imageFormatOf(firstBytes).has_value(); }

bool isJpegOrPng(const Bytes& bytes) {
    const auto format = imageFormatOf(bytes);
    return format == ImageFormat::Jpeg || format == ImageFormat::Png;
}

std::optional<cv::Size> probeImageSize(const Bytes& bytes) {
    const auto header = probeImage(bytes);
    if (!header) return std::nullopt;
    return header->size;
}

std::optional<Picture> decodePicture(const Bytes& bytes, std::string* error, long long maxPixels) {
    auto fail = [&](const std::string& why) -> std::optional<Picture> {
        if (error) *error = why;
        return std::nullopt;
    };
    // Every check up to the completeness test reads only the header, so an oversized or truncated
    // photo is refused before cv::imdecode runs.
    if (bytes.empty()) return fail("the file is empty");
    const auto header = probeImage(bytes);
    // A known signature whose header cannot be read is a file cut short (a TIFF keeps its
    // directory after the pixels) or damaged, not some other kind of file.
    if (!header) return fail(imageFormatOf(bytes) ? "the photo file is truncated or damaged" : kNotAPhoto);
    const cv::Size* size = &header->size;
    if (size->width <= 0 || size->height <= 0) return fail("the photo has no pixels");
    // The sides are widened to long long before multiplying so that two large int sides cannot
    // overflow; 50000 x 50000, for example, is 2.5e9 pixels.
    if (static_cast<long long>(size->width) * size->height > maxPixels) {
        return fail("the photo is too large (" + std::to_string(size->width) + "x" +
                    std::to_string(size->height) + ")");
    }
    if (header->bitsPerChannel > 16) {
        return fail("the photo has " + std::to_string(header->bitsPerChannel) + " bits per channel (up to 16 open)");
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
    // 16-bit samples are scaled by 1/256 with rounding: 32768 becomes 128, and 65535 saturates at
    // 255.
    if (decoded.depth() != CV_8U) decoded.convertTo(decoded, CV_8U, 1.0 / 256.0);

    cv::Mat raster;
    if (decoded.channels() == 1) {
        raster = decoded;
    } else {
        // Colour input becomes R, G, B, A. The reshape views the pixels as rows of four bytes
        // whose column 3 holds every alpha byte, and setTo writes 255 there in place because the
        // view shares raster's data.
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
    // The read runs to end of file; in.bad() catches read errors, and reaching the end of file is
    // not an error.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    return bytes;
}

std::optional<Bytes> readPhotoFile(const std::string& path, std::string* error) {
    namespace fs = std::filesystem;
    auto fail = [error](const std::string& why) -> std::optional<Bytes> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    // The error_code overload does not throw; a failed status counts as not existing and reports
    // "cannot open".
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return fail("cannot open " + path);
    if (fs::is_directory(status)) return fail(path + " is a folder, not a photo");
    if (!fs::is_regular_file(status)) return fail(path + " is not a photo file");
    const auto size = fs::file_size(path, ec);
    // A size that cannot be read skips this check.
    if (!ec && size > static_cast<std::uintmax_t>(kMaxPhotoFileBytes)) return fail(path + ": the file is too large for a photo");
    return readFileBytes(path, error);
}

std::optional<Picture> readPicture(const std::string& path, std::string* error, long long maxPixels) {
    const auto bytes = readPhotoFile(path, error);
    if (!bytes) return std::nullopt;
    std::string why;
    auto picture = decodePicture(*bytes, &why, maxPixels);
    // Only decode errors get the path added here; the read errors already name it.
    if (!picture && error) *error = path + ": " + why;
    return picture;
}

std::string pagesNotice(const std::string& name, const Bytes& bytes) {
    const auto header = probeImage(bytes);
    // The result is an empty string when the header is unreadable or the file has a single page.
    if (!header || header->pages < 2) return {};
    return name + " has " + std::to_string(header->pages) + " pages; only the first is opened";
}

namespace {

cv::Mat bgrForEncoding(const Picture& picture, bool keepAlpha) {
    cv::Mat upright = picture.raster;
    // Grey pictures are encoded from their single channel without conversion.
    if (picture.isGrey()) return upright;
    cv::Mat out;
    cv::cvtColor(upright, out, keepAlpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGBA2BGR);
    return out;
}

}  // namespace

Bytes encodeJpeg(const Picture& picture, double quality) {
    if (picture.isNull()) return {};
    // Quality is a fraction rounded to a percentage: 0.92 gives 92, and values outside 0..1 clamp
    // to 0 or 100.
    const int q = std::clamp(static_cast<int>(quality * 100.0 + 0.5), 0, 100);
    Bytes out;
    cv::imencode(".jpg", bgrForEncoding(picture, false), out, {cv::IMWRITE_JPEG_QUALITY, q});
    return out;
}

Bytes encodePng(const Picture& picture) {
    if (picture.isNull()) return {};
    Bytes out;
    // PNG is encoded with alpha, which decodePicture set opaque for any photo it read.
    cv::imencode(".png", bgrForEncoding(picture, true), out);
    return out;
}

void syncFolder(const std::string& dir) {
    // Opening the folder itself and fsyncing it makes renames within it persist; any failure is
    // ignored.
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
        // A write interrupted by a signal is retried, and a short write continues from done.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes is reported as a full disk so that the caller's strerror has a
            // meaning.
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
    // Example: target photos/a.jpg gives the temp file photos/.a.jpg.tmp followed by a random
    // number, in the same folder so that the rename stays on one file system.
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
    // O_EXCL refuses a leftover file of the same name instead of writing through it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail("cannot write " + path + ": " + std::strerror(errno));
    const bool written = writeAllAndSync(fd, bytes);
    // errno is saved before close, because close may overwrite it.
    const int writeErrno = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) return fail("cannot write " + path + ": " + std::strerror(written ? errno : writeErrno));
    std::error_code ec;
    // rename replaces an existing target in one step, so readers see either the old file or the
    // new one.
    fs::rename(temp, target, ec);
    if (ec) return fail("cannot write " + path + ": " + ec.message());
    // Syncing the folder makes the rename itself durable.
    syncFolder(dir.string());
    return true;
}

}  // namespace pm
