#pragma once
// The smoothing brush (tool03): each stroke is painted on the mask overlay, and at its end the
// painted area is replaced by a blurred copy of the photo, faded in through a feathered version
// of the stroke. Every stroke is one undo step.
#include <QObject>

#include "app/host/tool.h"

namespace pm {

class ToolHost;
struct EditorOutlets;

class SmoothTool : public QObject, public Tool {
    Q_OBJECT
public:
    // Installs the panel's setup and its controls, and serves the panel as its tool.
    explicit SmoothTool(ToolHost& host);

    void tool03enable();
    void setupTool03();
    // May be called on any thread (the stroke end calls it on a worker): it only posts the
    // smoothing to the main thread.
    void applyTool03();
    void GaussApplier();

    // The panel's tool: set up again after an undo, at a stroke's first move too, and the
    // smoothing posted from the pool at its end.
    void setUp() override { setupTool03(); }
    void strokeBegins() override { setupTool03(); }
    std::function<void()> strokeEndWork() override;
    QAbstractButton* applyButton() const override;
    // The width slider is kept for its outlet; moving it changes nothing.
    void changeSmoothWidth() {}

private:
    // The smoothing itself, on the main thread.
    void smoothPaintedArea();

    ToolHost& host_;
    EditorOutlets& ui_;
};

}  // namespace pm
