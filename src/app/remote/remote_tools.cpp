/*
 * Runs the server-side tools (auto repair, colorize, face restore), one job at a time. startJob
 * copies the current picture into a Job, disables the UI and shows progress. A serial worker queue
 * then makes sure the local default server answers when that server is used, fetches the endpoint
 * flags and posts the picture. Answers come back through mainAsync and count only while the tool
 * exists, the job is not cancelled and it is still job_. installResult writes the picture into the
 * editor state, views and edit history, and finishJob hides the progress and enables the UI. A
 * one-second timer moves an estimated progress bar and a time left based on the tool's last run.
 */
#include "app/remote/remote_tools.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <exception>
#include <optional>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "app/core/editor_state.h"
#include "app/fullres/edit_history.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/input_suspension.h"
#include "app/remote/local_server.h"
#include "app/remote/server_config.h"
#include "app/remote/server_settings_dialog.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/fullres/recording.h"
#include "engine/remote/remote_job.h"

namespace pm {
namespace {

const char* const kConnectionProblem = "There was a problem with the connection. Please try again.";

QStringList toStringList(const std::vector<std::string>& fields) {
    QStringList list;
    for (const std::string& f : fields) list << QString::fromStdString(f);
    return list;
}

// A missing list gives no fields.
std::vector<std::string> toFields(const std::optional<QStringList>& list) {
    std::vector<std::string> fields;
    if (list)
        for (const QString& f : *list) fields.push_back(f.toStdString());
    return fields;
}

}  // namespace

// One job, shared between the main thread and the worker. The worker reads only what was
// copied in and the cancel flag.
struct RemoteTools::Job {
    // Turns null if the tool is destroyed, which the late main-thread callbacks check.
    QPointer<RemoteTools> tool;
    RemoteTool fx = RemoteTool::AutoRepair;
    Picture sent;
    RemoteHosts hosts;
    // The flag is its own shared object, so closures from cancelCheck still read it after the Job
    // or the tool is gone.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

    std::function<bool()> cancelCheck() const {
        return [flag = cancelled] { return flag->load(); };
    }
};

RemoteTools::Timeouts& RemoteTools::timeouts() {
    static Timeouts t;
    return t;
}

// The tool is parented to the editor window, where remoteTools finds it by object name.
RemoteTools::RemoteTools(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName(QStringLiteral("remoteTools"));
    queue_ = DispatchQueue::serial("remote");
    connect(ui_.autoRepairBtn, &QPushButton::clicked, this, &RemoteTools::genAutoMask);
    connect(ui_.colorizeBtn, &QPushButton::clicked, this, &RemoteTools::autoColorize);
    connect(ui_.restFaceBtn, &QPushButton::clicked, this, &RemoteTools::restFaces);
    // Pairs each tool panel with its start button; the Panels are owned in panels_ in this order.
    const std::array<std::pair<ToolPanel*, QAbstractButton*>, 3> starts = {
        {{ui_.tool01, ui_.autoRepairBtn}, {ui_.tool09, ui_.colorizeBtn}, {ui_.tool10, ui_.restFaceBtn}}};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        panels_[i] = std::make_unique<Panel>(*this, starts[i].second);
        host_.setTool(starts[i].first, panels_[i].get());
    }
    // Each remote panel offers the server settings next to its start button.
    for (ToolPanel* panel : {ui_.tool01, ui_.tool09, ui_.tool10}) {
        auto* settings = new QPushButton(QStringLiteral("Server…"), panel);
        settings->setObjectName(QStringLiteral("serverSettingsBtn"));
        settings->setToolTip(QStringLiteral("Choose the processing server"));
        settings->setFocusPolicy(Qt::TabFocus);
        panel->addControl(settings, 0, 2);
        connect(settings, &QPushButton::clicked, this, &RemoteTools::showServerSettings);
    }
    ui_.photoArea->installEventFilter(this);
    placeProgressDisplay();
}

// A running job is cancelled and the input suspension ended before the queue is released.
RemoteTools::~RemoteTools() {
    if (job_) {
        *job_->cancelled = true;
        job_.reset();
        InputSuspension::instance().end();
    }
    // The transfers notice the flag within a fraction of a second; waiting here keeps them from
    // outliving the editor.
    queue_.reset();
}

