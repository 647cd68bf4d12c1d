#include "app/inpaint/eraser_tool.h"

#include <atomic>
#include <exception>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/time_left.h"
#include "engine/fullres/recording.h"
#include "engine/inpaint/eraser.h"
#include "engine/painting/stroke.h"
#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/inpaint/loading_overlay.h"
#include "app/painting/painting.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/input_suspension.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

constexpr int kEraserBrushRadius = 15;
constexpr int kActionDelayMs = 500;

// Thrown by the progress callback on the filling thread once the editor is going away; the
// engine releases everything it holds while the exception passes through it.
struct RepairCancelled {};

}  // namespace

// One repair, shared between the main thread and the worker. The worker touches only the job,
// the settings copy, `third` and `filled`; everything else is read on the main thread.
struct EraserTool::Run {
    QPointer<EraserTool> tool;
    std::atomic<bool> cancelled{false};
    bool started = false;
    EraserSettings settings;
    EraserJob job;
    cv::Mat third;
    cv::Mat filled;  // written by the worker; read by the paste-back once the group is done
    std::vector<PatchBlend> blends;  // the fill's patches, for the edit record; as filled
    bool failed = false;
    std::string error;  // why the fill failed, when it was not cancelled
    TimeLeft timeLeft;  // read and updated on the main thread only
};

EraserTool::EraserTool(ToolHost& host) : host_(host), ui_(host.outlets()) {
    ui_.tool05->setSetup([this] {
        EditorState& s = editorState();
        if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
        ui_.brushSliderSmooth->setValue(float(s.brushRadius));
        setupTool05();
    });
    host_.setTool(ui_.tool05, this);
    connect(ui_.repairBtnTool05, &QPushButton::clicked, this, &EraserTool::applyTool05);
    connect(ui_.precisionSelector, &SegmentedControl::valueChanged, this, &EraserTool::setPrecision);
}

QAbstractButton* EraserTool::applyButton() const { return ui_.repairBtnTool05; }

EraserTool::~EraserTool() {
    if (!run_) return;
    run_->cancelled = true;
    // The worker notices at its next fill step; waiting here keeps it from outliving the
    // matrices and the application.
    queue_.reset();
    removeLoadingTool05();
    InputSuspension::instance().end();
}

void EraserTool::tool05open() {
    EditorState& s = editorState();
    ui_.bottomViewStart->hide();
    if (!Preferences::boolForKey("firstOpenEraser") && Preferences::boolForKey("firstOpen")) {
        host_.ShowAlert(localizedString("eraser1"));
        Preferences::setBool("firstOpenEraser", true);
    }
    s.brushRadius = kEraserBrushRadius;
    ui_.tool05Brush->setValue(float(kEraserBrushRadius));
    ui_.undoBtn->show();
    // The opening sequence runs the panel's setup (installed in the constructor) and then
    // opens the tool menu.
    host_.openToolPanel(ui_.tool05);
}

void EraserTool::setupTool05() {
    EditorState& s = editorState();
    s.maskPainted = false;
    s.paintEnabled = true;
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(ui_.undoBtn, false);
    resetupTool05();
}

void EraserTool::resetupTool05() {
    showEmptyMaskOverPhoto(host_);
    for (QWidget* w : std::initializer_list<QWidget*>{ui_.editBtn, ui_.repairBtn, ui_.editBtn, ui_.repairBtnTool05})
        setEnabledWithOpacity(w, false);
}

void EraserTool::setPrecision() { gatherPrecision(); }

void EraserTool::gatherPrecision() {
    EditorState& s = editorState();
    s.eraser = pm::gatherPrecision(s.eraser, ui_.precisionSelector->selectedSegmentIndex());
}

void EraserTool::applyTool05() {
    // The overlay and the suspended input already keep a second press away; the guard also
    // covers presses that reach us some other way (a queued click, a direct call).
    if (run_) return;
    run_ = std::make_shared<Run>();
    run_->tool = this;
    mainSync([this] { showLoadingTool05(host_); });
    QPointer<EraserTool> self(this);
    // A repair cancelled during the delay must not start after all.
    after(kActionDelayMs, [self, run = run_] {
        if (self && self->run_ == run) self->applyTool05Action();
    });
}

