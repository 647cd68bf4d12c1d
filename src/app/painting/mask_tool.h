#pragma once
// The brush and the manual mask panel (tool02): the one brush radius every painting panel
// shares, the brush preview in the loupe, opening the panel, starting or editing the selection
// mask, the progress overlay of the automatic mask and the hand-over of a painted mask to the
// selection workers.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include "engine/core/picture.h"
#include "app/host/tool.h"

class QGridLayout;
class QTimer;

namespace pm {

class FloatSlider;
class ToolHost;
struct EditorOutlets;

// The work behind the mask panel's buttons, which the automatic mask does: making a mask from
// the photo (genMask) and filling a painted one, the panel closing after (applySel) or staying
// open to correct the mask (applySelm). Each runs on the main thread and ends the run it was
// handed, as the panel's overlay waits for it.
class MaskWorkers {
public:
    virtual void genMask() = 0;
    virtual void applySel() = 0;
    virtual void applySelm() = 0;

protected:
    ~MaskWorkers() = default;
};

class MaskTool : public QObject, public Tool {
    Q_OBJECT
public:
    explicit MaskTool(ToolHost& host);

    // Brush sliders.
    void changeBrushSizeSmoother();
    void tool05BrushChange();
    void tool04BrushChange();
    void brushChanger();
    void brushChangeEnd();
    Picture getPreviewBrush() const;
    // "[" and "]": one step smaller or larger on the open panel's brush slider.
    void stepBrush(int direction);

    // The manual mask panel.
    void tool02enable();
    void newMaskAction();
    void editCurrentMask();
    // The panel's tool: Enter repairs what the mask marks.
    QAbstractButton* applyButton() const override;

    // The automatic mask behind its progress overlay.
    void makeMask();
    void maskLoading();
    void removeMaskLoad();
    bool maskOverlayShown() const { return maskBlur_ != nullptr; }

    // The painted mask to the selection workers. Without workers a run ends at once.
    void setWorkers(MaskWorkers* workers) { workers_ = workers; }
    void applyMask();
    void applymask1();

private:
    void connectControls();
    void scheduleSelection(bool keepEditing);
    void endSelectionWithoutWorker();

    ToolHost& host_;
    EditorOutlets& ui_;
    MaskWorkers* workers_ = nullptr;
    QRect savedMagnifierFrame_;
    // Hides the brush preview once the mask brush has rested: a wheel, a key or a click on the
    // slider's groove changes the size without a handle release to end the preview.
    QTimer* previewIdle_ = nullptr;
    // The mask overlay's blur view, dark box and spinner while the automatic mask is computed.
    QPointer<QWidget> maskBlur_;
    QPointer<QWidget> maskBox_;
    QPointer<QWidget> maskSpinner_;
    QGridLayout* overlayLayout_ = nullptr;
};

}  // namespace pm
