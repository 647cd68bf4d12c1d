#pragma once
// An image view that draws its picture aspect-fit and centred, at its own alpha. The editor
// stacks two of them: the photo (backimg) and the overlay above it (mainImgV).
#include <QImage>
#include <QWidget>

#include "engine/core/picture.h"

namespace pm {

class ImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    enum class Fit { AspectFit, AspectFill };
    explicit ImageView(QWidget* parent = nullptr);

    void setPicture(const Picture& picture);
    void setImage(const QImage& image);
    void clear();
    const Picture& picture() const { return picture_; }  // null when showing a QImage or nothing
    const QImage& image() const { return image_; }
    bool hasImage() const { return !image_.isNull(); }

    double alpha() const { return alpha_; }
    void setAlpha(double alpha);
    void setFit(Fit fit);

    // Where the image lands inside the view's bounds.
    QRectF fitRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    QImage image_;
    double alpha_ = 1.0;
    Fit fit_ = Fit::AspectFit;
};

}  // namespace pm