void EraserTool::applyTool05Action() {
    if (run_ && run_->started) return;
    if (!run_) {
        run_ = std::make_shared<Run>();
        run_->tool = this;
    }
    run_->started = true;
    EditorState& s = editorState();

    gatherPrecision();
    logLine("Inpainting with radius %d and speed %d", s.eraser.patchRadius, s.eraser.speedMode ? 1 : 0);
    if (s.imageMat.empty()) {
        endWithoutChange();
        return;
    }

    // The overlay picture is redrawn at the working matrix's size, so the crop below always
    // sees a mask that matches the picture.
    const cv::Size size = s.imageMat.size();
    if (s.maskImage.isNull()) {
        s.maskMat = cv::Mat::zeros(size, CV_8UC1);
    } else {
        s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
        cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
        gray.convertTo(s.maskMat, CV_8U);
        if (s.maskMat.data == gray.data) s.maskMat = gray.clone();
        s.maskMat = withoutResidue(s.maskMat);
    }
    logLine("#");

    std::optional<EraserJob> job = eraserCrop(s.imageMat, s.maskMat, s.eraser);
    if (!job) {
        if (cv::countNonZero(s.maskMat) == 0) {
            logLine("nothing painted to repair");
            endWithoutChange();
        } else {
            // Paint on a photo narrower than one patch: no crop can hold the patch, and a
            // silent end would leave the user guessing.
            logLine("crop too small for a patch");
            endWithoutChange(localizedString("toothin"));
        }
        return;
    }

    const std::shared_ptr<Run> run = run_;
    run->settings = s.eraser;
    run->job = std::move(*job);
    run->third = cv::Mat::zeros(run->job.mask.size(), run->job.mask.type());

    run->timeLeft.restart();
    queue_ = DispatchQueue::serial("DISPATCH_QUEUE_SERIAL");
    auto group = DispatchGroup::create();
    group->async(*queue_, [run] {
        ProgressGate gate;
        const FillProgress progress = [run, &gate](long known, long total) {
            if (run->cancelled.load()) throw RepairCancelled{};
            const std::optional<int> percent = gate.feed(known, total);
            if (!percent) return;
            mainAsync([run, value = *percent] {
                if (run->cancelled.load() || !run->tool) return;
                run->timeLeft.update(value / 100.0);
                if (QLabel* label = progressLabel()) label->setText(QString::fromStdString(run->timeLeft.text()));
            });
        };
        try {
            run->filled =
                inpaintNew(run->job.image, run->job.mask, run->third, run->settings, progress, &run->blends);
        } catch (const RepairCancelled&) {
            run->failed = true;
        } catch (const std::exception& e) {
            // An escaping exception would end the program; the picture stays as it was instead.
            logLine("repair failed: %s", e.what());
            run->failed = true;
            run->error = e.what();
        }
    });
    // The group's completion arrives on the main thread.
    group->notify([run] {
        if (run->cancelled.load() || !run->tool) return;
        run->tool->pasteBack(run);
    });
}

bool EraserTool::cancelRepair() {
    if (!run_) return false;
    run_->cancelled = true;
    logLine("repair cancelled");
    endWithoutChange();
    return true;
}

void EraserTool::pasteBack(const std::shared_ptr<Run>& run) {
    if (run != run_) return;
    if (run->failed || run->filled.empty()) {
        endWithoutChange(run->error.empty() ? QString()
                                            : localizedString("repairfailed") + QStringLiteral("\n") +
                                                  QString::fromStdString(run->error));
        return;
    }
    EditorState& s = editorState();
    editHistory().note({s.imageMat.size(), exemplarFillEdit(std::move(run->blends), run->job, s.maskMat, run->settings)});
    s.rotMatA = eraserPasteBack(s.imageMat, run->job, run->filled, run->settings);
    s.currentImage = UIImageFromCVMat(s.rotMatA);
    ui_.mainImgV->setPicture(s.currentImage);
    ui_.backimg->setPicture(s.currentImage);
    s.imageMat = s.rotMatA;
    s.paintEnabled = true;
    host_.arrayAddCurImage();

    ui_.setInitialBtn->show();
    setupTool05();
    setLayerOpacity(ui_.backimg, 1.0);
    removeLoadingTool05();
    setEnabledWithOpacity(ui_.repairBtnTool05, false);
    unlock();
    ui_.showToolSelector->show();
    ui_.addBtn->setEnabled(true);
}

void EraserTool::endWithoutChange(const QString& problem) {
    removeLoadingTool05();
    unlock();
    // The stroke that armed the repair put these aside until the repair's end.
    host_.restoreToolChrome();
    if (!problem.isEmpty()) presentError(host_.editorWindow(), problem);
}

void EraserTool::unlock() {
    run_.reset();
    host_.enableUI();
}

}  // namespace pm
