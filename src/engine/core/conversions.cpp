/*
 * Converts between pictures and OpenCV matrices, and redraws pictures at new point sizes. Every
 * conversion into a matrix goes through cvMatWithImage, which resamples the raster to the
 * picture's truncated point size. Every redraw goes through drawnAt, which turns the raster
 * upright, widens it to four channels and resamples it. Because resampled can return its input
 * unchanged, each public path clones its result whenever it would still share the caller's pixel
 * buffer.
 */
#include "engine/core/conversions.h"

#include <opencv2/imgproc.hpp>

namespace pm {
namespace {

// Resamples a raster to a pixel size the way a drawing context would: area averaging when it
// shrinks, bilinear when it grows.
cv::Mat resampled(const cv::Mat& raster, cv::Size size) {
    // Returns the input itself, sharing its pixels, when no resampling is needed; callers that
    // hand the result out clone it.
    if (raster.size() == size) return raster;
    // Area averaging is chosen when either side shrinks, even if the other grows: 100x100 to
    // 50x200 uses INTER_AREA.
    const bool shrinking = size.width < raster.cols || size.height < raster.rows;
    cv::Mat out;
    cv::resize(raster, out, size, 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

cv::Mat toRgba(const cv::Mat& raster) {
    // A 4-channel raster is returned as is; 1 channel becomes grey in R, G and B, and 3 channels
    // gain an alpha of 255.
    if (raster.channels() == 4) return raster;
    cv::Mat out;
    cv::cvtColor(raster, out, raster.channels() == 1 ? cv::COLOR_GRAY2RGBA : cv::COLOR_RGB2RGBA);
    return out;
}

// Applies an EXIF orientation to a raster so that it reads upright.
cv::Mat uprightRaster(const cv::Mat& raster, Orientation orientation) {
    cv::Mat out;
    switch (orientation) {
        // Up returns the input unchanged; flip code 1 mirrors left to right, 0 top to bottom and
        // -1 both.
        case Orientation::Up: return raster;
        case Orientation::UpMirrored: cv::flip(raster, out, 1); return out;
        case Orientation::Down: cv::rotate(raster, out, cv::ROTATE_180); return out;
        case Orientation::DownMirrored: cv::flip(raster, out, 0); return out;
        case Orientation::LeftMirrored: cv::transpose(raster, out); return out;
        case Orientation::Right: cv::rotate(raster, out, cv::ROTATE_90_CLOCKWISE); return out;
        case Orientation::RightMirrored:
            cv::transpose(raster, out);
            cv::flip(out, out, -1);
            return out;
        case Orientation::Left: cv::rotate(raster, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
    }
    return raster;
}

// Truncates a point size to whole pixels, never below 1: 0.7 gives 1 and 99.9 gives 99.
int truncatedSide(double points) { return std::max(1, static_cast<int>(points)); }

// Draws a picture into a new colour context of the given point size at scale 1.
Picture drawnAt(const Picture& picture, double width, double height) {
    Picture out;
    out.width = width;
    out.height = height;
    const cv::Mat upright = uprightRaster(picture.raster, picture.orientation);
    out.raster = resampled(toRgba(upright), {truncatedSide(width), truncatedSide(height)});
    // When the upright, RGBA and resample steps all returned their input (Up orientation, 4
    // channels, same size), the result would share the source's pixels; cloning keeps the new
    // picture independent.
    if (out.raster.data == picture.raster.data) out.raster = out.raster.clone();
    return out;
}

}  // namespace

cv::Mat cvMatWithImage(const Picture& picture) {
    if (picture.isNull()) return {};
    // Point sizes truncate: 640.9 x 480.2 gives a 640 x 480 matrix.
    const cv::Size size(static_cast<int>(picture.width), static_cast<int>(picture.height));
    if (size.width <= 0 || size.height <= 0) return {};
    // The matrix is always the caller's own: writing into it never changes the picture.
    cv::Mat m = resampled(picture.raster, size);
    if (m.data == picture.raster.data) m = m.clone();
    if (m.channels() == 1) return m;
    // The context has no alpha: the fourth byte is padding that the drawing fills with 255.
    m.reshape(1, static_cast<int>(m.total())).col(3).setTo(255);
    return m;
}

cv::Mat cvMatGrayFromUIImage(const Picture& picture) {
    cv::Mat m = cvMatWithImage(picture);
    if (m.channels() == 1) return m;
    cv::Mat grey;
    cv::cvtColor(m, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

Picture UIImageFromCVMat(const cv::Mat& mat) {
    if (mat.empty()) return {};
    cv::Mat raster;
    switch (mat.channels()) {
        // Cloned so the picture never shares the caller's buffer; the colour conversions below
        // already write a new matrix.
        case 1: raster = mat.clone(); break;
        case 3: cv::cvtColor(mat, raster, cv::COLOR_BGR2RGBA); break;
        case 4: cv::cvtColor(mat, raster, cv::COLOR_BGRA2RGBA); break;
        default: return {};
    }
    return Picture::fromRaster(raster);
}

Picture imageWithImage(const Picture& picture, double width, double height) {
    // A null picture, or a size under one point on either side, gives a null picture.
    if (picture.isNull() || width < 1 || height < 1) return {};
    return drawnAt(picture, width, height);
}

cv::Size2d workingSizeFor(const Picture& photo, int resolution) {
    // Example: 4000 x 3000 at resolution 1024 gives f = 3.90625 and a working size of 1024 x 768.
    const float longer = static_cast<float>(photo.width > photo.height ? photo.width : photo.height);
    const float f = longer / static_cast<float>(resolution);
    return {static_cast<float>(photo.width) / f, static_cast<float>(photo.height) / f};
}

bool fitsWorkingResolution(const Picture& photo, int resolution) {
    if (photo.isNull() || resolution < 1) return false;
    const cv::Size2d size = workingSizeFor(photo, resolution);
    // A 10000 x 5 strip at 1024 gives 1024 x 0.512, so it does not fit.
    return size.width >= 1 && size.height >= 1;
}

Picture dupImg(const Picture& picture) {
    if (picture.isNull()) return {};
    const float w = static_cast<float>(picture.width);
    const float h = static_cast<float>(picture.height);
    const float ratio = w / h;
    float nw = w;
    float nh = h;
    if (ratio > 1.0f) {
        nw = 2048.0f;
        // Example: 3000 x 1500 gives ratio 2, then 2048 x 1024; 1500 x 3000 gives 1024 x 2048.
        nh = 2048.0f / w * h;
    } else if (ratio < 1.0f) {
        nh = 2048.0f;
        nw = 2048.0f / h * w;
    }
    return drawnAt(picture, nw, nh);
}

bool imageIsEqualTo(const Picture& a, const Picture& b) {
    // Equal rasters have equal PNG encodings and vice versa, so the rasters are compared
    // directly instead of paying for two encodings.
    if (a.isNull() || b.isNull()) return a.isNull() != b.isNull();
    // Rasters of different size or type count as different without any pixel comparison.
    if (a.raster.size() != b.raster.size() || a.raster.type() != b.raster.type()) return true;
    cv::Mat diff;
    cv::compare(a.raster, b.raster, diff, cv::CMP_NE);
    // reshape(1) folds the channels into one, so countNonZero, which takes a single channel, sees
    // every byte's result.
    return cv::countNonZero(diff.reshape(1)) != 0;
}

cv::Mat imageMatFromPicture(const Picture& picture) {
    cv::Mat m = cvMatWithImage(picture);
    if (m.empty()) return m;
    // Grey gains alpha 255; colour swaps the first and third bytes, so the 255 padding becomes the
    // alpha.
    cv::cvtColor(m, m, m.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_RGB2BGRA);
    return m;
}

Picture MatToUIImage(const cv::Mat& mat) {
    if (mat.empty()) return {};
    cv::Mat raster;
    switch (mat.channels()) {
        case 1:
        // 1 and 4 channels are copied as they are, so a 4-channel matrix is taken as R, G, B, A,
        // unlike UIImageFromCVMat.
        case 4: raster = mat.clone(); break;
        case 3: cv::cvtColor(mat, raster, cv::COLOR_RGB2RGBA); break;
        default: return {};
    }
    return Picture::fromRaster(raster);
}

cv::Mat UIImageToMat(const Picture& picture) {
    return cvMatWithImage(picture);
}

}  // namespace pm
