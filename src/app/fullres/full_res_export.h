#pragma once
// "Export full resolution…": every edit since the photo was opened made again on the photo's own
// pixels, written as JPEG, PNG or TIFF with the original's metadata. The replay runs on a worker
// queue behind a progress dialog whose Cancel (or Esc) drops the run; nothing is written then.
// Save keeps writing the working result to the photo library.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "engine/core/picture.h"
#include "engine/core/time_left.h"
#include "app/fullres/edit_history.h"

class QDialog;
class QLabel;
class QProgressBar;

namespace pm {

class DispatchQueue;

// What an export works from, asked of the editor when the export starts: the picture on
// screen, the original file it was opened from, and the edits to make again on it.
struct ExportRequest {
    Picture shown;  // null when no photo is open
    // The editor's own record of the original file, not a copy (a scan's bytes can be tens of
    // megabytes): valid until the editor's event loop runs again, which is all the export needs.
    const OriginalPhoto* original = nullptr;
    std::vector<EditStep> steps;
    // How many of the oldest edits were folded into one at the working size to bound memory.
    std::size_t foldedSteps = 0;
};

class FullResExport : public QObject {
    Q_OBJECT
public:
    // The file dialog: returns the chosen path, or an empty text when the user cancels. It is
    // offered `suggested` (a name in the last used folder). Tests replace it.
    static std::function<QString(QWidget* parent, const QString& suggested)>& fileChooser();

    // `request` tells what to export when asked; `notify` shows a short notice (the result, or
    // why nothing was exported) the way the editor shows hints. Dialogs open over `parent`.
    FullResExport(QWidget* parent, std::function<ExportRequest()> request, std::function<void(const QString&)> notify);
    ~FullResExport() override;

    // The button's and the shortcut's action: asks for a name, then starts the run. A photo
    // without its original file (the last-worked photo) is first said to export at the working
    // size, with Export and Cancel.
    void start();
    // Starts the run writing to `path` (its extension picks the format).
    void exportTo(const QString& path);
    // Drops a running export; returns whether one was running.
    bool cancel();
    bool isRunning() const { return bool(job_); }
    // The progress dialog while a run is on, for tests and screenshots.
    QDialog* progressDialog() const;

private:
    struct Job;
    QString suggestedPath(const QString& original) const;
    void chooseAndExport();
    void showProgress(const QString& notes);
    void setProgress(int done, int total, const QString& what);
    void finish(const std::shared_ptr<Job>& job);
    void closeProgress();

    QWidget* parent_;
    std::function<ExportRequest()> request_;
    std::function<void(const QString&)> notify_;
    std::shared_ptr<Job> job_;
    std::shared_ptr<DispatchQueue> queue_;
    QPointer<QDialog> dialog_;
    QPointer<QLabel> stepLabel_;
    QPointer<QProgressBar> bar_;
    TimeLeft timeLeft_;  // of the run on screen
};

// The chosen name with the extension of the file type picked in the save dialog when the name
// has none ("scan" with PNG picked is "scan.png"); JPEG when no type was picked.
QString exportPathOfType(const QString& path, const QString& chosenType);

// The export made for a window (the editor screen makes its own).
FullResExport* fullResExport(const QObject& window);

}  // namespace pm
