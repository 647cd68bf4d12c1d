#pragma once
// Masks as files in the mask panel: Load mask… takes a PNG of the photo's shape (at any size)
// as the selection to edit and fill, and Save mask… writes the panel's mask as a grey PNG at the
// working size, or at the photo's own size when chosen. A mask saved here and filled with
// `photomend-cli fill` at the same working resolution gives the panel's repair, and a mask the
// command line made loads here; both go through the engine's mask checks and scaling.
#include <QObject>
#include <QString>
#include <functional>

#include <opencv2/core.hpp>

class QPushButton;
class QWidget;

namespace pm {

class ToolHost;
struct EditorOutlets;

class MaskFiles : public QObject {
    Q_OBJECT
public:
    explicit MaskFiles(ToolHost& host);

    // The file dialogs: a path, or an empty text when the user cancels. Tests replace them.
    static std::function<QString(QWidget*)>& openChooser();
    static std::function<QString(QWidget*)>& saveChooser();

    // The buttons' actions: a dialog, then loadFrom or saveTo.
    void loadMask();
    void saveMask();

    // Takes the mask in `path` as the selection, opened for painting as Edit mask does. A file
    // that is not a picture, of another shape or marking every pixel is refused with the
    // command line's reason, and nothing changes. Returns whether the mask was taken.
    bool loadFrom(const QString& path);
    // Writes the panel's mask as a grey PNG, at the working size or the photo's own. Returns
    // whether the file was written; a failure is shown to the user.
    bool saveTo(const QString& path, bool photoSize);

    // The mask the panel would fill now, one grey channel at the working size (empty: none).
    cv::Mat currentMask() const;

    QPushButton* loadButton() const { return load_; }
    QPushButton* saveButton() const { return save_; }

private:
    ToolHost& host_;
    EditorOutlets& ui_;
    QPushButton* load_;
    QPushButton* save_;
};

MaskFiles& maskFiles(ToolHost& host);

}  // namespace pm
