#pragma once
// The smoothing brush (tool03): each stroke is painted on the mask overlay, and at its end the
// painted area is replaced by a blurred copy of the photo, faded in through a feathered version
// of the stroke. Every stroke is one undo step.
#include <QObject>

namespace pm {

class ViewController;

class SmoothTool : public QObject {
    Q_OBJECT
public:
    // Installs the panel's setup, its controls and the setupTool03 / applyTool03 hooks.
    explicit SmoothTool(ViewController& vc);

    void tool03enable();
    void setupTool03();
    // May be called on any thread (the stroke end calls it on a worker): it only posts the
    // smoothing to the main thread.
    void applyTool03();
    void GaussApplier();
    // The width slider is kept for its outlet; moving it changes nothing.
    void changeSmoothWidth() {}

private:
    // The smoothing itself, on the main thread.
    void smoothPaintedArea();

    ViewController& vc_;
};

}  // namespace pm
