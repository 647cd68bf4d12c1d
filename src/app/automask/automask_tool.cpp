#include "app/automask/automask_tool.h"

#include "app/automask/find_damage_tool.h"

#include <QFile>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <opencv2/photo.hpp>
#include <optional>
#include <vector>

#include "engine/automask/edge_mask.h"
#include "engine/automask/face_detect.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/time_left.h"
#include "engine/record/edit_record.h"
#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/resource_path.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

constexpr int kAutoMaskBrushRadius = 20;

std::atomic<bool>& detectOnLoad() {
    static std::atomic<bool> enabled{true};
    return enabled;
}

// Detection takes seconds at every photo load. On the shared pool two loads in a row would fill
// both its threads, and stroke ends and filter runs would wait behind them; it has a lane of its
// own instead, one thread at the lowest priority. A detection still queued there when another
// photo is loaded is abandoned unrun. The lane lives as long as the program: a detection cannot
// be stopped, and quitting must not wait for one.
DispatchQueue& faceLane() {
    static auto* lane = new std::shared_ptr<DispatchQueue>(DispatchQueue::serial("DISPATCH_QUEUE_FACES", QThread::LowestPriority));
    return **lane;
}

std::string faceCascadePath() {
    return QFile::encodeName(pathForResource(QStringLiteral("haarcascade_frontalface_default"), QStringLiteral("xml")))
        .toStdString();
}

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.data == b.data || cv::norm(a, b, cv::NORM_INF) == 0);
}

}  // namespace

// One face detection of one grey image. Whichever thread needs it first runs it; a second
// thread waits for that result. So a genMask that comes while the detection started at photo
// load is still queued runs it itself instead of waiting behind it in the pool.
struct AutoMaskTool::FacePass {
    enum State { Queued, Running, Done };

    explicit FacePass(cv::Mat grey, std::string cascade) : gray(std::move(grey)), cascadePath(std::move(cascade)) {}

    void runOrWait() {
        int expected = Queued;
        if (state.compare_exchange_strong(expected, Running)) {
            run();
            return;
        }
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return state.load() == Done; });
    }

    // A detection nobody will use any more (another photo was opened before it started) ends
    // without running; one already running finishes, as the detector cannot be stopped.
    void abandon() {
        int expected = Queued;
        if (!state.compare_exchange_strong(expected, Running)) return;
        error = "abandoned";
        finish();
    }

    const cv::Mat gray;  // the grey photo as loaded; never written
    const std::string cascadePath;
    // Valid once the state is Done.
    cv::Mat equalised;
    std::optional<std::vector<cv::Rect>> boxes;  // nullopt: no usable cascade
    std::string error;

private:
    void run() {
        try {
            equalised = equalisedGray(gray);
            boxes = detectFaceBoxes(equalised, cascadePath);
        } catch (const std::exception& e) {
            error = e.what();
        }
        finish();
    }

    void finish() {
        {
            std::lock_guard lock(mutex);
            state = Done;
        }
        done.notify_all();
    }

    std::atomic<int> state{Queued};
    std::mutex mutex;
    std::condition_variable done;
};

// One automatic mask. The worker reads the copies taken on the main thread and writes only
// `mask`, `cascadeMissing` and `error`.
struct AutoMaskTool::MaskRun {
    QPointer<AutoMaskTool> tool;
    cv::Mat image;
    EdgeMaskSettings settings;
    std::shared_ptr<FacePass> faces;
    cv::Mat mask;
    bool cascadeMissing = false;
    std::string error;
};

// One apply. The worker fills `planes` and writes `merged`, `picture` and `error`.
struct AutoMaskTool::FillRun {
    QPointer<AutoMaskTool> tool;
    std::vector<cv::Mat> planes;
    cv::Mat mask;
    cv::Mat merged;
    Picture picture;
    std::string error;
    std::chrono::steady_clock::time_point start;
    TimeLeft timeLeft;  // on the main thread only
};

AutoMaskTool::AutoMaskTool(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("autoMaskTool");
    maskTool(host_).setWorkers(this);
    connect(ui_.thresholdBar, &FloatSlider::valueChangedF, this, &AutoMaskTool::threshChange);
}

// Workers hold their runs, not the tool: one that finishes after the editor has gone finds the
// tool pointer empty and drops its result.
AutoMaskTool::~AutoMaskTool() {
    if (pendingFaces_) pendingFaces_->abandon();
}

void AutoMaskTool::setDetectOnLoad(bool enabled) { detectOnLoad() = enabled; }

void installAutoMask(ToolHost& host) {
    new AutoMaskTool(host);
    new FindDamageTool(host);
}

AutoMaskTool& autoMaskTool(ToolHost& host) {
    return *findTool<AutoMaskTool>(host);
}

void AutoMaskTool::threshChange() { host_.state().cannyThreshold = int(ui_.thresholdBar->value()); }

