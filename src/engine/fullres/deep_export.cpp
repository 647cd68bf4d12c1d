/*
 * Exports an edited picture at 16 bits per channel when the original file has more than 8. The
 * original's deep pixels are decoded again, and only where the replayed edits changed a pixel's
 * 8-bit colour is that deep pixel replaced by the replayed colour scaled to 16 bits, so unchanged
 * pixels keep their full depth. JPEG exports and 8-bit originals get the replayed picture as it
 * is, and so does a failed deep decode.
 */
#include "engine/fullres/deep_export.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"

namespace pm {

// Converts grey or B, G, R, A to three channels; a 3-channel image is shared rather than copied,
// and any other channel count gives an empty matrix.
cv::Mat threeChannelBgr(const cv::Mat& image) {
    cv::Mat bgr;
    switch (image.channels()) {
        case 1: cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR); break;
        case 3: bgr = image; break;
        case 4: cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR); break;
        default: break;
    }
    return bgr;
}

int bitsPerChannelOf(const Bytes& bytes) {
    const auto header = probeImage(bytes);
    // A file whose header cannot be read counts as 8 bits, so it is exported as is.
    return header ? header->bitsPerChannel : 8;
}

cv::Mat decodeDeepOriginal(const Bytes& bytes) {
    // The same checks as the 8-bit decode, without decoding the pixels twice.
    const auto header = probeImage(bytes);
    if (!header || header->bitsPerChannel <= 8 || header->bitsPerChannel > 16 || !isCompleteImageStream(bytes) ||
        static_cast<long long>(header->size.width) * header->size.height > kMaxDecodePixels)
        return {};
    cv::Mat decoded;
    try {
        // Without IMREAD_UNCHANGED the EXIF orientation is applied, as for the 8-bit decode.
        decoded = cv::imdecode(bytes, cv::IMREAD_ANYCOLOR | cv::IMREAD_ANYDEPTH);
    } catch (const std::exception&) {
        return {};
    }
    // Only a 16-bit decode is kept; anything else comes back empty, which exportPixels sees as a
    // size mismatch.
    if (decoded.empty() || decoded.depth() != CV_16U) return {};
    return threeChannelBgr(decoded);
}

namespace {

// The pixels whose 8-bit colour the replay changed (alpha aside), 255 where it did.
cv::Mat changedPixels(const cv::Mat& original8, const cv::Mat& replayed) {
    cv::Mat changed(replayed.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, replayed.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const cv::Vec4b* before = original8.ptr<cv::Vec4b>(y);
            const cv::Vec4b* after = replayed.ptr<cv::Vec4b>(y);
            uchar* out = changed.ptr<uchar>(y);
            for (int x = 0; x < replayed.cols; ++x) {
                const bool same = after[x][0] == before[x][0] && after[x][1] == before[x][1] && after[x][2] == before[x][2];
                out[x] = same ? 0 : 255;
            }
        }
    });
    return changed;
}

// Where the replay changed a pixel, the deep pixel becomes its colour at 16 bits.
void liftChangedPixels(cv::Mat& deep, const cv::Mat& changed, const cv::Mat& replayed) {
    cv::parallel_for_(cv::Range(0, deep.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            const uchar* isChanged = changed.ptr<uchar>(y);
            const cv::Vec4b* after = replayed.ptr<cv::Vec4b>(y);
            cv::Vec3w* out = deep.ptr<cv::Vec3w>(y);
            for (int x = 0; x < deep.cols; ++x) {
                if (!isChanged[x]) continue;
                // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 * 257 = 65535.
                out[x] = cv::Vec3w(ushort(after[x][0] * 257), ushort(after[x][1] * 257), ushort(after[x][2] * 257));
            }
        }
    });
}

}  // namespace

cv::Mat exportPixels(const Bytes& originalFile, cv::Mat original8, cv::Mat replayed, ExportFormat format) {
    if (format == ExportFormat::Jpeg || bitsPerChannelOf(originalFile) <= 8) return replayed;
    if (original8.type() != CV_8UC4 || replayed.type() != CV_8UC4 || original8.size() != replayed.size())
        return replayed;
    const cv::Mat changed = changedPixels(original8, replayed);
    // Dropping this reference before the deep decode lowers peak memory when no other reference
    // holds the 8-bit pixels.
    original8.release();
    cv::Mat deep = decodeDeepOriginal(originalFile);
    // An empty decode has size 0 x 0, so it also lands here.
    if (deep.size() != replayed.size()) {
        logLine("Export: the original's 16-bit pixels could not be read; 8 bits per channel are written");
        return replayed;
    }
    liftChangedPixels(deep, changed, replayed);
    return deep;
}

bool exportDropsDepth(const Bytes& originalFile, ExportFormat format) {
    return format == ExportFormat::Jpeg && bitsPerChannelOf(originalFile) > 8;
}

}  // namespace pm
