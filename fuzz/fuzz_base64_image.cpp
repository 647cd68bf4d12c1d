// A server's answer text into a picture: base64 with any junk around it, then the photo decoder.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/remote/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // A smaller pixel limit than the editor's keeps each run fast; the check is the same code.
    const auto picture = pm::decodeBase64ToImage(text, 4'000'000);
    if (picture) {
        const int type = picture->raster.type();
        if (picture->isNull() || (type != CV_8UC1 && type != CV_8UC4)) std::abort();
    }
    // Whatever the text was, the bytes it stands for survive another round through the codec.
    const pm::Bytes bytes = pm::base64Decode(text);
    if (pm::base64Decode(pm::base64Encode(bytes, 64)) != bytes) std::abort();
    return 0;
}