void AutoMaskTool::startFaceDetection() {
    const EditorState& s = host_.state();
    if (pendingFaces_) pendingFaces_->abandon();
    pendingFaces_.reset();
    if (!detectOnLoad() || s.grayMat.empty()) return;
    auto pass = std::make_shared<FacePass>(s.grayMat, faceCascadePath());
    pendingFaces_ = pass;
    faceLane().async([pass] { pass->runOrWait(); });
}

// --- The automatic mask ------------------------------------------------------------------------

void AutoMaskTool::genMask() {
    EditorState& s = host_.state();
    if (maskRun_) return;
    if (!Preferences::boolForKey("firstOpenAuto")) host_.ShowAlert(localizedString("auto2"));
    s.maskPainted = false;
    setEnabledWithOpacity(ui_.repairBtn, false);
    if (s.imageMat.empty() || s.grayMat.empty()) {
        endMaskWithoutChange(QString());
        return;
    }

    auto run = std::make_shared<MaskRun>();
    run->tool = this;
    // The controls are read here, on the main thread; the worker sees only these copies.
    s.cannyThreshold = int(ui_.thresholdBar->value());
    run->settings.threshold = s.cannyThreshold;
    run->settings.blurFirst = ui_.blursegment->selectedSegmentIndex() == 0;
    run->settings.lineThickness = int(ui_.lineSlider->value());
    run->image = s.imageMat.clone();
    // The first mask after a load takes the detection the load started; later ones detect
    // again, in the grey image as the previous detection left it.
    // (The load rebuilds the grey image once more after starting the detection, so the
    // pixels are compared, not the buffers.)
    if (pendingFaces_ && sameImage(pendingFaces_->gray, s.grayMat)) {
        run->faces = pendingFaces_;
    } else {
        if (pendingFaces_) pendingFaces_->abandon();
        run->faces = std::make_shared<FacePass>(s.grayMat.clone(), faceCascadePath());
    }
    pendingFaces_.reset();
    maskRun_ = run;

    DispatchQueue::concurrent("DISPATCH_QUEUE_CONCURRENT")->async([run] {
        try {
            const cv::Mat edges = edgeMask(run->image, run->settings);
            run->faces->runOrWait();
            if (!run->faces->error.empty()) throw std::runtime_error(run->faces->error);
            if (run->faces->boxes) {
                // The grey image keeps the load resolution; a remote tool may have enlarged the
                // working image since, so the boxes move to its coordinates.
                const std::vector<cv::Rect> boxes =
                    scaleBoxes(*run->faces->boxes, run->faces->gray.size(), run->image.size());
                run->mask = subtractFaces(edges, faceMask(run->image.size(), boxes));
            } else {
                run->cascadeMissing = true;
                run->mask = edges;
            }
        } catch (const std::exception& e) {
            logLine("automatic mask failed: %s", e.what());
            run->error = e.what();
        }
        mainAsync([run] {
            if (run->tool) run->tool->installMask(run);
        });
    });
}

void AutoMaskTool::installMask(const std::shared_ptr<MaskRun>& run) {
    if (run != maskRun_) return;
    maskRun_.reset();
    EditorState& s = host_.state();
    if (!run->error.empty()) {
        endMaskWithoutChange(localizedString("automaskfailed") + QStringLiteral("\n") +
                             QString::fromStdString(run->error));
        return;
    }
    // The detection equalised its own copy; the editor's grey image becomes that copy, so the
    // next detection starts from the equalised picture.
    if (s.grayMat.size() == run->faces->gray.size() && !run->faces->equalised.empty())
        s.grayMat = run->faces->equalised;
    if (run->cascadeMissing && !cascadeReported_) {
        cascadeReported_ = true;
        logLine("face cascade missing: the mask keeps the edges of faces");
        host_.ShowAlert(localizedString("nofacecascade"));
    }
    showMaskForCorrection(run->mask);
}

void AutoMaskTool::showMaskForCorrection(const cv::Mat& mask) {
    EditorState& s = host_.state();
    s.maskMat = mask;
    s.autoMaskImage = MatToUIImage(s.maskMat);
    ui_.mainImgV->setPicture(s.autoMaskImage);
    setEnabledWithOpacity(ui_.repairBtn, true);
    s.paintEnabled = true;
    s.maskImage = s.autoMaskImage;
    setEnabledWithOpacity(ui_.editBtn, false);
    setEnabledWithOpacity(ui_.undoBtn, false);
    ui_.showToolSelector->hide();
    ui_.undoBtn->hide();
    ui_.setInitialBtn->hide();
    ui_.addBtn->setEnabled(false);
    // The brush now takes stray lines out of the mask.
    ui_.addsub->setSelectedSegmentIndex(0);
    s.brushRadius = kAutoMaskBrushRadius;
    ui_.brushSlid->setValue(float(kAutoMaskBrushRadius));
    mainSync([this] { maskTool(host_).removeMaskLoad(); });
}

void AutoMaskTool::endMaskWithoutChange(const QString& problem) {
    maskRun_.reset();
    maskTool(host_).removeMaskLoad();
    ui_.mainImgV->setAlpha(1.0);
    ui_.backimg->hide();
    if (!problem.isEmpty()) presentError(host_.editorWindow(), problem);
}

