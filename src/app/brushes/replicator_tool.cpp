#include "app/brushes/replicator_tool.h"

#include <QPointer>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <cmath>
#include <opencv2/core.hpp>
#include <utility>

#include "engine/brushes/clone_patch.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/fullres/recording.h"
#include "engine/painting/brush_preview.h"
#include "engine/painting/stroke.h"
#include "app/fullres/edit_history.h"
#include "app/platform/animation.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/painting/painting.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

constexpr int kBlinkOutMs = 100;
constexpr int kBlinkBackMs = 800;

bool finite(cv::Point2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

ReplicatorTool::ReplicatorTool(ViewController& vc) : QObject(&vc), vc_(vc) {
    setObjectName("replicatorTool");
    vc_.tool04->setSetup([this] {
        EditorState& s = editorState();
        if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
        setupTool04();
        vc_.brushSliderSmooth->setValue(float(s.brushRadius));
    });
    vc_.hooks.setupTool04 = [this] { setupTool04(); };
    vc_.hooks.reSetupTool04 = [this] { reSetupTool04(); };
    // The hook runs on a worker thread; the guard is made here, on the main thread, and only
    // copied there.
    QPointer<ReplicatorTool> self(this);
    vc_.hooks.applyTool04 = [self] {
        mainAsync([self] {
            if (self) self->buildPatch();
        });
    };
    connect(vc_.applytool04btn, &QPushButton::clicked, this, &ReplicatorTool::endApplyTool04);
    connect(vc_.undoDrawBtn, &QToolButton::clicked, this, &ReplicatorTool::undoDrawAction);
    connect(vc_.tool04Alpha, &FloatSlider::valueChangedF, this, &ReplicatorTool::changeCopyAlpha);
    connect(vc_.rotationSlider, &FloatSlider::valueChangedF, this, &ReplicatorTool::rotateSliding);
    connect(vc_.mirrorLeft, &QPushButton::clicked, this, &ReplicatorTool::flipImage);
    connect(vc_.mirrorUp, &QPushButton::clicked, this, &ReplicatorTool::flipImageUp);
    connect(vc_.centerBtn, &QPushButton::clicked, this, &ReplicatorTool::centerButton);
    vc_.tmpV->installEventFilter(this);
    vc_.tool04->installEventFilter(this);
}

// --- Opening and the source-painting phase ---------------------------------------------------

void ReplicatorTool::tool04enable() {
    vc_.centerBtn->hide();
    vc_.bottomViewStart->hide();
    openReplicator(true);
}

void ReplicatorTool::openReplicator(bool showHint) {
    EditorState& s = editorState();
    if (showHint && !Preferences::boolForKey("firstOpenReplicator")) {
        vc_.ShowAlert(localizedString("rep3"));
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    vc_.undoBtn->show();
    vc_.tool04Brush->setValue(float(s.brushRadius));
    // The opening sequence runs the panel's setup (installed above) and opens the tool menu.
    vc_.openToolPanel(vc_.tool04);
}

void ReplicatorTool::setupTool04() {
    EditorState& s = editorState();
    // A photo load or a tool switch may come while a patch floats; it is dropped.
    if (s.cloneDragMode || !vc_.tmp3->isHidden()) endPlacement();
    s.maskPainted = false;
    s.paintEnabled = true;
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(vc_.undoBtn, false);
    prepareSourcePainting();
}

void ReplicatorTool::reSetupTool04() {
    EditorState& s = editorState();
    s.maskPainted = false;
    s.paintEnabled = true;
    prepareSourcePainting();
}

void ReplicatorTool::prepareSourcePainting() {
    showEmptyMaskOverPhoto(vc_);
    setEnabledWithOpacity(vc_.editBtn, false);
    setEnabledWithOpacity(vc_.repairBtn, false);
    // Until a patch floats there is nothing to apply.
    setEnabledWithOpacity(vc_.applytool04btn, false);
    vc_.centerBtn->hide();
    setPlacementControls(false);
}

void ReplicatorTool::setPlacementControls(bool placing) {
    // Showing a shown widget again would lay the screen out at once, in the middle of the
    // stroke that called for this; only real changes are made.
    auto setShown = [](QWidget* w, bool shown) {
        if (w->isHidden() == shown) w->setHidden(!shown);
    };
    for (QWidget* w : std::initializer_list<QWidget*>{vc_.tool04Brush, vc_.tool04Inner, vc_.brushIcon, vc_.radiusIcon})
        setShown(w, !placing);
    for (QWidget* w : std::initializer_list<QWidget*>{vc_.rotationSlider, vc_.rotationIcon, vc_.mirrorUp,
                                                      vc_.mirrorLeft, vc_.mirrorIcon})
        setShown(w, placing);
}

// --- Building the patch --------------------------------------------------------------------

void ReplicatorTool::applyTool04() { vc_.hooks.applyTool04(); }

void ReplicatorTool::buildPatch() {
    EditorState& s = editorState();
    if (s.maskMat.empty() || s.maskImage.isNull() || s.imageMat.empty() || vc_.tool04->isHidden()) return;
    s.patchAngle = 0;
    const cv::Size size = s.maskMat.size();
    s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
    cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
    gray.convertTo(s.maskMat, CV_8U);
    // The patch building feathers the mask in place; the overlay picture keeps its own pixels.
    if (s.maskMat.data == gray.data) s.maskMat = gray.clone();

    s.rotMatA = applyGaussianTool04(s.maskMat, s.imageMat, oddKernelSize(vc_.tool04Inner->value()));
    swapRedBlue(s.rotMatA);
    // One buffer for all three until the first rotation or mirror.
    s.rotMatB = s.rotMatA;
    s.rotMatC = s.rotMatA;
    sourceUnrotated_ = identityCoordinates(s.rotMatA.size());
    sourceShown_ = sourceUnrotated_;
    vc_.tmp3->setPicture(MatToUIImage(s.rotMatA));
    vc_.tmp3->setAlpha(vc_.tool04Alpha->value());
    vc_.tmp3->show();
    vc_.tmp3->raise();
    vc_.centerBtn->show();

    const Picture& photo = s.currentImage.isNull() ? s.loadedImage : s.currentImage;
    vc_.mainImgV->setPicture(photo);
    vc_.backimg->setPicture(photo);
    vc_.removeLoad();

    setPlacementControls(true);
    s.paintEnabled = true;
    s.cloneDragMode = true;
    // The blink's end enables Apply, but only while a patch floats.
    setEnabledWithOpacity(vc_.applytool04btn, false);
    vc_.addBtn->setEnabled(false);
    blink(false);
    placePatch({0, 0});
    vc_.undoBtn->hide();
    vc_.setInitialBtn->hide();
    vc_.showToolSelector->hide();
    vc_.centerBtn->show();
    vc_.undoDrawBtn->show();
    if (!Preferences::boolForKey("firstOpenReplicator")) vc_.ShowAlert(localizedString("rep1"));
}

void ReplicatorTool::showPatch() { vc_.tmp3->setPicture(MatToUIImage(editorState().rotMatC)); }

void ReplicatorTool::changeCopyAlpha() { vc_.tmp3->setAlpha(vc_.tool04Alpha->value()); }

// --- Placing -------------------------------------------------------------------------------

QPointF ReplicatorTool::patchOffset() const {
    const QPoint at = vc_.tmp3->pos();
    return at == placedAt_ ? offset_ : QPointF(at);
}

void ReplicatorTool::placePatch(QPointF offset) {
    offset_ = offset;
    placedAt_ = offset.toPoint();
    vc_.tmp3->setGeometry(QRect(placedAt_, vc_.tmpV->size()));
}

bool ReplicatorTool::eventFilter(QObject* watched, QEvent* event) {
    // Whatever closes the panel while a patch floats drops the patch, so no later touch drags
    // a patch nobody sees.
    if (watched == vc_.tool04 && event->type() == QEvent::Hide && !event->spontaneous() && vc_.tool04->isHidden() &&
        editorState().cloneDragMode) {
        endPlacement();
        return false;
    }
    // The zoom and the window size change the content's size; the patch keeps its place on
    // the photo, so its offset grows and shrinks with the photo's fitted size.
    if (watched == vc_.tmpV && event->type() == QEvent::Resize && !vc_.tmp3->isHidden()) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const cv::Mat& patch = editorState().rotMatC;
        const QPointF offset = patchOffset();
        if (resize->oldSize().isValid() && !patch.empty()) {
            const cv::Size2d image(patch.cols, patch.rows);
            const cv::Rect2d before =
                aspectFitRect(image, {double(resize->oldSize().width()), double(resize->oldSize().height())});
            const cv::Rect2d after = aspectFitRect(image, {double(resize->size().width()), double(resize->size().height())});
            if (before.width > 0 && before.height > 0) {
                placePatch({offset.x() * after.width / before.width, offset.y() * after.height / before.height});
                return false;
            }
        }
        placePatch(offset);
    }
    return false;
}

float ReplicatorTool::displayScale() const {
    const QRectF fit = vc_.tmp3->fitRect();
    const cv::Mat& patch = editorState().rotMatC;
    return patchDisplayScale({fit.width(), fit.height()}, patch.size());
}

// --- Geometry ------------------------------------------------------------------------------

void ReplicatorTool::rotateSliding() {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatB.empty()) return;
    const cv::Point2f c = getCenterOfDraw(s.maskMat);
    if (!finite(c)) return;
    const float angle = vc_.rotationSlider->value();
    s.rotMatC = rotatePatch(s.rotMatB, c, angle, s.rotMatA.size());
    if (!sourceUnrotated_.empty()) sourceShown_ = rotatePatch(sourceUnrotated_, c, angle, s.rotMatA.size());
    showPatch();
    s.patchAngle = int(angle);
}

