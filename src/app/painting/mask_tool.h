#pragma once
// The brush and the manual mask panel (tool02): the one brush radius every painting panel
// shares, the brush preview in the loupe, opening the panel, starting or editing the selection
// mask, the progress overlay of the automatic mask and the hand-over of a painted mask to the
// selection workers.
#include <QObject>
#include <QPointer>
#include <QRect>

#include "engine/core/picture.h"

class QGridLayout;
class QTimer;

namespace pm {

class FloatSlider;
class ViewController;

class MaskTool : public QObject {
    Q_OBJECT
public:
    explicit MaskTool(ViewController& vc);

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

    // The automatic mask behind its progress overlay.
    void makeMask();
    void maskLoading();
    void removeMaskLoad();
    bool maskOverlayShown() const { return maskBlur_ != nullptr; }

    // The painted mask to the selection workers.
    void applyMask();
    void applymask1();

private:
    void connectControls();
    void scheduleSelection(bool keepEditing);
    static void endSelectionWithoutWorker(ViewController& vc);

    ViewController& vc_;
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