// --- Applying a mask ---------------------------------------------------------------------------

void AutoMaskTool::applySel() { startFill(false); }

void AutoMaskTool::applySelm() { startFill(true); }

void AutoMaskTool::startFill(bool reopenPanel) {
    EditorState& s = host_.state();
    if (fillRun_) return;
    s.maskEditMode = false;
    auto run = std::make_shared<FillRun>();
    run->tool = this;
    run->start = std::chrono::steady_clock::now();

    const cv::Size size = s.imageMat.size();
    const bool painted = s.maskPainted && !s.maskImage.isNull();
    if (s.imageMat.empty() || (!painted && s.maskMat.empty())) {
        // Nothing to fill (no mask since the photo was loaded): only the overlay goes.
        endFillWithoutChange(QString());
        return;
    }
    if (painted) {
        s.maskImage = imageWithImage(s.maskImage, size.width, size.height);
        const cv::Mat gray = cvMatGrayFromUIImage(s.maskImage);
        gray.convertTo(s.maskMat, CV_8U);
        // A grey overlay's matrix is the picture's own raster; the mask gets pixels of its own.
        if (s.maskMat.data == s.maskImage.raster.data) s.maskMat = s.maskMat.clone();
    }
    s.selMat = s.maskMat;
    // The automatic mask arrives with three channels and becomes grey here, while selMat keeps
    // the drawing. A mask that is already grey (a second apply without a new mask) is used as
    // it stands, and one of another size is scaled to the picture.
    if (!painted) s.maskMat = fillMaskFor(s.maskMat, size);

    cv::split(s.imageMat, run->planes);
    for (size_t i = 0; i < s.quadMats.size() && i < run->planes.size(); ++i) s.quadMats[i] = run->planes[i];
    run->mask = s.maskMat;
    run->timeLeft.restart();
    fillRun_ = run;

    DispatchQueue::concurrent("DISPATCH_QUEUE_CONCURRENT")->async([run] {
        try {
            fillPlanes(run->planes, run->mask, kMaskFillRadius, [run](int done, int total) {
                mainAsync([run, share = double(done) / total] {
                    if (!run->tool || run != run->tool->fillRun_) return;
                    run->timeLeft.update(share);
                    run->tool->host_.showLoadProgress(QString::fromStdString(run->timeLeft.text()));
                });
            });
            cv::merge(run->planes, run->merged);
            run->picture = UIImageFromCVMat(run->merged);
        } catch (const std::exception& e) {
            logLine("mask fill failed: %s", e.what());
            run->error = e.what();
        }
        mainAsync([run] {
            if (run->tool) run->tool->finishFill(run);
        });
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - run->start;
        logLine("DEBUG Method %s ran. Elapsed: %f seconds.", "applySelCompletion", elapsed.count());
    });
    if (reopenPanel) {
        host_.tool02enable();
        host_.openMenu();
    }
}

void AutoMaskTool::finishFill(const std::shared_ptr<FillRun>& run) {
    if (run != fillRun_) return;
    fillRun_.reset();
    EditorState& s = host_.state();
    if (!run->error.empty()) {
        endFillWithoutChange(localizedString("repairfailed") + QStringLiteral("\n") +
                             QString::fromStdString(run->error));
        return;
    }
    for (size_t i = 0; i < s.quadMats.size() && i < run->planes.size(); ++i) s.quadMats[i] = run->planes[i];
    s.selMergeMat = run->merged;
    s.currentImage = run->picture;
    // The next mask and fill work on this result; starting again from the picture before it
    // would silently drop this repair from the next one.
    s.imageMat = run->merged;
    ui_.mainImgV->setPicture(s.currentImage);
    mainSync([this] { host_.removeLoad(); });
    setEnabledWithOpacity(ui_.editBtn, true);
    setEnabledWithOpacity(ui_.undoBtn, false);
    setEnabledWithOpacity(ui_.repairBtn, false);
    editHistory().note({run->merged.size(), MaskFillEdit{run->mask.clone(), cv::INPAINT_NS, kMaskFillRadius}});
    host_.arrayAddCurImage();
    ui_.showToolSelector->show();
    ui_.setInitialBtn->show();
    setEnabledWithOpacity(ui_.setInitialBtn, true);
    ui_.undoBtn->show();
    ui_.addBtn->setEnabled(true);
    if (!Preferences::boolForKey("firstOpenAuto")) {
        host_.ShowAlert(localizedString("auto3"));
        Preferences::setBool("firstOpenAuto", true);
        Preferences::synchronize();
    }
}

void AutoMaskTool::endFillWithoutChange(const QString& problem) {
    fillRun_.reset();
    host_.removeLoad();
    host_.restoreToolChrome();
    setEnabledWithOpacity(ui_.repairBtn, false);
    const EditorState& s = host_.state();
    ui_.mainImgV->setPicture(s.currentImage.isNull() ? UIImageFromCVMat(s.imageMat) : s.currentImage);
    if (!problem.isEmpty()) presentError(host_.editorWindow(), problem);
}

}  // namespace pm
