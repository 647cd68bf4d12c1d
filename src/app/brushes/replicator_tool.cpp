/*
 * Runs the replicator, a clone stamp, in two phases. In the first, the user paints a source area
 * on an empty mask over the photo; when the stroke ends, buildPatch feathers that mask into a
 * patch cut from the working image and floats it in the tmp3 view. In the second, the user moves,
 * turns, mirrors or centres the patch, and each change brings a short blink of the photo layers.
 * Apply composites the patch into the image, notes the edit together with a map of source
 * coordinates, and endPlacement returns the panel to source painting. EditorState's cloneDragMode
 * marks the second phase, and most handlers return at once outside it.
 */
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
#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/painting.h"
#include "app/platform/animation.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

// The blink fades both photo layers out in 100 ms and back in 800 ms.
constexpr int kBlinkOutMs = 100;
constexpr int kBlinkBackMs = 800;

// Guards the centre of the mask, so rotating and mirroring never work from a non-finite centre.
bool finite(cv::Point2f p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

ReplicatorTool::ReplicatorTool(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("replicatorTool");
    // Runs each time the panel opens. It first refreshes imageMat from the current picture, when
    // there is one, so the patch is cut from the latest edit.
    ui_.tool04->setSetup([this] {
        EditorState& s = editorState();
        if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
        setupTool04();
        ui_.brushSliderSmooth->setValue(float(s.brushRadius));
    });
    // Registers this object as the tool04 panel's tool, which supplies strokeEndWork and
    // applyButton.
    host_.setTool(ui_.tool04, this);
    connect(ui_.applytool04btn, &QPushButton::clicked, this, &ReplicatorTool::endApplyTool04);
    connect(ui_.undoDrawBtn, &QToolButton::clicked, this, &ReplicatorTool::undoDrawAction);
    connect(ui_.tool04Alpha, &FloatSlider::valueChangedF, this, &ReplicatorTool::changeCopyAlpha);
    connect(ui_.rotationSlider, &FloatSlider::valueChangedF, this, &ReplicatorTool::rotateSliding);
    connect(ui_.mirrorLeft, &QPushButton::clicked, this, &ReplicatorTool::flipImage);
    connect(ui_.mirrorUp, &QPushButton::clicked, this, &ReplicatorTool::flipImageUp);
    connect(ui_.centerBtn, &QPushButton::clicked, this, &ReplicatorTool::centerButton);
    // The tmpV resizes move the floating patch along with the photo, and the panel's hides drop
    // the patch; both are handled in eventFilter.
    ui_.tmpV->installEventFilter(this);
    ui_.tool04->installEventFilter(this);
}

// --- Opening and the source-painting phase ---------------------------------------------------

void ReplicatorTool::tool04enable() {
    ui_.centerBtn->hide();
    ui_.bottomViewStart->hide();
    openReplicator(true);
}

// Shows the hint only when showHint is set and the firstOpenReplicator preference is not yet set.
void ReplicatorTool::openReplicator(bool showHint) {
    EditorState& s = editorState();
    if (showHint && !Preferences::boolForKey("firstOpenReplicator")) {
        host_.ShowAlert(localizedString("rep3"));
        Preferences::setBool("firstOpen", true);
        Preferences::synchronize();
    }
    ui_.undoBtn->show();
    ui_.tool04Brush->setValue(float(s.brushRadius));
    // The opening sequence runs the panel's setup (installed above) and opens the tool menu.
    host_.openToolPanel(ui_.tool04);
}

void ReplicatorTool::setupTool04() {
    EditorState& s = editorState();
    // A photo load or a tool switch may come while a patch floats; it is dropped.
    if (s.cloneDragMode || !ui_.tmp3->isHidden()) endPlacement();
    s.maskPainted = false;
    s.paintEnabled = true;
    // Undo is disabled while aOfImgs is missing or holds fewer than two entries.
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(ui_.undoBtn, false);
    prepareSourcePainting();
}

// Same as setupTool04, but without the check for a floating patch, because endPlacement calls it
// after dropping that patch itself.
void ReplicatorTool::reSetupTool04() {
    EditorState& s = editorState();
    s.maskPainted = false;
    s.paintEnabled = true;
    prepareSourcePainting();
}

void ReplicatorTool::prepareSourcePainting() {
    showEmptyMaskOverPhoto(host_);
    setEnabledWithOpacity(ui_.editBtn, false);
    setEnabledWithOpacity(ui_.repairBtn, false);
    // Until a patch floats there is nothing to apply.
    setEnabledWithOpacity(ui_.applytool04btn, false);
    ui_.centerBtn->hide();
    setPlacementControls(false);
}

void ReplicatorTool::setPlacementControls(bool placing) {
    // Showing a shown widget again would lay the screen out at once, in the middle of the
    // stroke that called for this; only real changes are made.
    auto setShown = [](QWidget* w, bool shown) {
        // isHidden() equal to shown means the widget's state differs from the one wanted; only
        // then is it changed.
        if (w->isHidden() == shown) w->setHidden(!shown);
    };
    // The source-painting controls (brush, inner feather) are swapped for the rotation and mirror
    // controls while a patch is being placed.
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.tool04Brush, ui_.tool04Inner, ui_.brushIcon, ui_.radiusIcon})
        setShown(w, !placing);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.rotationSlider, ui_.rotationIcon, ui_.mirrorUp,
                                                      ui_.mirrorLeft, ui_.mirrorIcon})
        setShown(w, placing);
}