void RemoteTools::genAutoMask() { startJob(RemoteTool::AutoRepair); }
void RemoteTools::autoColorize() { startJob(RemoteTool::Colorize); }
void RemoteTools::restFaces() { startJob(RemoteTool::FaceRestore); }

void RemoteTools::startJob(RemoteTool fx) {
    // A press while a job runs does nothing.
    if (job_) return;
    EditorState& s = editorState();
    // The job works on the current result, as the painting tools do when they open.
    if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
    if (s.imageMat.empty()) return;
    // The picture is sent as RGB; gray images are expanded to three channels.
    cv::cvtColor(s.imageMat, s.filterMat, s.imageMat.channels() == 1 ? cv::COLOR_GRAY2RGB : cv::COLOR_BGR2RGB);
    Picture picture = MatToUIImage(s.filterMat);
    if (fx == RemoteTool::FaceRestore) picture = pictureForFaceRestore(picture);

    auto job = std::make_shared<Job>();
    job->tool = this;
    job->fx = fx;
    job->sent = picture;
    job->hosts = configuredRemoteHosts();
    // From here job_ marks the current job; each later callback compares its own job with it.
    job_ = job;

    jobTime_.restart();
    startLoader();
    ui_.loadingInd->show();
    ui_.loadingInd->raise();
    ui_.loadingSpinner->startAnimating();
    // loaderTick jumps the bar to "Loading photo" once the endpoint check sets this.
    endpointCheckDone_ = false;
    host_.disableUI();

    // Only the local default server is started on demand; other hosts go straight to the check.
    if (!usesLocalDefaultServer(job->hosts)) {
        checkThenSend(job);
        return;
    }
    const std::string ca = caFileForHost(job->hosts.webHost);
    const int wait = timeouts().localServerStart;
    queue_->async([job, ca, wait] {
        std::string problem;
        ensureLocalServerAnswers(job->hosts, ca, wait, job->cancelCheck(), &problem);
        mainAsync([job, problem] {
            RemoteTools* tool = job->tool;
            // Drops the answer if the tool is gone, the job was cancelled or another job replaced
            // it.
            if (!tool || job->cancelled->load() || job != tool->job_) return;
            if (problem.empty()) {
                tool->checkThenSend(job);
                return;
            }
            // The local server cannot serve: the check and the request would only fail the
            // same way, with a vaguer message.
            tool->finishJob(job);
            presentError(tool->host_.editorWindow(), QString::fromStdString(problem));
        });
    });
}

void RemoteTools::checkThenSend(const std::shared_ptr<Job>& job) {
    // The request is sent whatever the check gave, with the flags from this check or the last one
    // that answered.
    runDestCheck([this, job](bool, const std::string&) {
        if (job != job_) return;
        endpointCheckDone_ = true;
        const std::string url = toolUrl(job->hosts, job->fx, toFields(editorState().endpointFlags));
        requestImageProcessing(url, job->fx, job->sent);
    });
}

// False when no job runs. The flag stops the transfers, and finishJob restores the UI at once
// without waiting for the worker.
bool RemoteTools::cancelJob() {
    if (!job_) return false;
    *job_->cancelled = true;
    logLine("remote job cancelled");
    finishJob(job_);
    return true;
}

void RemoteTools::runDestCheck(std::function<void(bool, const std::string&)> completion) {
    // Uses the job's hosts while a job runs, otherwise the configured ones; only a job's check can
    // be cancelled.
    const RemoteHosts hosts = job_ ? job_->hosts : configuredRemoteHosts();
    RemoteTransferOptions options;
    options.caFile = caFileForHost(hosts.webHost);
    options.timeoutSeconds = timeouts().check;
    if (job_) options.cancelled = job_->cancelCheck();
    QPointer<RemoteTools> self(this);
    queue_->async([self, hosts, options, completion = std::move(completion)] {
        std::string error;
        const std::optional<std::vector<std::string>> flags = fetchEndpointFlags(hosts, options, &error);
        mainAsync([self, flags, error, completion] {
            if (!self) return;
            // A failed check keeps the flags of the last one that answered.
            if (flags) editorState().endpointFlags = toStringList(*flags);
            completion(true, error);
        });
    });
}

