#pragma once
// The self-dismissing hint: a bubble with a short text and no buttons, floating over the middle
// of its window. The next click, wheel turn or key press anywhere closes it and still does its
// own work (a desktop user does not expect the click that closes a hint to be lost); otherwise
// it goes after its lifetime (20 s; tests shorten it).
#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;

namespace pm {

class HintBubble : public QFrame {
    Q_OBJECT
public:
    static HintBubble* show(QWidget* parent, const QString& text);
    static HintBubble* current();  // the bubble on screen, if any
    static void setLifetimeMs(int ms);
    static int lifetimeMs();

    QString text() const;
    void dismiss();
    // Where the bubble's top-left goes for a given bubble size, in its window's coordinates;
    // without one it is centred on the window. The host keeps it off what the user must see,
    // and the bubble is placed again whenever `follow` (what it keeps clear of) moves or resizes.
    void setPlacement(std::function<QPoint(QSize)> place, QWidget* follow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintBubble(QWidget* window, const QString& text);
    // Places the bubble on its window, which may still be resizing into place when a hint is
    // shown at start-up, so this runs again whenever it does.
    void recentre();
    QLabel* label_;
    std::function<QPoint(QSize)> place_;
    QPointer<QWidget> follow_;
};

}  // namespace pm
