// The undo history: up to eleven whole-image results, oldest first, and the newest result kept
// on disk as the last-worked photo.
#include <QFile>
#include <utility>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "app/fullres/edit_history.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

constexpr size_t kHistoryCapacity = 11;

// An entry is never the live picture but a copy that went through one JPEG round trip, so the
// history holds independent rasters however a tool later reuses its buffers.
Picture redecodedCopy(const Picture& source) {
    const Bytes bytes = encodeJpeg(source, 1.0);
    auto decoded = decodePicture(bytes);
    if (!decoded) return source.raster.empty() ? Picture{} : Picture{source.width, source.height, source.scale,
                                                                     source.orientation, source.raster.clone()};
    Picture copy = Picture::fromRaster(decoded->raster);
    copy.scale = source.scale;
    copy.width = decoded->width;
    copy.height = decoded->height;
    copy.orientation = decoded->orientation;
    return copy;
}

}  // namespace

void ViewController::arrayAddCurImage() {
    EditorState& s = state();
    const bool fromOriginal = std::exchange(originalShown_, false);
    // A new result starts a new branch: what was undone can no longer be redone.
    redoImgs_.clear();
    setEnabledWithOpacity(redoBtn, false);
    const Picture x = redecodedCopy(s.currentImage.isNull() ? s.loadedImage : s.currentImage);
    if (!s.aOfImgs) {
        s.aOfImgs.emplace();
        logLine("DEBUG aofimg was nil");
    }
    auto& list = *s.aOfImgs;
    // Every result keeps what made it for the full-resolution export; a tool that noted no step
    // is kept by its difference, so the export never silently leaves a change out.
    EditHistory& record = editHistory();
    const bool wasEmpty = list.empty();
    if (!wasEmpty && !record.hasNoted()) {
        const Picture before = fromOriginal                          ? redecodedCopy(s.loadedImage)
                               : record.newestEntryIsWorkingImage() ? list.back()
                                                                     : record.workingImage();
        if (auto step = differenceStep(before, x)) record.note(std::move(*step));
    }
    const bool full = list.size() >= kHistoryCapacity;
    if (list.size() < kHistoryCapacity) {
        if (!list.empty()) {
            list.push_back(x);
        } else {
            list.push_back(redecodedCopy(s.loadedImage));
            logLine("DEBUG aofimg was < 1");
        }
    } else {
        list.erase(list.begin());
        list.push_back(x);
    }
    record.pushed(fromOriginal, wasEmpty, full);
    record.keepWorkingImage(record.newestEntryIsWorkingImage() ? Picture{} : x);
    record.bound(list, s.loadedImage, &redecodedCopy);
    if (list.size() >= 2) setEnabledWithOpacity(undoBtn, true);
    logLine("DEBUG aofimg %lu", static_cast<unsigned long>(list.size()));
    writeLastSaved();
}

void ViewController::writeLastSaved() {
    const Picture& current = state().currentImage;
    if (current.isNull()) return;
    // A failed write is not the user's concern: the history in memory is unaffected. The log
    // says only what happened.
    std::string error;
    if (writeFileAtomically(QFile::encodeName(documentsPath(QStringLiteral("lastSaved.jpg"))).toStdString(),
                            encodeJpeg(current, 1.0), &error)) {
        logLine("lastphoto saved");
    } else {
        logLine("lastphoto not saved: %s", error.c_str());
    }
}

void ViewController::undoPress() {
    undoMask();
    refreshAfterHistoryStep();
}

void ViewController::redoPress() {
    redoMask();
    refreshAfterHistoryStep();
}

// An open adjustment panel is prepared again on the picture the step made current; its old
// preview can no longer be applied. The last-worked photo follows the step.
void ViewController::refreshAfterHistoryStep() {
    if (!tool06->isHidden()) {
        setupTool06();
    } else if (!tool07->isHidden()) {
        setupTool07();
    } else if (!tool08->isHidden()) {
        setupTool08();
    } else if (!tool03->isHidden()) {
        setupTool03();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{cancelHazeBtn, applyTool06Btn, cancelSharpenBtn,
                                                      applySharpenBtn, applytool08btn, canceltool08btn})
        setEnabledWithOpacity(w, false);
    writeLastSaved();
}

