#pragma once
// The three whole-picture filter panels: dehaze (tool06), sharpen (tool07) and denoise
// (tool08). Each moves its strength slider, computes a preview of the working picture in the
// background and shows it in the front view; the shared apply makes the preview the current
// picture and an undo step, the shared cancel goes back to the unfiltered picture.
//
// One FilterPanel class serves all three, parameterised by a FilterDef: the panel's widgets,
// its slider's starting value and the engine call. FilterTools owns the three and the shared actions.
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <array>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/picture.h"
#include "engine/core/time_left.h"
#include "engine/record/edit_record.h"
#include "app/host/tool.h"

class QPushButton;

namespace pm {

class FloatSlider;
class ToolPanel;
class ToolHost;
struct EditorOutlets;

// What one background run gives back.
struct FilterOutput {
    Picture preview;
    // Dehaze only: its intermediate matrices and atmospheric light, kept in the editor state.
    std::optional<std::array<cv::Mat, 4>> hazeMats;
    float atmosphericLight = 0;
    std::string error;  // set when the run failed
};

struct FilterDef {
    const char* name;  // for the diagnostic log
    ToolPanel* panel;
    FloatSlider* slider;
    QPushButton* applyBtn;
    QPushButton* cancelBtn;
    float initial;  // the slider's value whenever the panel is prepared
    // Runs on a worker thread on a header copy of the working picture. `option` is the panel's
    // choice besides its slider (dehaze: 0 grey, 1 colour), as it was when the run started.
    // A long run tells `progress` how much of it is done (0 .. 1), from its own thread.
    // A long run asks `stop`, from its own thread, whether it is still wanted, and when it is
    // not, ends early with nothing (Esc frees the processor, not only the screen).
    using Progress = std::function<void(double done)>;
    using Stop = std::function<bool()>;
    std::function<FilterOutput(const cv::Mat& image, double value, int option, const Progress& progress,
                               const Stop& stop)>
        run;
    // What the edit record keeps of a run with this value and option.
    std::function<EditAction(double value, int option)> record;
};

class FilterPanel : public QObject, public Tool {
    Q_OBJECT
public:
    FilterPanel(ToolHost& host, FilterDef def, QObject* parent);
    // A run still computing is told to stop; its result would go nowhere.
    ~FilterPanel() override {
        if (runStopped_) runStopped_->store(true);
    }

    // Prepares the panel on the working picture; with run, the first preview starts at once.
    void setup(bool run);

    // The panel's tool: prepared again without a run after an undo; Enter applies the
    // preview, Esc stops the runs in flight, of this panel and of any other filter panel an
    // opener started meanwhile, as they share one overlay.
    void setUp() override { setup(false); }
    QAbstractButton* applyButton() const override;
    bool cancel() override;
    // The slider's action: a preview with the slider's value.
    void sliderChange();
    // Starts one background run with this value. While a run computes, a newer value waits and
    // replaces any value that was already waiting; it starts when the run ends.
    void start(float value);
    // The panel's choice besides its slider. A change previews again at once while the panel
    // is open, as a slider release would.
    void setOption(int option);
    int option() const { return option_; }

    bool isComputing() const { return computing_; }
    // Stops waiting for the running preview: its result is dropped when it arrives and the
    // picture stays as it was. Returns whether one was running.
    bool cancelRun();
    // The last preview shown (dehazePreview, sharpenPreview or denoisePreview).
    const Picture& preview() const { return preview_; }
    // The edit record's step for the preview shown.
    const std::optional<EditStep>& previewStep() const { return previewStep_; }
    int runsStarted() const { return runsStarted_; }
    const FilterDef& def() const { return def_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void launch(float value);
    void showProgress(int runNumber, double done);
    void finish(const FilterOutput& out);
    void endComputing();

    ToolHost& host_;
    EditorOutlets& ui_;
    FilterDef def_;
    Picture preview_;
    std::optional<EditStep> previewStep_;
    bool computing_ = false;
    int generation_ = 0;  // raised by a cancel, so the cancelled run's result is recognised
    float runValue_ = 0;
    int option_ = 0;
    int runOption_ = 0;
    TimeLeft timeLeft_;  // of the run in flight
    const uchar* runInput_ = nullptr;  // the pixels the run in flight works on
    // Set when the run in flight is no longer wanted; each run has its own.
    std::shared_ptr<std::atomic<bool>> runStopped_;
    std::optional<float> waiting_;
    int runsStarted_ = 0;
    // A press on the slider's groove pages the value while the button is held; the run waits
    // for the release.
    bool changedWhilePressed_ = false;
};

class FilterTools : public QObject {
    Q_OBJECT
public:
    // Creates the three panels, wires their controls and makes each its panel's tool.
    explicit FilterTools(ToolHost& host);
    // A run still computing leaves nothing behind: its result is dropped and input resumes.
    ~FilterTools() override;

    void setupTool06(bool run) { dehaze_->setup(run); }
    void setupTool07(bool run) { sharpen_->setup(run); }
    void setupTool08(bool run) { denoise_->setup(run); }
    void hazeSliderChange() { dehaze_->sliderChange(); }
    void sharpenSliderChange() { sharpen_->sliderChange(); }
    void denoiseSliderChange() { denoise_->sliderChange(); }
    void methodAWithCompletion(float w) { dehaze_->start(w); }
    void methodSharpenWithCompletion(float s) { sharpen_->start(s); }
    void methodDenoiseWithCompletion(float n) { denoise_->start(n); }

    // Shared by the three panels.
    void applyHazeFinal();
    void cancelHaze();

    // Dehaze's "Grey | Colour": grey at first, then as the user last chose (a preference).
    void dehazeOutputChosen(int index);

    FilterPanel& dehaze() const { return *dehaze_; }
    FilterPanel& sharpen() const { return *sharpen_; }
    FilterPanel& denoise() const { return *denoise_; }
    float atmosphericLight() const { return atmosphericLight_; }
    bool isComputing() const;
    // Cancels whichever panel computes (Esc); returns whether one did.
    bool cancelRunning();

protected:
    // Holds back keys and drops while a filter computes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class FilterPanel;
    void disableFilterButtons();
    void holdKeysAndDrops(bool hold);
    void beginRun();
    void endRun();

    ToolHost& host_;
    EditorOutlets& ui_;
    FilterPanel* dehaze_;
    FilterPanel* sharpen_;
    FilterPanel* denoise_;
    float atmosphericLight_ = 0;
    bool holding_ = false;
    int activeRuns_ = 0;
};

// Attaches the filter tools to a new editor screen, and finds them again.
void installFilters(ToolHost& host);
FilterTools& filterTools(ToolHost& host);

}  // namespace pm
