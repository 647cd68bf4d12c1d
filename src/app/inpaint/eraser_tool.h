#pragma once
// The eraser panel (tool05): the user paints over damage and the painted area is filled from
// the rest of the photo. The crop and the paste-back run on the main thread; the fill runs on a
// serial worker queue made per repair while the progress overlay covers the screen and input is
// suspended.
#include <QObject>
#include <QPointer>
#include <memory>

namespace pm {

class ViewController;
class DispatchQueue;

class EraserTool : public QObject {
    Q_OBJECT
public:
    // Installs the panel's setup, its actions and the editor's resetupTool05 hook.
    explicit EraserTool(ViewController& vc);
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

private:
    struct Run;
    void pasteBack(const std::shared_ptr<Run>& run);
    // Ends a repair that leaves the picture as it was.
    // Ends a repair that changes nothing; a non-empty problem is shown to the user.
    void endWithoutChange(const QString& problem = QString());
    void unlock();

    ViewController& vc_;
    std::shared_ptr<Run> run_;
    std::shared_ptr<DispatchQueue> queue_;
};

}  // namespace pm
