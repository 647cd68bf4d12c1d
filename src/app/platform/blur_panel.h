#pragma once
// A panel that floats over other widgets and shows a blurred, darkened picture of what lies
// under it, the desktop's stand-in for a frosted-glass view. The picture under it is taken when
// the panel is shown or moved; its own children draw on top.
#include <QImage>
#include <QWidget>

namespace pm {

class BlurPanel : public QWidget {
    Q_OBJECT
public:
    explicit BlurPanel(QWidget* parent = nullptr);
    // Takes a new picture of what lies under the panel.
    void refreshBackdrop();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage backdrop_;
    bool grabbing_ = false;
};

}  // namespace pm
