#pragma once
// What steps through the history and what only looks back at it: the Redo button beside Undo,
// and the hold-to-compare look at the photo as loaded (backslash held, the middle button held
// on the photo, or a long press on Original). The look changes nothing: not the history, not
// the working image, not what the views show underneath it.
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QLabel;
class QTimer;

namespace pm {

class ImageView;
class ViewController;

// Creates the Redo button in the top bar, beside Undo, and the compare look.
void buildHistoryControls(ViewController& vc);

// Redo as the keys ask for it: only while the Redo button is offered, as Ctrl+Z goes by Undo's.
void redoIfOffered(ViewController& vc);

class CompareHold : public QObject {
    Q_OBJECT
public:
    // How long a press on Original must last to be a look rather than a click.
    static constexpr int kLongPressMs = 450;
    // A key release followed this soon by a press of the same key is the key's auto-repeat, even
    // when the window system has not marked it so (X does not always, on a busy machine).
    static constexpr int kRepeatGapMs = 120;

    explicit CompareHold(ViewController& vc);

    // The photo as loaded over everything in the photo view; what holds it says which hold
    // began it, and the look ends when the last of them lets go.
    enum Source { Key = 1, MiddleButton = 2, OriginalButton = 4 };
    void begin(Source source);
    void end(Source source);
    bool isShown() const { return held_ != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool keyEvent(QEvent* event);
    bool middleButtonEvent(QEvent* event);
    bool originalButtonEvent(QEvent* event);
    void place();

    ViewController& vc_;
    QPointer<QWidget> photo_;    // the photo view's viewport
    // Held as a plain widget: the application's events reach the filter while the editor is
    // taken down, and by then the button is no longer a button.
    QPointer<QWidget> original_;
    QPointer<QWidget> content_;  // the zoomed content the look covers
    QPointer<ImageView> look_;
    QPointer<QLabel> caption_;
    QTimer* longPress_ = nullptr;
    QTimer* keyReleased_ = nullptr;
    int held_ = 0;
    bool longPressed_ = false;
};

CompareHold* compareHold(ViewController& vc);

}  // namespace pm
