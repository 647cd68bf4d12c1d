#pragma once
// The drop indicator: while a photo file is dragged over the window, the photo area is
// highlighted with "Drop to open", so the user sees where the photo will go. Drags of anything
// that is not a photo, and drags while the editor cannot open a photo, show nothing.
#include <QLabel>

class QMimeData;

namespace pm {

// The first local file of the drag when its first bytes are those of a photo we open;
// empty otherwise.
QString draggedPhotoPath(const QMimeData* data);

class DropIndicator : public QLabel {
    Q_OBJECT
public:
    // Covers `area` (a widget inside `parent`) while shown.
    DropIndicator(QWidget* parent, QWidget* area);
    void showOverArea();

private:
    QWidget* area_;
};

}  // namespace pm
