/*
 * Holds one image, either converted from a Picture or given as a QImage, and paints it scaled and
 * centred at the view's alpha. Every setter repaints, and paintEvent draws into the rectangle that
 * fitRect computes.
 */
#include "app/platform/image_view.h"

#include <QPainter>

#include "app/platform/picture_qt.h"

namespace pm {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageView::setPicture(const Picture& picture) {
    picture_ = picture;
    image_ = qimageFromPicture(picture);
    update();
}

void ImageView::setImage(const QImage& image) {
    picture_ = {};
    image_ = image;
    update();
}

void ImageView::clear() {
    picture_ = {};
    image_ = {};
    update();
}

void ImageView::setAlpha(double alpha) {
    alpha_ = alpha;
    update();
}

void ImageView::setFit(Fit fit) {
    fit_ = fit;
    update();
}

// A 400×300 image in a 200×200 view: aspect-fit scales it to 200×150 at y 25, while aspect-fill
// scales it to about 267×200 at x about -33, spilling past both sides.
QRectF ImageView::fitRect() const {
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    QSizeF s = image_.size();
    s.scale(QSizeF(size()), fit_ == Fit::AspectFit ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
    return {(width() - s.width()) * 0.5, (height() - s.height()) * 0.5, s.width(), s.height()};
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull() || alpha_ <= 0.0) return;
    QPainter p(this);
    p.setOpacity(alpha_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(fitRect(), image_);
}

}  // namespace pm
