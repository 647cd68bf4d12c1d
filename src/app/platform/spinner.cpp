/*
 * Draws twelve white spokes around the widget's centre, from half to nine tenths of the radius,
 * with alpha rising from 0.15 to 1.0. A 40 ms timer turns the whole fan by one spoke (30°) per
 * tick, so a full turn takes twelve ticks, 480 ms.
 */
#include "app/platform/spinner.h"

#include <QPainter>
#include <QTimer>

namespace pm {

Spinner::Spinner(int diameter, QWidget* parent) : QWidget(parent), timer_(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    timer_->setInterval(40);
    connect(timer_, &QTimer::timeout, this, [this] {
        // Wraps at 360, so the angle only ever takes the twelve values 0, 30, …, 330.
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::startAnimating() { timer_->start(); }
void Spinner::stopAnimating() { timer_->stop(); }
bool Spinner::isAnimating() const { return timer_->isActive(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(angle_);
    const double r = width() / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor c(Qt::white);
        c.setAlphaF(0.15 + 0.85 * i / 11.0);
        p.setPen(QPen(c, r * 0.16, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.5), QPointF(0, -r * 0.9));
        p.rotate(30);
    }
}

}  // namespace pm
