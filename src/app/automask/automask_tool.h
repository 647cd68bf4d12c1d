#pragma once
// The automatic damage mask of the mask panel (tool02): one press draws the photo's edges minus
// its faces as the mask overlay, the brush corrects it, and an apply fills every masked pixel.
// The controls are read on the main thread; the edge drawing, the face detection and the fill
// run on worker threads while the overlays cover the photo, and their results are installed
// back on the main thread.
#include <QObject>
#include <QString>
#include <memory>
#include <opencv2/core.hpp>

#include "app/painting/mask_tool.h"

namespace pm {

class ToolHost;
struct EditorOutlets;

class AutoMaskTool : public QObject, public MaskWorkers {
    Q_OBJECT
public:
    // Becomes the mask panel's workers and connects the threshold slider.
    explicit AutoMaskTool(ToolHost& host);
    ~AutoMaskTool() override;

    void genMask() override;
    void applySel() override;
    void applySelm() override;
    void threshChange();
    // Starts detecting faces in the freshly loaded photo, for the first genMask to use.
    void startFaceDetection();
    // Shows a finished mask (8-bit, three channels, white = damage, the working image's size)
    // over the photo for the brush to correct, with the brush set to remove, and takes the mask
    // overlay down. The automatic mask and Find damage both end here.
    void showMaskForCorrection(const cv::Mat& mask);
    // Takes the mask overlay down with the photo unchanged; a non-empty problem is shown.
    void endMaskWithoutChange(const QString& problem);

    // From genMask or an apply until its result (or its failure) is on screen.
    bool isWorking() const { return bool(maskRun_) || bool(fillRun_); }

    // Whether a photo load starts the face detection at once (tests of other tools turn it off,
    // so their processes do not spend seconds on detection they never use).
    static void setDetectOnLoad(bool enabled);

    struct FacePass;

private:
    struct MaskRun;
    struct FillRun;
    void installMask(const std::shared_ptr<MaskRun>& run);
    void startFill(bool reopenPanel);
    void finishFill(const std::shared_ptr<FillRun>& run);
    void endFillWithoutChange(const QString& problem);

    ToolHost& host_;
    EditorOutlets& ui_;
    // The detection started at photo load, until the first genMask takes it.
    std::shared_ptr<FacePass> pendingFaces_;
    std::shared_ptr<MaskRun> maskRun_;
    std::shared_ptr<FillRun> fillRun_;
    bool cascadeReported_ = false;
};

// Attaches the automatic mask and Find damage to a new editor screen, as the mask panel's
// workers; the painting tools must be installed first.
void installAutoMask(ToolHost& host);
AutoMaskTool& autoMaskTool(ToolHost& host);

}  // namespace pm