void RemoteTools::requestImageProcessing(const std::string& url, RemoteTool fx, const Picture& image) {
    const std::shared_ptr<Job> job = job_;
    if (!job) return;
    RemoteTransferOptions options;
    options.caFile = caFileForHost(url);
    options.timeoutSeconds = timeouts().request;
    options.cancelled = job->cancelCheck();
    queue_->async([job, url, fx, image, options] {
        const HttpsResponse response = postImageRequest(url, image, options);
        std::optional<RemoteOutcome> outcome;
        // Any status but 200 fails; a 200 with an empty body leaves failed false and no outcome,
        // so the job just finishes without result or message.
        bool failed = response.status != 200;
        if (!failed && !response.body.empty()) {
            // Decoding or applying may throw; a throw is logged and counts as a failure.
            try {
                std::string why;
                if (std::optional<Picture> answer = decodeRemoteAnswer(response.body, image, &why)) {
                    outcome = applyRemoteAnswer(*answer, fx, image);
                } else {
                    logLine("%s", why.c_str());
                }
            } catch (const std::exception& e) {
                logLine("the answer could not be used: %s", e.what());
            }
            // An answer without a usable picture is reported like a failed connection.
            failed = !outcome || outcome->image.isNull();
        }
        // A cancelled job posts nothing; cancelJob already finished it on the main thread.
        if (job->cancelled->load()) return;
        mainAsync([job, outcome, failed] {
            RemoteTools* tool = job->tool;
            if (!tool || job->cancelled->load() || job != tool->job_) return;
            if (failed) {
                tool->showConnectionError();
            } else if (outcome) {
                tool->installResult(job, *outcome);
            }
            tool->finishJob(job);
        });
    });
}

namespace {

// What the edit record keeps of a remote result. The result is enlarged (see applyRemoteAnswer),
// so its steps carry their own working size.
std::optional<EditStep> remoteStep(RemoteTool fx, const Picture& sent, const RemoteOutcome& outcome) {
    const cv::Mat after = bgrOf(imageMatFromPicture(outcome.image));
    switch (fx) {
        case RemoteTool::AutoRepair:
            // An auto repair without a mask records no step.
            if (outcome.mask.empty()) return std::nullopt;
            // The mask is recorded as an inpaint fill (Telea, radius 5) at the mask's size.
            return EditStep{outcome.mask.size(), MaskFillEdit{outcome.mask.clone(), cv::INPAINT_TELEA, 5.0}};
        case RemoteTool::Colorize:
            return EditStep{after.size(), ColorizeEdit{after}};
        case RemoteTool::FaceRestore: {
            // The faces' change at the size they were sent at; the answer came back as a JPEG,
            // so only changes beyond its rounding count.
            const cv::Mat before = bgrOf(imageMatFromPicture(sent));
            cv::Mat answer;
            // The enlarged answer is scaled back with area averaging to the size the picture was
            // sent at.
            cv::resize(after, answer, before.size(), 0, 0, cv::INTER_AREA);
            return EditStep{before.size(), deltaEdit(before, answer, 4)};
        }
    }
    return std::nullopt;
}

}  // namespace

void RemoteTools::installResult(const std::shared_ptr<Job>& job, const RemoteOutcome& outcome) {
    EditorState& s = editorState();
    // A tool that gives no step still changes the picture below.
    if (std::optional<EditStep> step = remoteStep(job->fx, job->sent, outcome)) editHistory().note(std::move(*step));
    // Kept per tool as the expected time for that tool's next progress estimate.
    lastSeconds_[static_cast<size_t>(job->fx)] = jobTime_.elapsed();
    s.currentImage = outcome.image;
    ui_.mainImgV->setPicture(s.currentImage);
    ui_.mainImgV->setAlpha(1.0);
    s.imageMat = imageMatFromPicture(s.currentImage);
    ui_.backimg->setPicture(s.currentImage);
    // Only auto repair replaces the mask, and the selection with it.
    if (job->fx == RemoteTool::AutoRepair) {
        s.maskMat = outcome.mask;
        s.selMat = s.maskMat;
    }
    host_.arrayAddCurImage();
    ui_.setInitialBtn->show();
}

void RemoteTools::showConnectionError() {
    // The alert needs the user's click, so input comes back first.
    host_.enableUI();
    presentError(host_.editorWindow(), QString::fromLatin1(kConnectionProblem));
}

void RemoteTools::finishJob(const std::shared_ptr<Job>& job) {
    // A stale job, already replaced or finished, leaves the current display alone.
    if (job != job_) return;
    ui_.loadingInd->hide();
    ui_.loadingSpinner->stopAnimating();
    job_.reset();
    host_.enableUI();
}