void ReplicatorTool::flipImage() { mirror(MirrorAxis::LeftRight); }

void ReplicatorTool::flipImageUp() { mirror(MirrorAxis::UpDown); }

void ReplicatorTool::mirror(MirrorAxis axis) {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatB.empty() || !finite(getCenterOfDraw(s.maskMat))) return;
    MirroredPatch m = mirrorPatch(s.maskMat, s.rotMatB, s.rotMatA.size(), s.patchAngle, axis);
    if (!sourceUnrotated_.empty()) {
        MirroredPatch source = mirrorPatch(s.maskMat, sourceUnrotated_, s.rotMatA.size(), s.patchAngle, axis);
        sourceUnrotated_ = source.unrotated;
        sourceShown_ = source.shown;
    }
    s.maskMat = m.mask;
    s.rotMatC = m.shown;
    s.rotMatB = m.unrotated;
    showPatch();
    const float scale = displayScale();
    QPointF offset = patchOffset();
    if (axis == MirrorAxis::LeftRight) {
        offset.rx() += m.shift.x * scale;
    } else {
        const float dy = m.shift.y * scale;
        logLine("Has to be moved to: %f", double(dy));
        offset.ry() += dy;
    }
    placePatch(offset);
    for (QWidget* w : std::initializer_list<QWidget*>{vc_.mirrorLeft, vc_.mirrorUp, vc_.applytool04btn})
        setEnabledWithOpacity(w, false);
    vc_.addBtn->setEnabled(false);
    blink(true);
}

