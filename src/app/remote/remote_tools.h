#pragma once
// The three remote tools: auto repair (tool01), colourise (tool09) and face restore (tool10).
// They share one job: show the progress display, run the server-switch check, send the picture
// to the chosen server, and install the answer as the new current image with an undo step.
//
// The transfers, the decoding and the local fill of an auto-repair mask run on a worker queue;
// the result is installed on the main thread. While a job runs, input is suspended, so no
// tool, Open, Undo, Save, drop or second job can change the picture the answer replaces.
#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/time_left.h"
#include "engine/remote/protocol.h"
#include "app/host/tool.h"

class QTimer;

namespace pm {

class ToolHost;
struct EditorOutlets;
class DispatchQueue;

class RemoteTools : public QObject {
    Q_OBJECT
public:
    // Installs the three panels' actions; the object is a child of the editor screen.
    explicit RemoteTools(ToolHost& host);
    // A running job is cancelled and its worker waited for.
    ~RemoteTools() override;

    // The job starts of the three panels.
    void genAutoMask();
    void autoColorize();
    void restFaces();

    // The progress display. The timer keeps ticking after a job until the next startLoader.
    void startLoader();
    void stopLoader();
    void loaderTick();
    float loaderProgress() const { return progress_; }
    bool endpointCheckDone() const { return endpointCheckDone_; }

    // The server-switch check; the completion runs on the main thread.
    void runDestCheck(std::function<void(bool done, const std::string& error)> completion);
    // Sends the picture to url; the answer is handled as the tool `fx` needs.
    void requestImageProcessing(const std::string& url, RemoteTool fx, const Picture& image);

    bool isRunning() const { return bool(job_); }
    // Esc: the transfer is aborted (or its answer dropped when it arrives), the picture and the
    // history stay as they were and the panel can be used again. False when no job runs.
    bool cancelJob();

    // The transfers' time limits in seconds (the check's and the image request's). Tests
    // shorten them.
    struct Timeouts {
        long check = kSwitchCheckTimeoutSeconds;
        long request = kImageRequestTimeoutSeconds;
        int localServerStart = 30;
    };
    static Timeouts& timeouts();

    void showServerSettings();

private:
    // One panel's face towards the editor screen: its start button for Enter, and Esc stops
    // whichever job runs.
    class Panel : public Tool {
    public:
        Panel(RemoteTools& tools, QAbstractButton* start) : tools_(tools), start_(start) {}
        QAbstractButton* applyButton() const override { return start_; }
        bool cancel() override { return tools_.cancelJob(); }

    private:
        RemoteTools& tools_;
        QAbstractButton* start_;
    };
    std::array<std::unique_ptr<Panel>, 3> panels_;

    struct Job;
    void startJob(RemoteTool fx);
    void checkThenSend(const std::shared_ptr<Job>& job);
    void installResult(const std::shared_ptr<Job>& job, const RemoteOutcome& outcome);
    void showConnectionError();
    void finishJob(const std::shared_ptr<Job>& job);
    void setLoaderProgress(double value, const QString& label);
    void placeProgressDisplay();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ToolHost& host_;
    EditorOutlets& ui_;
    QTimer* loaderTimer_ = nullptr;
    float progress_ = 0;  // the bar's value: single precision, clamped to 0..1
    bool endpointCheckDone_ = false;
    // The bar's stages advance at a pace of their own, not the server's; the time left comes
    // from how long the same tool took last time in this session, once it has answered.
    TimeLeft jobTime_;
    std::array<double, 3> lastSeconds_{};  // by RemoteTool, 0 when not known yet
    QString remoteTimeLeft();
    std::shared_ptr<Job> job_;
    std::shared_ptr<DispatchQueue> queue_;
};

RemoteTools& installRemoteTools(ToolHost& host);
// The editor screen's remote tools (installed by its constructor).
RemoteTools* remoteTools(ToolHost& host);

}  // namespace pm
