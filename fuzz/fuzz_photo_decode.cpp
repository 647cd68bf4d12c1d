// Photo bytes from anywhere (a picked file, a drop, the last-worked photo) into a Picture: the
// header checks, the decoder, the EXIF orientation and the conversion to the working matrix.
#include <cstdint>
#include <cstdlib>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pm::Bytes bytes(data, data + size);
    std::string error;
    // A smaller pixel limit than the editor's keeps each run fast; the limit check itself is
    // the same code.
    const auto picture = pm::decodePicture(bytes, &error, 4'000'000);
    if (!picture) {
        if (error.empty()) std::abort();  // every refusal must say why
        return 0;
    }
    const int type = picture->raster.type();
    if (picture->isNull() || (type != CV_8UC1 && type != CV_8UC4)) std::abort();
    const cv::Mat working = pm::imageMatFromPicture(*picture);
    if (working.size() != picture->raster.size()) std::abort();
    return 0;
}