// --- Building the patch --------------------------------------------------------------------

std::function<void()> ReplicatorTool::strokeEndWork() { return postedToMainThread(this, &ReplicatorTool::buildPatch); }

QAbstractButton* ReplicatorTool::applyButton() const { return ui_.applytool04btn; }

// Builds the patch through the same posted call a stroke's end uses.
void ReplicatorTool::applyTool04() { strokeEndWork()(); }

void ReplicatorTool::buildPatch() {
    EditorState& s = editorState();
    // Needs a painted mask, its overlay picture and a photo, with the panel visible. A stroke that
    // ends after the panel has closed builds nothing.
    if (s.maskMat.empty() || s.maskImage.isNull() || s.imageMat.empty() || ui_.tool04->isHidden()) return;
    s.patchAngle = 0;
    const cv::Size size = s.maskMat.size();
    // The overlay picture is scaled to the mask's pixel size, so the grey mask taken from it
    // matches maskMat one pixel to one pixel.
    s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
    cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
    gray.convertTo(s.maskMat, CV_8U);
    // The patch building feathers the mask in place; the overlay picture keeps its own pixels.
    if (s.maskMat.data == gray.data) s.maskMat = gray.clone();

    // The mask is feathered with an odd Gaussian kernel derived from the inner slider before it
    // cuts the patch out of the image.
    s.rotMatA = applyGaussianTool04(s.maskMat, s.imageMat, oddKernelSize(ui_.tool04Inner->value()));
    swapRedBlue(s.rotMatA);
    // One buffer for all three until the first rotation or mirror.
    s.rotMatB = s.rotMatA;
    s.rotMatC = s.rotMatA;
    // Each patch pixel starts mapped to its own image position. The map then goes through the same
    // rotations and mirrors as the patch, so the recorded edit knows where each copied pixel came
    // from.
    sourceUnrotated_ = identityCoordinates(s.rotMatA.size());
    sourceShown_ = sourceUnrotated_;
    ui_.tmp3->setPicture(MatToUIImage(s.rotMatA));
    ui_.tmp3->setAlpha(ui_.tool04Alpha->value());
    ui_.tmp3->show();
    ui_.tmp3->raise();
    ui_.centerBtn->show();

    // Falls back to the loaded photo when there has been no edit yet.
    const Picture& photo = s.currentImage.isNull() ? s.loadedImage : s.currentImage;
    ui_.mainImgV->setPicture(photo);
    ui_.backimg->setPicture(photo);
    host_.removeLoad();

    setPlacementControls(true);
    s.paintEnabled = true;
    // Marks the placing phase, which rotation, mirroring, centring, apply and the blink's end all
    // check.
    s.cloneDragMode = true;
    // The blink's end enables Apply, but only while a patch floats.
    setEnabledWithOpacity(ui_.applytool04btn, false);
    ui_.addBtn->setEnabled(false);
    blink(false);
    // The patch view takes tmpV's size, so at offset zero the patch lies exactly over the area it
    // was cut from.
    placePatch({0, 0});
    ui_.undoBtn->hide();
    ui_.setInitialBtn->hide();
    ui_.showToolSelector->hide();
    ui_.centerBtn->show();
    ui_.undoDrawBtn->show();
    if (!Preferences::boolForKey("firstOpenReplicator")) host_.ShowAlert(localizedString("rep1"));
}

