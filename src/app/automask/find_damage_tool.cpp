#include "app/automask/find_damage_tool.h"

#include <QEvent>
#include <QFile>
#include <QPointer>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/restore/damage_model.h"
#include "app/automask/automask_tool.h"
#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/platform/dispatch.h"
#include "app/platform/resource_path.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

std::string resourceFile(const QString& name, const QString& type) {
    return QFile::encodeName(pathForResource(name, type)).toStdString();
}

}  // namespace

// One detection. The worker reads the copies taken on the main thread and writes `model`
// (when it had to read it), `mask` and the error fields.
struct FindDamageTool::Run {
    QPointer<FindDamageTool> tool;
    cv::Mat image;  // B, G, R
    std::string modelPath;
    std::string cascadePath;
    std::shared_ptr<const DamageModel> model;
    cv::Mat mask;  // B, G, R: white lines on black, as the automatic mask
    std::string error;
    bool modelMissing = false;
};

FindDamageTool::FindDamageTool(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("findDamageTool");
    connect(ui_.findDamageBtn, &QPushButton::clicked, this, &FindDamageTool::findDamage);
    ui_.maskBtn->installEventFilter(this);
    setEnabledWithOpacity(ui_.findDamageBtn, ui_.maskBtn->isEnabled());
}

FindDamageTool::~FindDamageTool() = default;

FindDamageTool& findDamageTool(ToolHost& host) {
    return *findTool<FindDamageTool>(host);
}

// Both buttons start a mask, and whatever makes Auto mask unavailable (no photo yet, a run
// under way) makes Find damage unavailable too.
bool FindDamageTool::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.maskBtn && event->type() == QEvent::EnabledChange)
        setEnabledWithOpacity(ui_.findDamageBtn, ui_.maskBtn->isEnabled());
    return QObject::eventFilter(watched, event);
}

void FindDamageTool::findDamage() {
    EditorState& s = host_.state();
    if (run_ || s.imageMat.empty()) return;
    mainSync([this] {
        host_.disableUI();
        maskTool(host_).maskLoading();
    });
    s.maskPainted = false;
    setEnabledWithOpacity(ui_.repairBtn, false);

    auto run = std::make_shared<Run>();
    run->tool = this;
    cv::cvtColor(s.imageMat, run->image, s.imageMat.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    run->model = model_;
    if (!run->model) {
        run->modelPath = resourceFile(QStringLiteral("models/damage_detector"), QStringLiteral("onnx"));
        // Not shipped: the engine names the file it should have found.
        if (run->modelPath.empty()) run->modelPath = kDamageModelResource;
    }
    run->cascadePath = resourceFile(QStringLiteral("haarcascade_frontalface_default"), QStringLiteral("xml"));
    run_ = run;

    DispatchQueue::concurrent("DISPATCH_QUEUE_CONCURRENT")->async([run] {
        try {
            if (!run->model) {
                try {
                    run->model = std::make_shared<const DamageModel>(run->modelPath);
                } catch (const std::runtime_error&) {
                    run->modelMissing = true;
                    throw;
                }
            }
            cv::cvtColor(run->model->detect(run->image, run->cascadePath), run->mask, cv::COLOR_GRAY2BGR);
        } catch (const std::exception& e) {
            logLine("finding damage failed: %s", e.what());
            run->error = e.what();
        }
        mainAsync([run] {
            if (run->tool) run->tool->finish(run);
        });
    });
}

void FindDamageTool::finish(const std::shared_ptr<Run>& run) {
    if (run != run_) return;
    run_.reset();
    AutoMaskTool& masks = autoMaskTool(host_);
    if (!run->error.empty()) {
        const QString key = run->modelMissing ? QStringLiteral("nodamagemodel") : QStringLiteral("finddamagefailed");
        masks.endMaskWithoutChange(localizedString(key) + QStringLiteral("\n") + QString::fromStdString(run->error));
        return;
    }
    model_ = run->model;
    masks.showMaskForCorrection(run->mask);
}

}  // namespace pm
