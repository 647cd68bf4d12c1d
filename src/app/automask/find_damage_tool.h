#pragma once
// Find damage in the mask panel (tool02): the learned damage detector marks scratches, cracks,
// hairs, dust and specks of the working image, here on this computer, and its mask is shown for
// the brush to correct before Repair fills it, as the automatic mask is. The detection runs on
// a worker thread behind the mask overlay; the model is read at the first run and kept.
#include <QObject>
#include <QString>
#include <memory>

namespace pm {

class DamageModel;
class ToolHost;
struct EditorOutlets;

class FindDamageTool : public QObject {
    Q_OBJECT
public:
    // Connects the Find damage button and keeps it enabled exactly when Auto mask is.
    explicit FindDamageTool(ToolHost& host);
    ~FindDamageTool() override;

    void findDamage();
    // From the button until the mask (or the reason there is none) is on screen.
    bool isWorking() const { return bool(run_); }

    struct Run;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void finish(const std::shared_ptr<Run>& run);

    ToolHost& host_;
    EditorOutlets& ui_;
    std::shared_ptr<const DamageModel> model_;
    std::shared_ptr<Run> run_;
};

FindDamageTool& findDamageTool(ToolHost& host);

}  // namespace pm
