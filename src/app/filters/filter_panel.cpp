#include "app/filters/filter_panel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QShortcutEvent>

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <exception>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"
#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/inpaint/loading_overlay.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/input_suspension.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

// The preference that remembers dehaze's "Grey | Colour".
const char* const kDehazeColourKey = "dehazeColour";

DehazeOutput dehazeOutputOf(int option) { return option == 1 ? DehazeOutput::Colour : DehazeOutput::Grey; }

FilterOutput dehazeRun(const cv::Mat& image, double w, int option, const FilterDef::Progress&, const FilterDef::Stop&) {
    DehazeResult r = hazeRemovalFilter(image, kDehazeBoxSize, kDehazePatchSize, w, dehazeOutputOf(option));
    FilterOutput out;
    out.preview = UIImageFromCVMat(r.image);
    out.hazeMats = std::move(r.hazeMats);
    out.atmosphericLight = r.atmosphericLight;
    return out;
}

FilterOutput sharpenRun(const cv::Mat& image, double s, int, const FilterDef::Progress&, const FilterDef::Stop&) {
    return {UIImageFromCVMat(sharpenImg(image, s)), {}, 0, {}};
}
FilterOutput denoiseRun(const cv::Mat& image, double n, int, const FilterDef::Progress& progress,
                        const FilterDef::Stop& stop) {
    const cv::Mat out = denoiseImg(image, n, progress, stop);
    if (out.empty()) return {{}, {}, 0, "stopped"};
    return {UIImageFromCVMat(out), {}, 0, {}};
}

// The dehaze panel's "Grey | Colour", on a row of its own below the strength.
SegmentedControl* addDehazeOutputChoice(ToolPanel* dehaze) {
    auto* caption = new QLabel(QStringLiteral("Output"), dehaze);
    caption->setObjectName("dehazeOutputLabel");
    caption->setProperty("caption", true);
    auto* choice = new SegmentedControl({QStringLiteral("Grey"), QStringLiteral("Colour")}, dehaze);
    choice->setObjectName("dehazeOutput");
    choice->setToolTip(QStringLiteral("Grey mixes the restored colours into grey; Colour keeps them"));
    dehaze->addControl(caption, 1, 0);
    dehaze->addControl(choice, 1, 1);
    return choice;
}

}  // namespace

FilterPanel::FilterPanel(ToolHost& host, FilterDef def, QObject* parent)
    : QObject(parent), host_(host), ui_(host.outlets()), def_(std::move(def)) {
    def_.panel->setSetup([this] { setup(true); });
    connect(def_.slider, &FloatSlider::valueChangedF, this, &FilterPanel::sliderChange);
    def_.slider->installEventFilter(this);
}

bool FilterPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == def_.slider && event->type() == QEvent::MouseButtonRelease && changedWhilePressed_) {
        changedWhilePressed_ = false;
        // After the slider has handled the release, so its value is final.
        QPointer<FilterPanel> self(this);
        mainAsync([self] {
            if (self) self->sliderChange();
        });
    }
    return QObject::eventFilter(watched, event);
}

void FilterPanel::setup(bool run) {
    EditorState& s = editorState();
    // A tool that finished without rebuilding the working matrix (the mask panel's fill) left
    // its result only in currentImage; the filter must start from that, not from the picture
    // before it.
    if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
    def_.applyBtn->show();
    def_.cancelBtn->show();
    def_.slider->setValue(def_.initial);
    s.filterMat = s.imageMat;
    s.maskPainted = false;
    s.paintEnabled = false;
    if (!s.aOfImgs || s.aOfImgs->size() < 2) setEnabledWithOpacity(ui_.undoBtn, false);
    if (run) start(def_.slider->value());
}

void FilterPanel::sliderChange() {
    // Starting now would put the overlay up under the held button and swallow its release; the
    // slider would then go on paging by itself.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        changedWhilePressed_ = true;
        return;
    }
    start(def_.slider->value());
}

void FilterPanel::start(float value) {
    if (computing_) {
        // The overlay is already up; the newest value runs as soon as this run ends.
        waiting_ = value;
        return;
    }
    if (editorState().filterMat.empty()) return;
    computing_ = true;
    filterTools(host_).beginRun();
    launch(value);
}

void FilterPanel::setOption(int option) {
    if (option == option_) return;
    option_ = option;
    if (!def_.panel->isHidden() && !editorState().filterMat.empty()) start(def_.slider->value());
}

