#pragma once
// Picture <-> QImage/QPixmap. A picture's raster is R, G, B, A (straight alpha) or grey, which
// maps onto QImage formats without touching a pixel.
#include <QImage>
#include <QPixmap>

#include "engine/core/picture.h"

namespace pm {

QImage qimageFromPicture(const Picture& picture);  // a deep copy; null for a null picture
Picture pictureFromQImage(const QImage& image);     // R, G, B, A or grey, upright, scale 1
QPixmap pixmapFromPicture(const Picture& picture);

}  // namespace pm