void ReplicatorTool::centerButton() {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatC.empty()) return;
    const auto origin = centredPatchOrigin(getCenterOfDraw(s.maskMat), s.rotMatC.size(), displayScale());
    if (!origin) return;
    placePatch({origin->x, origin->y});
    vc_.scrollV->setZoomScaleAnimated(1.0);
    for (QWidget* w : std::initializer_list<QWidget*>{vc_.mirrorLeft, vc_.mirrorUp, vc_.applytool04btn})
        setEnabledWithOpacity(w, false);
    vc_.addBtn->setEnabled(false);
    blink(true);
}

// --- The blink -----------------------------------------------------------------------------

void ReplicatorTool::blink(bool reenableMirrors) {
    // A blink started while another runs returns to the opacities from before the first one,
    // not to a value caught halfway.
    if (!blinking_) {
        blinkBack_ = layerOpacity(vc_.backimg);
        blinkMain_ = layerOpacity(vc_.mainImgV);
    }
    blinking_ = true;
    reenableMirrors_ = reenableMirrors_ || reenableMirrors;
    const int generation = ++blinkGeneration_;
    QPointer<ReplicatorTool> self(this);
    auto finish = [self, generation] {
        if (!self || generation != self->blinkGeneration_) return;
        self->stopBlink();
    };
    fadeTo(0.0, 0.0, kBlinkOutMs, [self, generation, finish] {
        if (!self || generation != self->blinkGeneration_) return;
        self->fadeTo(self->blinkBack_, self->blinkMain_, kBlinkBackMs, finish);
    });
}

