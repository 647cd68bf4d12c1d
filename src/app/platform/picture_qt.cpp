#include "app/platform/picture_qt.h"

#include <opencv2/core.hpp>

namespace pm {

QImage qimageFromPicture(const Picture& picture) {
    if (picture.isNull()) return {};
    const cv::Mat& m = picture.raster;
    const QImage::Format format = m.channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGBA8888;
    // The wrapper borrows the matrix rows (with their own step); copy() detaches from them.
    QImage view(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), format);
    return view.copy();
}

Picture pictureFromQImage(const QImage& image) {
    if (image.isNull()) return {};
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage src = grey ? image : image.convertToFormat(QImage::Format_RGBA8888);
    // A QImage row is padded to 4 bytes, so the matrix takes bytesPerLine() as its step.
    cv::Mat view(src.height(), src.width(), grey ? CV_8UC1 : CV_8UC4, const_cast<uchar*>(src.constBits()),
                 static_cast<size_t>(src.bytesPerLine()));
    return Picture::fromRaster(view.clone());
}

QPixmap pixmapFromPicture(const Picture& picture) { return QPixmap::fromImage(qimageFromPicture(picture)); }

}  // namespace pm