void RemoteTools::startLoader() {
    // Any earlier timer is removed and the bar reset to 0 and "Connecting" before a new one
    // starts.
    stopLoader();
    loaderTimer_ = new QTimer(this);
    loaderTimer_->setInterval(1000);
    connect(loaderTimer_, &QTimer::timeout, this, &RemoteTools::loaderTick);
    loaderTimer_->start();
}

void RemoteTools::stopLoader() {
    if (loaderTimer_) {
        loaderTimer_->stop();
        loaderTimer_->deleteLater();
        loaderTimer_ = nullptr;
    }
    setLoaderProgress(0, QStringLiteral("Connecting"));
}

void RemoteTools::loaderTick() {
    if (progress_ > 1.0f) return;
    // The first tick after the endpoint check jumps to 0.11 and clears the flag, so this happens
    // once per check.
    if (endpointCheckDone_) {
        setLoaderProgress(0.11, QStringLiteral("Loading photo"));
        endpointCheckDone_ = false;
    }
    const double p = progress_;
    // Steps per tick: 0.001 up to 0.1, 0.02 to 0.2, 0.01 to 0.9, then 0.001; e.g. from 0.11 the
    // bar passes 0.2 in five ticks, then needs 70 more to pass 0.9.
    if (p <= 0.1) {
        setLoaderProgress(p + 0.001, QStringLiteral("Connecting"));
    } else if (p <= 0.2) {
        setLoaderProgress(p + 0.02, QStringLiteral("Loading photo"));
    } else if (p <= 0.9) {
        setLoaderProgress(p + 0.01, QStringLiteral("Processing"));
    } else {
        setLoaderProgress(p + 0.001, QStringLiteral("Final steps"));
    }
}

void RemoteTools::setLoaderProgress(double value, const QString& label) {
    progress_ = std::clamp(static_cast<float>(value), 0.0f, 1.0f);
    // The bar counts 0 to 1000, rounded; the text shows truncated whole percent, e.g. 0.1234 gives
    // 123 and "12 %".
    ui_.loadingBar->setValue(static_cast<int>(progress_ * 1000.0f + 0.5f));
    ui_.loadingtxt2->setText(label);
    ui_.loadingTxt3->setText(QStringLiteral("%1 %").arg(static_cast<int>(progress_ * 100.0f)) + remoteTimeLeft());
}

QString RemoteTools::remoteTimeLeft() {
    // No estimate without a positive time from an earlier run of the same tool.
    const double expected = job_ ? lastSeconds_[static_cast<size_t>(job_->fx)] : 0.0;
    if (expected <= 0) return {};
    // A run slower than the last one keeps saying a little is left rather than nothing.
    jobTime_.update(std::min(0.99, jobTime_.elapsed() / expected));
    // E.g. a last run of 20 s with 10 s gone gives 0.5 done; at 25 s the fraction is held at 0.99.
    const std::optional<double> left = jobTime_.secondsLeft();
    return left ? QStringLiteral(", ") + QString::fromStdString(timeLeftText(*left)) + QStringLiteral(" left") : QString();
}

void RemoteTools::placeProgressDisplay() {
    QWidget* area = ui_.photoArea;
    // 200 to 460 px wide, otherwise 32 px narrower than the area, centred 20 px above its bottom;
    // e.g. a 300 px area gives 268.
    const int width = std::min(460, std::max(200, area->width() - 32));
    const int height = 52;
    ui_.loadingInd->setGeometry((area->width() - width) / 2, std::max(0, area->height() - height - 20), width, height);
}

bool RemoteTools::eventFilter(QObject* watched, QEvent* event) {
    // Keeps the display placed whenever the photo area is resized.
    if (watched == ui_.photoArea && event->type() == QEvent::Resize) placeProgressDisplay();
    return QObject::eventFilter(watched, event);
}

void RemoteTools::showServerSettings() {
    // The settings cannot be opened while a job runs.
    if (job_) return;
    ServerSettingsDialog::present(host_.editorWindow());
}

// The new tool is owned by the editor window through its QObject parent.
RemoteTools& installRemoteTools(ToolHost& host) { return *new RemoteTools(host); }

RemoteTools* remoteTools(ToolHost& host) {
    return host.editorWindow()->findChild<RemoteTools*>(QStringLiteral("remoteTools"), Qt::FindDirectChildrenOnly);
}

}  // namespace pm