void ReplicatorTool::fadeTo(double back, double main, int ms, std::function<void()> done) {
    if (blinkAnimation_) blinkAnimation_->stop();
    if (animationsInstant()) {
        setLayerOpacity(vc_.backimg, back);
        setLayerOpacity(vc_.mainImgV, main);
        done();
        return;
    }
    const double fromBack = layerOpacity(vc_.backimg);
    const double fromMain = layerOpacity(vc_.mainImgV);
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, fromBack, fromMain, back, main](const QVariant& v) {
        const double t = v.toDouble();
        setLayerOpacity(vc_.backimg, fromBack + (back - fromBack) * t);
        setLayerOpacity(vc_.mainImgV, fromMain + (main - fromMain) * t);
    });
    connect(anim, &QVariantAnimation::finished, this, std::move(done));
    blinkAnimation_ = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReplicatorTool::stopBlink() {
    if (!blinking_) return;
    ++blinkGeneration_;
    if (blinkAnimation_) blinkAnimation_->stop();
    blinking_ = false;
    setLayerOpacity(vc_.backimg, blinkBack_);
    setLayerOpacity(vc_.mainImgV, blinkMain_);
    const bool mirrors = std::exchange(reenableMirrors_, false);
    // A blink that outlives its patch (the patch was applied or dropped meanwhile) only gives
    // the photo its opacity back.
    if (!editorState().cloneDragMode) return;
    setEnabledWithOpacity(vc_.applytool04btn, true);
    if (mirrors) {
        setEnabledWithOpacity(vc_.mirrorUp, true);
        setEnabledWithOpacity(vc_.mirrorLeft, true);
    }
}

// --- Apply and cancel ------------------------------------------------------------------------

void ReplicatorTool::endApplyTool04() {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatC.empty() || s.imageMat.empty()) return;
    vc_.undoDrawBtn->hide();
    const cv::Mat img = s.imageMat;
    swapRedBlue(s.rotMatC);
    const QRectF fit = vc_.tmp3->fitRect();
    s.fitRect = {fit.x(), fit.y(), fit.width(), fit.height()};
    // The copy lands where the patch is shown. The view stands at whole points; the fractional
    // offset it was placed from (kept so a resize or a mirror does not round twice) would put
    // the copy up to a pixel away from what the user saw.
    const QPointF at(vc_.tmp3->pos());
    const cv::Point off = patchOffsetInPixels({at.x(), at.y()}, {fit.width(), fit.height()}, img.size());
    const float opacity = vc_.tool04Alpha->value();
    logLine("offx %d offy %d view %fx%f img %dx%d", off.x, off.y, fit.width(), fit.height(), img.cols, img.rows);
    const cv::Mat out = compositePatch(img, s.rotMatC, opacity, off);
    if (sourceShown_.size() == s.rotMatC.size()) {
        cv::Mat alpha;
        cv::extractChannel(s.rotMatC, alpha, 3);
        editHistory().note({img.size(), clonePatchEdit(alpha, sourceShown_, opacity, off)});
    }
    s.currentImage = UIImageFromCVMat(out);
    vc_.mainImgV->setPicture(s.currentImage);
    vc_.backimg->setPicture(s.currentImage);
    s.imageMat = out;
    vc_.arrayAddCurImage();

    vc_.centerBtn->hide();
    endPlacement();
    vc_.setInitialBtn->show();
    s.maskMat.release();
    s.selMat.release();
    if (!Preferences::boolForKey("firstOpenReplicator")) {
        vc_.ShowAlert(localizedString("rep2"));
        Preferences::setBool("firstOpenReplicator", true);
        Preferences::synchronize();
    }
}

void ReplicatorTool::undoDrawAction() {
    if (!editorState().cloneDragMode && vc_.tmp3->isHidden()) return;
    endPlacement();
    vc_.setInitialBtn->show();
}

void ReplicatorTool::endPlacement() {
    EditorState& s = editorState();
    stopBlink();
    vc_.undoDrawBtn->hide();
    vc_.tmp3->hide();
    vc_.removeLoad();
    s.cloneDragMode = false;
    reSetupTool04();
    s.tool04Prepared = false;
    vc_.undoBtn->show();
    vc_.showToolSelector->show();
    vc_.addBtn->setEnabled(true);
    // The next patch starts unturned; the slider says so.
    vc_.rotationSlider->setValue(0);
}

}  // namespace pm
