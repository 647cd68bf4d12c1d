#pragma once
// The self-dismissing hint: a frameless bubble with a short text and no buttons. It closes on a
// click outside it or after its lifetime (20 s; tests shorten it).
#include <QFrame>
#include <QPointer>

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    HintBubble(QWidget* parent, const QString& text);
    // Centres the bubble on its window; the window may still be moving or resizing into place
    // when a hint is shown at start-up, so this runs again whenever it does.
    void recentre();
    QLabel* label_;
    QPointer<QWidget> anchor_;
};

}  // namespace pm