void ViewController::stepBack(bool withLog, bool showInMain) {
    EditorState& s = state();
    auto& list = *s.aOfImgs;
    if (originalShown_) {
        // "Original" put the loaded photo on screen without touching the history; undoing it
        // brings the newest result back instead of dropping that result unseen.
        originalShown_ = false;
        s.currentImage = list.back();
        if (showInMain) mainImgV->setPicture(s.currentImage);
        backimg->setPicture(s.currentImage);
        s.imageMat = imageMatFromPicture(s.currentImage);
        setInitialBtn->show();
        return;
    }
    s.currentImage = list[list.size() - 2];
    if (withLog) logLine("aOfImg size %lu", static_cast<unsigned long>(list.size()));
    if (showInMain) mainImgV->setPicture(s.currentImage);
    backimg->setPicture(s.currentImage);
    s.imageMat = imageMatFromPicture(s.currentImage);
    redoImgs_.push_back(std::move(list.back()));
    list.pop_back();
    editHistory().popped();
    setInitialBtn->show();
    if (list.size() <= 1) setEnabledWithOpacity(undoBtn, false);
    setEnabledWithOpacity(redoBtn, true);
}

// The picture undone last becomes current again and goes back on the history, as it was.
void ViewController::stepForward(bool showInMain) {
    EditorState& s = state();
    originalShown_ = false;
    s.currentImage = std::move(redoImgs_.back());
    redoImgs_.pop_back();
    logLine("redo, aOfImg size %lu", static_cast<unsigned long>(s.aOfImgs->size() + 1));
    if (showInMain) mainImgV->setPicture(s.currentImage);
    backimg->setPicture(s.currentImage);
    s.imageMat = imageMatFromPicture(s.currentImage);
    s.aOfImgs->push_back(s.currentImage);
    editHistory().redone();
    setInitialBtn->show();
    setEnabledWithOpacity(undoBtn, true);
    setEnabledWithOpacity(redoBtn, !redoImgs_.empty());
}

// Whether a step through the history may be taken with the panels as they are. With no step
// panel open it steps on the main screen; with one open, while painting is enabled or for the
// remote tools; the smooth, replicator and eraser panels with painting disabled keep the list.
ViewController::HistoryStep ViewController::historyStepHere() const {
    bool stepPanelOpen = false;
    for (ToolPanel* p : {tool01, tool03, tool04, tool05, tool09, tool10}) stepPanelOpen |= !p->isHidden();
    if (!stepPanelOpen) return HistoryStep::MainScreen;
    if (state().paintEnabled || !tool01->isHidden() || !tool10->isHidden() || !tool09->isHidden())
        return HistoryStep::Panel;
    return HistoryStep::None;
}

void ViewController::redoMask() {
    EditorState& s = state();
    if (!s.aOfImgs || redoImgs_.empty()) return;
    const HistoryStep where = historyStepHere();
    if (where == HistoryStep::None) return;
    if (where == HistoryStep::MainScreen) {
        // While painting is enabled the overlay stays in the front view.
        stepForward(!s.paintEnabled);
        if (!s.maskImage.isNull()) setEnabledWithOpacity(repairBtn, true);
    } else {
        if (s.paintEnabled && !tool04->isHidden()) s.tool04Prepared = false;
        stepForward(true);
    }
    undoPanelRestore();
}

void ViewController::undoMask() {
    EditorState& s = state();
    if (!s.aOfImgs) return;
    const HistoryStep where = historyStepHere();
    if (where == HistoryStep::None || s.aOfImgs->size() < 2) {
        setEnabledWithOpacity(undoBtn, false);
    } else if (where == HistoryStep::MainScreen) {
        // While painting is enabled the overlay stays in the front view and only the photo
        // behind it changes.
        stepBack(false, !s.paintEnabled);
        if (!s.maskImage.isNull()) setEnabledWithOpacity(repairBtn, true);
    } else {
        if (s.paintEnabled && !tool04->isHidden()) s.tool04Prepared = false;
        stepBack(true, true);
    }
    undoPanelRestore();
}

void ViewController::undoPanelRestore() {
    if (!tool05->isHidden()) {
        resetupTool05();
    } else if (!tool04->isHidden()) {
        for (QWidget* w : std::initializer_list<QWidget*>{tool04Brush, tool04Inner, brushIcon, radiusIcon}) w->show();
        for (QWidget* w : std::initializer_list<QWidget*>{mirrorUp, mirrorLeft, mirrorIcon, rotationSlider, rotationIcon})
            w->hide();
    }
}

}  // namespace pm
