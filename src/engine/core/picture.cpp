/*
 * Wraps a raster as a Picture whose point size equals its pixel size.
 */
#include "engine/core/picture.h"

namespace pm {

Picture Picture::fromRaster(const cv::Mat& rgbaOrGrey) {
    Picture p;
    p.raster = rgbaOrGrey;
    p.width = rgbaOrGrey.cols;
    p.height = rgbaOrGrey.rows;
    return p;
}

}  // namespace pm
