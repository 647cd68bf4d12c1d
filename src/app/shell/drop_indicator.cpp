/*
 * draggedPhotoPath decides whether a drag is a photo from the file's first 16 bytes, not from its
 * name. DropIndicator is a label that stays hidden until showOverArea fits it over the photo area.
 */
#include "app/shell/drop_indicator.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>

#include "engine/core/codec.h"
#include "app/platform/services.h"

namespace pm {

QString draggedPhotoPath(const QMimeData* data) {
    if (!data) return {};
    const QList<QUrl> urls = data->urls();
    // Only the first URL counts, and only when it is a local file; an unreadable file also yields
    // an empty path.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return {};
    const QString path = urls.first().toLocalFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = file.read(16);
    return startsLikePhoto(Bytes(head.begin(), head.end())) ? path : QString();
}

DropIndicator::DropIndicator(QWidget* parent, QWidget* area) : QLabel(parent), area_(area) {
    setObjectName(QStringLiteral("dropIndicator"));
    setText(localizedString("droptoopen"));
    setAlignment(Qt::AlignCenter);
    // Mouse events pass through the label to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet(QStringLiteral("QLabel#dropIndicator { background: rgba(38, 132, 255, 60); color: white;"
                                 " border: 3px dashed rgba(120, 180, 255, 230); border-radius: 12px;"
                                 " font-size: 22px; font-weight: 600; }"));
    hide();
}

void DropIndicator::showOverArea() {
    // The area's top-left is mapped into the parent's coordinates and inset by 8 px on each side.
    // For example, a 400×300 area at (10,20) becomes 384×284 at (18,28).
    const QRect rect(area_->mapTo(parentWidget(), QPoint(0, 0)), area_->size());
    setGeometry(rect.adjusted(8, 8, -8, -8));
    show();
    raise();
}

}  // namespace pm
