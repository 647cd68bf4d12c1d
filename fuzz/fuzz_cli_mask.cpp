// The command line's mask file: decoded like a photo, scaled to the working size, turned grey
// and thresholded into damage.
#include <cstdint>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pm::Bytes bytes(data, data + size);
    const auto mask = pm::decodePicture(bytes, nullptr, 4'000'000);
    if (!mask) return 0;
    // A small working size keeps runs fast; a mask of any size is scaled to it the same way.
    cv::Mat grey = pm::cvMatGrayFromUIImage(pm::imageWithImage(*mask, 96, 72));
    if (grey.size() != cv::Size(96, 72) || grey.type() != CV_8UC1) std::abort();
    cv::threshold(grey, grey, 127, 255, cv::THRESH_BINARY);
    return 0;
}