void ReplicatorTool::showPatch() { ui_.tmp3->setPicture(MatToUIImage(editorState().rotMatC)); }

void ReplicatorTool::changeCopyAlpha() { ui_.tmp3->setAlpha(ui_.tool04Alpha->value()); }

// --- Placing -------------------------------------------------------------------------------

QPointF ReplicatorTool::patchOffset() const {
    const QPoint at = ui_.tmp3->pos();
    // A fractional offset is kept only while the view still stands where placePatch put it. For
    // example, placing at (10.6, 3.2) puts the view at (11, 3) and returns (10.6, 3.2); if the
    // view has been dragged to (40, 20), (40, 20) is returned.
    return at == placedAt_ ? offset_ : QPointF(at);
}

void ReplicatorTool::placePatch(QPointF offset) {
    offset_ = offset;
    placedAt_ = offset.toPoint();
    // toPoint rounds each coordinate to the nearest whole point.
    ui_.tmp3->setGeometry(QRect(placedAt_, ui_.tmpV->size()));
}

bool ReplicatorTool::eventFilter(QObject* watched, QEvent* event) {
    // Whatever closes the panel while a patch floats drops the patch, so no later touch drags
    // a patch nobody sees.
    if (watched == ui_.tool04 && event->type() == QEvent::Hide && !event->spontaneous() && ui_.tool04->isHidden() &&
        editorState().cloneDragMode) {
        endPlacement();
        return false;
    }
    // The zoom and the window size change the content's size; the patch keeps its place on
    // the photo, so its offset grows and shrinks with the photo's fitted size.
    if (watched == ui_.tmpV && event->type() == QEvent::Resize && !ui_.tmp3->isHidden()) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const cv::Mat& patch = editorState().rotMatC;
        const QPointF offset = patchOffset();
        if (resize->oldSize().isValid() && !patch.empty()) {
            const cv::Size2d image(patch.cols, patch.rows);
            const cv::Rect2d before =
                aspectFitRect(image, {double(resize->oldSize().width()), double(resize->oldSize().height())});
            const cv::Rect2d after = aspectFitRect(image, {double(resize->size().width()), double(resize->size().height())});
            if (before.width > 0 && before.height > 0) {
                // The offset scales with the fitted photo. For example, a fitted width growing
                // from 400 to 800 points turns an x offset of 50 into 100.
                placePatch({offset.x() * after.width / before.width, offset.y() * after.height / before.height});
                return false;
            }
        }
        // Without a usable old size or patch, the view is only re-placed at its current offset.
        placePatch(offset);
    }
    return false;
}

float ReplicatorTool::displayScale() const {
    // Converts between patch pixels and view points, taken from the patch view's fitted rectangle
    // and the patch size.
    const QRectF fit = ui_.tmp3->fitRect();
    const cv::Mat& patch = editorState().rotMatC;
    return patchDisplayScale({fit.width(), fit.height()}, patch.size());
}

// --- Geometry ------------------------------------------------------------------------------

void ReplicatorTool::rotateSliding() {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatB.empty()) return;
    const cv::Point2f c = getCenterOfDraw(s.maskMat);
    if (!finite(c)) return;
    const float angle = ui_.rotationSlider->value();
    // Always turns the unrotated, possibly mirrored patch in rotMatB, not the shown one, so slider
    // moves never pile rotations on top of each other.
    s.rotMatC = rotatePatch(s.rotMatB, c, angle, s.rotMatA.size());
    if (!sourceUnrotated_.empty()) sourceShown_ = rotatePatch(sourceUnrotated_, c, angle, s.rotMatA.size());
    showPatch();
    // The angle is truncated to whole degrees, for example 12.7 becomes 12, and mirrorPatch later
    // uses that value.
    s.patchAngle = int(angle);
}

void ReplicatorTool::flipImage() { mirror(MirrorAxis::LeftRight); }

