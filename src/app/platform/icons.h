#pragma once
// Icons drawn from font glyphs, so the editor needs no icon files and stays sharp at any scale.
#include <QColor>
#include <QIcon>
#include <QString>

namespace pm {

QIcon glyphIcon(const QString& glyph, int size = 28, const QColor& colour = QColor(0xe8, 0xea, 0xed),
                const QColor& disabled = QColor(0x80, 0x84, 0x8a));

}  // namespace pm
