#pragma once
// Picture: the editor's image object. A size in points, a scale factor, an orientation and an
// 8-bit raster. The raster is either 1 channel (grey) or 4 channels in the byte order
// R, G, B, A with straight alpha, which is what decoding a photo gives.
#include <opencv2/core.hpp>

namespace pm {

// EXIF orientation codes. Decoding already turns a photo upright, so pictures in the editor
// are normally Up; the others are kept so a raster can carry a pending orientation.
enum class Orientation {
    Up = 1,
    UpMirrored = 2,
    Down = 3,
    DownMirrored = 4,
    LeftMirrored = 5,
    Right = 6,
    RightMirrored = 7,
    Left = 8,
};

struct Picture {
    double width = 0;   // points
    double height = 0;  // points
    double scale = 1;
    Orientation orientation = Orientation::Up;
    cv::Mat raster;  // CV_8UC1 grey or CV_8UC4 R, G, B, A

    bool isNull() const { return raster.empty(); }
    bool isGrey() const { return raster.channels() == 1; }

    // An upright picture of scale 1 whose point size is the raster's pixel size. The raster
    // is shared, not copied.
    static Picture fromRaster(const cv::Mat& rgbaOrGrey);
};

}  // namespace pm
