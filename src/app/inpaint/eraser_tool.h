#pragma once
// The eraser panel (tool05): the user paints over damage and the painted area is filled from
// the rest of the photo. The crop and the paste-back run on the main thread; the fill runs on a
// serial worker queue made per repair while the progress overlay covers the screen and input is
// suspended.
#include <QObject>
#include <QPointer>
#include <memory>

#include "app/host/tool.h"

namespace pm {

class ToolHost;
struct EditorOutlets;
class DispatchQueue;

class EraserTool : public QObject, public Tool {
    Q_OBJECT
public:
    // Installs the panel's setup and its actions, and serves the panel as its tool.
    explicit EraserTool(ToolHost& host);
    // A repair still running is cancelled and its worker waited for, so nothing outlives the
    // editor screen.
    ~EraserTool() override;

    void tool05open();
    void setupTool05();
    void resetupTool05();
    void setPrecision();
    void gatherPrecision();
    void applyTool05();
    void applyTool05Action();

    // From the press of the repair button until the result is on screen.
    bool isRepairing() const { return bool(run_); }
    // Stops the running repair: the fill ends at its next step, its result is never pasted and
    // the photo, the mask and the history stay as they were. Returns whether one was running.
    bool cancelRepair();

    // The panel's tool: set up again with an empty mask after an undo; Enter repairs, Esc
    // stops a running repair.
    void setUp() override { resetupTool05(); }
    QAbstractButton* applyButton() const override;
    bool cancel() override { return cancelRepair(); }

private:
    struct Run;
    void pasteBack(const std::shared_ptr<Run>& run);
    // Ends a repair that leaves the picture as it was.
    // Ends a repair that changes nothing; a non-empty problem is shown to the user.
    void endWithoutChange(const QString& problem = QString());
    void unlock();

    ToolHost& host_;
    EditorOutlets& ui_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace pm
