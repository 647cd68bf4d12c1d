/*
 * The timer, a child of the widget, moves the angle that paintEvent rotates by; starting, stopping
 * and the running query all act on that one timer.
 */
#pragma once
// A spinning activity indicator.
#include <QWidget>

class QTimer;

namespace pm {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter, QWidget* parent = nullptr);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int angle_ = 0;
};

}  // namespace pm