void FilterPanel::launch(float value) {
    runValue_ = value;
    runOption_ = option_;
    timeLeft_.restart();
    if (QLabel* label = progressLabel()) label->clear();
    waiting_.reset();
    ++runsStarted_;
    // A header copy: the worker keeps the pixels alive even if the editor moves on.
    const cv::Mat input = editorState().filterMat;
    runInput_ = input.data;
    auto run = def_.run;
    const char* name = def_.name;
    QPointer<FilterPanel> self(this);
    const int generation = generation_;
    const int option = option_;
    const int runNumber = runsStarted_;
    runStopped_ = std::make_shared<std::atomic<bool>>(false);
    const FilterDef::Stop stop = [stopped = runStopped_] { return stopped->load(); };
    DispatchQueue::concurrent("DISPATCH_QUEUE_PRIORITY_DEFAULT")->async([self, input, run, name, value, option,
                                                                         generation, runNumber, stop] {
        FilterOutput out;
        const FilterDef::Progress progress = [self, runNumber](double done) {
            mainAsync([self, runNumber, done] {
                if (self) self->showProgress(runNumber, done);
            });
        };
        try {
            out = run(input, static_cast<double>(value), option, progress, stop);
        } catch (const std::exception& e) {
            // An escaping exception would end the program; the picture stays as it was instead.
            out.error = e.what();
            logLine("%s failed: %s", name, e.what());
        }
        mainAsync([self, out = std::move(out), generation] {
            if (self && self->generation_ == generation) self->finish(out);
        });
    });
}

// Progress of an earlier run (one the slider overtook, or a cancelled one) is not this run's.
void FilterPanel::showProgress(int runNumber, double done) {
    if (runNumber != runsStarted_ || !computing_) return;
    timeLeft_.update(done);
    if (QLabel* label = progressLabel()) label->setText(QString::fromStdString(timeLeft_.text()));
}

void FilterPanel::finish(const FilterOutput& out) {
    if (waiting_ && (*waiting_ != runValue_ || option_ != runOption_)) {
        // The slider or the choice moved while this run computed: its preview is out of date.
        launch(*waiting_);
        return;
    }
    if (editorState().filterMat.data != runInput_ && !editorState().filterMat.empty()) {
        // The panel was prepared on another picture meanwhile (an undo, "Original"): a preview
        // of the old one must not be applied over it.
        launch(runValue_);
        return;
    }
    if (!out.error.empty()) {
        endComputing();
        presentError(host_.editorWindow(), localizedString("repairfailed") + QStringLiteral("\n") + QString::fromStdString(out.error));
        return;
    }
    EditorState& s = editorState();
    preview_ = out.preview;
    previewStep_ = EditStep{s.filterMat.size(), def_.record(static_cast<double>(runValue_), runOption_)};
    if (out.hazeMats) {
        s.hazeMats = *out.hazeMats;
        filterTools(host_).atmosphericLight_ = out.atmosphericLight;
    }
    endComputing();
    // Another panel opened meanwhile owns the front view and the apply button now.
    if (def_.panel->isHidden()) return;
    ui_.mainImgV->setPicture(preview_);
    setEnabledWithOpacity(def_.applyBtn, true);
    setEnabledWithOpacity(def_.cancelBtn, true);
    ui_.mainImgV->setAlpha(1.0);
}

bool FilterPanel::cancelRun() {
    if (!computing_) return false;
    ++generation_;
    if (runStopped_) runStopped_->store(true);
    logLine("%s cancelled", def_.name);
    endComputing();
    return true;
}

void FilterPanel::endComputing() {
    computing_ = false;
    waiting_.reset();
    filterTools(host_).endRun();
}

QAbstractButton* FilterPanel::applyButton() const { return def_.applyBtn; }

bool FilterPanel::cancel() { return filterTools(host_).cancelRunning(); }