void ReplicatorTool::flipImageUp() { mirror(MirrorAxis::UpDown); }

void ReplicatorTool::mirror(MirrorAxis axis) {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatB.empty() || !finite(getCenterOfDraw(s.maskMat))) return;
    // The mask, the unrotated patch and the source map all flip, so a later rotation starts from
    // the mirrored state.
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
        // The patch moves in image pixels and is converted to view points. For example, a shift of
        // 20 pixels at a scale of 0.5 moves the offset by 10 points.
        offset.rx() += m.shift.x * scale;
    } else {
        const float dy = m.shift.y * scale;
        logLine("Has to be moved to: %f", double(dy));
        offset.ry() += dy;
    }
    placePatch(offset);
    // Mirrors and Apply stay off until the blink ends; blink(true) turns the mirrors back on then.
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.mirrorLeft, ui_.mirrorUp, ui_.applytool04btn})
        setEnabledWithOpacity(w, false);
    ui_.addBtn->setEnabled(false);
    blink(true);
}

void ReplicatorTool::centerButton() {
    EditorState& s = editorState();
    if (!s.cloneDragMode || s.rotMatC.empty()) return;
    const auto origin = centredPatchOrigin(getCenterOfDraw(s.maskMat), s.rotMatC.size(), displayScale());
    // With no origin, the patch and the zoom are left as they are.
    if (!origin) return;
    placePatch({origin->x, origin->y});
    // The origin is computed for zoom 1, so the zoom returns to 1 along with it.
    ui_.scrollV->setZoomScaleAnimated(1.0);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.mirrorLeft, ui_.mirrorUp, ui_.applytool04btn})
        setEnabledWithOpacity(w, false);
    ui_.addBtn->setEnabled(false);
    blink(true);
}

// --- The blink -----------------------------------------------------------------------------

void ReplicatorTool::blink(bool reenableMirrors) {
    // A blink started while another runs returns to the opacities from before the first one,
    // not to a value caught halfway.
    if (!blinking_) {
        blinkBack_ = layerOpacity(ui_.backimg);
        blinkMain_ = layerOpacity(ui_.mainImgV);
    }
    blinking_ = true;
    // A request to re-enable the mirrors survives a later blink that does not ask for it.
    reenableMirrors_ = reenableMirrors_ || reenableMirrors;
    // Every new blink or stopBlink bumps the generation, and callbacks carrying an older
    // generation do nothing.
    const int generation = ++blinkGeneration_;
    QPointer<ReplicatorTool> self(this);
    auto finish = [self, generation] {
        if (!self || generation != self->blinkGeneration_) return;
        self->stopBlink();
    };
    // When animations are instant, fadeTo calls its callback at once, so the whole blink,
    // stopBlink included, finishes inside this call.
    fadeTo(0.0, 0.0, kBlinkOutMs, [self, generation, finish] {
        if (!self || generation != self->blinkGeneration_) return;
        self->fadeTo(self->blinkBack_, self->blinkMain_, kBlinkBackMs, finish);
    });
}

void ReplicatorTool::fadeTo(double back, double main, int ms, std::function<void()> done) {
    // Stops any running fade first, so two animations never set the opacities at the same time.
    if (blinkAnimation_) blinkAnimation_->stop();
    if (animationsInstant()) {
        setLayerOpacity(ui_.backimg, back);
        setLayerOpacity(ui_.mainImgV, main);
        done();
        return;
    }
    // Starts from the current opacities, so an interrupted fade continues from where it stood.
    const double fromBack = layerOpacity(ui_.backimg);
    const double fromMain = layerOpacity(ui_.mainImgV);
    auto* anim = new QVariantAnimation(this);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, fromBack, fromMain, back, main](const QVariant& v) {
        const double t = v.toDouble();
        setLayerOpacity(ui_.backimg, fromBack + (back - fromBack) * t);
        setLayerOpacity(ui_.mainImgV, fromMain + (main - fromMain) * t);
    });
    connect(anim, &QVariantAnimation::finished, this, std::move(done));
    blinkAnimation_ = anim;
    // The animation deletes itself when it stops.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ReplicatorTool::stopBlink() {
    if (!blinking_) return;
    // Makes the callbacks of the blink still running do nothing.
    ++blinkGeneration_;
    if (blinkAnimation_) blinkAnimation_->stop();
    blinking_ = false;
    setLayerOpacity(ui_.backimg, blinkBack_);
    setLayerOpacity(ui_.mainImgV, blinkMain_);
    // Reads and clears the mirror request in one step, so it never carries over to the next blink.
    const bool mirrors = std::exchange(reenableMirrors_, false);
    // A blink that outlives its patch (the patch was applied or dropped meanwhile) only gives
    // the photo its opacity back.
    if (!editorState().cloneDragMode) return;
    setEnabledWithOpacity(ui_.applytool04btn, true);
    if (mirrors) {
        setEnabledWithOpacity(ui_.mirrorUp, true);
        setEnabledWithOpacity(ui_.mirrorLeft, true);
    }
}

