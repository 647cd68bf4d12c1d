#pragma once
// EditorState: the one process-wide record every tool works on. It outlives every editor
// screen; the main thread owns it (there are no locks: overlays and suspended input keep a
// second run from starting while a worker reads the matrices).
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <array>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "engine/core/picture.h"
#include "engine/inpaint/eraser.h"

namespace pm {

class ImageView;

struct PointD {
    double x = 0;
    double y = 0;
};

struct PointF {
    float x = 0;
    float y = 0;
};

struct RectD {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct EditorState {
    // Working matrices (B, G, R, A for imageMat; see the conversions for the byte orders).
    cv::Mat imageMat;
    cv::Mat grayMat;
    cv::Mat maskMat;
    cv::Mat selMat;
    cv::Mat rotMatA;
    cv::Mat rotMatB;
    cv::Mat rotMatC;
    cv::Mat filterMat;
    std::array<cv::Mat, 4> hazeMats;
    std::array<cv::Mat, 4> quadMats;
    cv::Mat selMergeMat;

    // Pictures. A null Picture means "none".
    Picture loadedImage;
    Picture currentImage;
    Picture maskImage;
    Picture autoMaskImage;  // the last automatic mask as a picture
    // The opened photo's own size in pixels, before it was scaled to the working resolution;
    // the saved notice tells it when the saved result is smaller.
    cv::Size openedPhotoSize;

    // The undo history, oldest first; absent until the first push.
    std::optional<std::vector<Picture>> aOfImgs;

    // Shared settings and flags.
    int cannyThreshold = 0;
    int brushRadius = 0;
    bool sessionStarted = false;
    bool maskPainted = false;
    bool paintEnabled = false;
    bool panMode = false;
    bool maskEditMode = false;

    // Views the shell creates and the painting code uses.
    QPointer<QWidget> loadingOverlay;
    QPointer<ImageView> magnifierView;
    QPointer<ImageView> magnifierGrid;

    // The remote server-switch answer; ["0", "0"] whenever the editor screen is set up.
    std::optional<QStringList> endpointFlags;

    // Stroke input.
    bool cloneDragMode = false;
    bool cloneDragging = false;
    bool tool04Prepared = false;
    int patchAngle = 0;  // degrees the clone patch was last turned by
    RectD fitRect;
    PointD strokePrev;
    PointD strokePrev2;
    PointD strokeCur;
    Picture beginImg;
    Picture endImg;
    PointD magnifierCenter;
    PointF dragLast;

    // The eraser's precision settings.
    EraserSettings eraser;
};

// The single instance.
EditorState& editorState();
// Tests start each case from a process-start state.
void resetEditorStateForTesting();

}  // namespace pm