FilterTools::FilterTools(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    dehaze_ = new FilterPanel(host, {"dehaze", ui_.tool06, ui_.hazePowerSlider, ui_.applyTool06Btn, ui_.cancelHazeBtn,
                                   kHazeStrength.initial, dehazeRun,
                                   [](double w, int option) -> EditAction {
                                       return DehazeEdit{kDehazeBoxSize, kDehazePatchSize, w, option == 1};
                                   }},
                              this);
    sharpen_ = new FilterPanel(host, {"sharpen", ui_.tool07, ui_.sharpenSlider, ui_.applySharpenBtn, ui_.cancelSharpenBtn,
                                    kSharpenStrength.initial, sharpenRun,
                                    [](double v, int) -> EditAction { return SharpenEdit{v}; }},
                               this);
    denoise_ = new FilterPanel(host, {"denoise", ui_.tool08, ui_.denoiseSlider, ui_.applytool08btn, ui_.canceltool08btn,
                                    kDenoiseStrength.initial, denoiseRun,
                                    [](double v, int) -> EditAction { return DenoiseEdit{v}; }},
                               this);
    SegmentedControl* output = addDehazeOutputChoice(ui_.tool06);
    const int chosen = Preferences::boolForKey(kDehazeColourKey) ? 1 : 0;
    output->setSelectedSegmentIndex(chosen);
    dehaze_->setOption(chosen);
    connect(output, &SegmentedControl::valueChanged, this, &FilterTools::dehazeOutputChosen);
    for (FilterPanel* p : {dehaze_, sharpen_, denoise_}) {
        host.setTool(p->def().panel, p);
        connect(p->def().applyBtn, &QPushButton::clicked, this, &FilterTools::applyHazeFinal);
        connect(p->def().cancelBtn, &QPushButton::clicked, this, &FilterTools::cancelHaze);
        setEnabledWithOpacity(p->def().applyBtn, false);
        setEnabledWithOpacity(p->def().cancelBtn, false);
    }
}

FilterTools::~FilterTools() {
    holdKeysAndDrops(false);
    if (activeRuns_ > 0) removeLoadingTool05();
}

// One overlay for however many panels compute: the panels cannot be reached while it is up,
// but an opening operation called directly may start a second panel's run.
void FilterTools::beginRun() {
    if (activeRuns_++ > 0) return;
    loadingNoLock(host_);
    holdKeysAndDrops(true);
}

void FilterTools::endRun() {
    if (--activeRuns_ > 0) return;
    removeLoadingTool05();
    holdKeysAndDrops(false);
}

// The overlay stops the mouse, but the keyboard and drops stay alive: a photo opened, an undo
// or a save meanwhile would let an old preview be applied over a newer picture. The mouse is
// left alone, unlike with a full input suspension, so that a slider still gets the release of
// a press it saw before the overlay came up.
void FilterTools::holdKeysAndDrops(bool hold) {
    if (hold == holding_) return;
    holding_ = hold;
    if (hold) {
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool FilterTools::eventFilter(QObject* watched, QEvent* event) {
    // Pointer input stays live, so a slider release is never lost; keys (but Esc) and drops wait.
    return holdsKeyOrDropWhileBusy(event) || QObject::eventFilter(watched, event);
}

void FilterTools::dehazeOutputChosen(int index) {
    Preferences::setBool(kDehazeColourKey, index == 1);
    Preferences::synchronize();
    dehaze_->setOption(index == 1 ? 1 : 0);
}

bool FilterTools::cancelRunning() {
    bool any = false;
    for (FilterPanel* p : {dehaze_, sharpen_, denoise_}) any = p->cancelRun() || any;
    return any;
}

bool FilterTools::isComputing() const {
    return dehaze_->isComputing() || sharpen_->isComputing() || denoise_->isComputing();
}

void FilterTools::applyHazeFinal() {
    EditorState& s = editorState();
    const Picture shown = ui_.mainImgV->picture();
    if (isComputing() || shown.isNull()) return;
    for (FilterPanel* p : {dehaze_, sharpen_, denoise_}) {
        // The shown preview is the open panel's; an older one of another panel is not noted.
        if (!p->def().panel->isHidden() && p->previewStep() && p->preview().raster.data == shown.raster.data) {
            editHistory().note(*p->previewStep());
            break;
        }
    }
    s.currentImage = shown;
    s.imageMat = imageMatFromPicture(s.currentImage);
    ui_.backimg->setPicture(s.currentImage);
    ui_.mainImgV->setPicture(s.currentImage);
    host_.arrayAddCurImage();
    ui_.setInitialBtn->show();
    disableFilterButtons();
    for (FilterPanel* p : {dehaze_, sharpen_, denoise_}) {
        if (!p->def().panel->isHidden()) {
            p->setup(false);
            break;
        }
    }
}

void FilterTools::cancelHaze() {
    if (isComputing()) return;
    ui_.mainImgV->setPicture(UIImageFromCVMat(editorState().imageMat));
    disableFilterButtons();
}

void FilterTools::disableFilterButtons() {
    for (FilterPanel* p : {dehaze_, sharpen_, denoise_}) {
        setEnabledWithOpacity(p->def().applyBtn, false);
        setEnabledWithOpacity(p->def().cancelBtn, false);
    }
}

void installFilters(ToolHost& host) { new FilterTools(host); }

FilterTools& filterTools(ToolHost& host) {
    return *findTool<FilterTools>(host);
}

}  // namespace pm