// --- Apply and cancel ------------------------------------------------------------------------

void ReplicatorTool::endApplyTool04() {
    EditorState& s = editorState();
    // Only a floating patch over a loaded image can be applied.
    if (!s.cloneDragMode || s.rotMatC.empty() || s.imageMat.empty()) return;
    ui_.undoDrawBtn->hide();
    const cv::Mat img = s.imageMat;
    // Undoes the red and blue swap that buildPatch made for display, before the patch is
    // composited into the image.
    swapRedBlue(s.rotMatC);
    const QRectF fit = ui_.tmp3->fitRect();
    s.fitRect = {fit.x(), fit.y(), fit.width(), fit.height()};
    // The copy lands where the patch is shown. The view stands at whole points; the fractional
    // offset it was placed from (kept so a resize or a mirror does not round twice) would put
    // the copy up to a pixel away from what the user saw.
    const QPointF at(ui_.tmp3->pos());
    const cv::Point off = patchOffsetInPixels({at.x(), at.y()}, {fit.width(), fit.height()}, img.size());
    const float opacity = ui_.tool04Alpha->value();
    logLine("offx %d offy %d view %fx%f img %dx%d", off.x, off.y, fit.width(), fit.height(), img.cols, img.rows);
    const cv::Mat out = compositePatch(img, s.rotMatC, opacity, off);
    // The edit is noted only when the source map still matches the patch; its alpha channel
    // (channel 3) says how much of each pixel was copied.
    if (sourceShown_.size() == s.rotMatC.size()) {
        cv::Mat alpha;
        cv::extractChannel(s.rotMatC, alpha, 3);
        editHistory().note({img.size(), clonePatchEdit(alpha, sourceShown_, opacity, off)});
    }
    s.currentImage = UIImageFromCVMat(out);
    ui_.mainImgV->setPicture(s.currentImage);
    ui_.backimg->setPicture(s.currentImage);
    // The composited image becomes both the shown picture and the working matrix before it is
    // added to the image list.
    s.imageMat = out;
    host_.arrayAddCurImage();

    ui_.centerBtn->hide();
    endPlacement();
    ui_.setInitialBtn->show();
    // Both mask matrices are released, so the next patch starts from an empty mask.
    s.maskMat.release();
    s.selMat.release();
    if (!Preferences::boolForKey("firstOpenReplicator")) {
        host_.ShowAlert(localizedString("rep2"));
        Preferences::setBool("firstOpenReplicator", true);
        Preferences::synchronize();
    }
}

void ReplicatorTool::undoDrawAction() {
    // Does nothing only when no patch is placed and the patch view is already hidden.
    if (!editorState().cloneDragMode && ui_.tmp3->isHidden()) return;
    endPlacement();
    ui_.setInitialBtn->show();
}

void ReplicatorTool::endPlacement() {
    EditorState& s = editorState();
    stopBlink();
    ui_.undoDrawBtn->hide();
    ui_.tmp3->hide();
    host_.removeLoad();
    s.cloneDragMode = false;
    // Shows a fresh empty mask for the next source area.
    reSetupTool04();
    s.tool04Prepared = false;
    ui_.undoBtn->show();
    ui_.showToolSelector->show();
    ui_.addBtn->setEnabled(true);
    // The next patch starts unturned; the slider says so.
    ui_.rotationSlider->setValue(0);
}

}  // namespace pm
