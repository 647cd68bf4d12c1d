/*
 * Turns a text glyph into a QIcon by painting it with a font onto transparent pixmaps, one in the
 * normal colour and one in the disabled colour, each at twice its logical size.
 */
#include "app/platform/icons.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

namespace pm {
namespace {

// The bitmap holds 2×size pixels but reports size logical ones through its ratio of 2, so the
// glyph rect below is in logical units; size 28 gives a 56-pixel bitmap and a 22-pixel font.
QPixmap render(const QString& glyph, int size, const QColor& colour) {
    QPixmap pm(size * 2, size * 2);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2.0);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(size * 0.8));
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    return pm;
}

}  // namespace

QIcon glyphIcon(const QString& glyph, int size, const QColor& colour, const QColor& disabled) {
    QIcon icon;
    icon.addPixmap(render(glyph, size, colour), QIcon::Normal);
    icon.addPixmap(render(glyph, size, disabled), QIcon::Disabled);
    return icon;
}

}  // namespace pm
