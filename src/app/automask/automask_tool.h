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

namespace pm {

class ViewController;

class AutoMaskTool : public QObject {
    Q_OBJECT
public:
    // Installs the genMask, applySel, applySelm and startFaceDetection hooks and connects the
    // threshold slider.
    explicit AutoMaskTool(ViewController& vc);
    ~AutoMaskTool() override;

    void genMask();
    void applySel();
    void applySelm();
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

    ViewController& vc_;
    // The detection started at photo load, until the first genMask takes it.
    std::shared_ptr<FacePass> pendingFaces_;
    std::shared_ptr<MaskRun> maskRun_;
    std::shared_ptr<FillRun> fillRun_;
    bool cascadeReported_ = false;
};

AutoMaskTool& autoMaskTool(ViewController& vc);

}  // namespace pm
