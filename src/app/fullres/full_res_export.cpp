/*
 * Runs the full-resolution export. start asks the editor for an ExportRequest, may warn that the
 * file will have the working size, and gets a path from fileChooser. exportTo then packs
 * everything into a shared Job and runs it on a serial worker queue, which decodes the original,
 * replays the edits and encodes the result. Progress and the end of the run reach the main thread
 * through mainAsync. finish writes the file only if the job is still the current job_ and was not
 * cancelled, so cancel just sets the flag and drops job_. While job_ is set, start and exportTo do
 * nothing, so only one run exists at a time.
 */
#include "app/fullres/full_res_export.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/fullres/deep_export.h"
#include "engine/fullres/replay.h"
#include "app/fullres/edit_history.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"

namespace pm {
namespace {

// Preferences key for the folder of the last export that was written; finish sets it only after a
// successful write, and suggestedPath reads it.
const QString kFolderKey = QStringLiteral("exportFolder");

// For example, a 4000 by 3000 size gives "4000 × 3000".
QString sizeText(cv::Size size) { return QStringLiteral("%1 × %2").arg(size.width).arg(size.height); }

// A dialog whose Esc and close mean the same as its Cancel button.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* parent, std::function<void()> cancelled) : QDialog(parent), cancelled_(std::move(cancelled)) {}
    // QDialog::reject is not called, so Esc and the close box do not hide the dialog themselves.
    // showProgress passes cancel(), which closes the dialog through closeProgress; without a
    // callback the dialog stays open.
    void reject() override {
        if (cancelled_) cancelled_();
    }

private:
    std::function<void()> cancelled_;
};

}  // namespace

// Shared through shared_ptr by the main thread and the worker lambda, so it outlives a
// FullResExport destroyed mid-run. owner is a QPointer, so lambdas posted to the main thread see
// null once the owner is gone.
struct FullResExport::Job {
    QPointer<FullResExport> owner;
    // The only field both threads touch while the run is on: the main thread sets it, and the
    // worker and replay poll it.
    std::atomic<bool> cancelled{false};
    QString path;
    ExportFormat format = ExportFormat::Jpeg;
    std::vector<EditStep> steps;
    Bytes original;   // empty: the working result is written as it is
    cv::Mat working;  // B, G, R, A: what the editor shows
    // Written by the worker, read once it has posted its end.
    Bytes encoded;
    // The size of the encoded picture, reported in the notice and the log; it is the working size
    // when the original could not be used.
    cv::Size size;
    // Set when the original's bytes do not decode; the working result is exported instead and
    // finish says so.
    bool originalUnreadable = false;
    std::string error;
};

// A function-local static, so a replacement assigned through the returned reference is used by
// every later call.
std::function<QString(QWidget*, const QString&)>& FullResExport::fileChooser() {
    static std::function<QString(QWidget*, const QString&)> chooser = [](QWidget* parent, const QString& suggested) {
        const QString png = QStringLiteral("PNG (*.png)");
        const QString tiff = QStringLiteral("TIFF (*.tif *.tiff)");
        // Preselects the filter matching the suggested name's extension; with no match the dialog
        // keeps its first filter, JPEG.
        QString type = suggested.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)   ? png
                       : suggested.endsWith(QStringLiteral(".tif"), Qt::CaseInsensitive) ? tiff
                                                                                         : QString();
        const QString path = QFileDialog::getSaveFileName(
            parent, QStringLiteral("Export full resolution"), suggested,
            QStringLiteral("JPEG (*.jpg *.jpeg);;") + png + QStringLiteral(";;") + tiff, &type);
        // The dialog writes the picked filter back into type, so a name typed without an extension
        // gets that filter's one.
        return path.isEmpty() ? path : exportPathOfType(path, type);
    };
    return chooser;
}

FullResExport::FullResExport(QWidget* parent, std::function<ExportRequest()> request,
                             std::function<void(const QString&)> notify)
    : QObject(parent), parent_(parent), request_(std::move(request)), notify_(std::move(notify)) {
    setObjectName(QStringLiteral("fullResExport"));
    // A serial queue, so jobs run one after another on one worker.
    queue_ = DispatchQueue::serial("fullres-export");
}

FullResExport::~FullResExport() {
    // Flags the running job so the replay stops soon; the worker's own shared_ptr keeps the Job
    // alive, and the null owner keeps its posted callbacks from touching this object.
    if (job_) job_->cancelled = true;
    job_.reset();
    // The replay polls the flag between and inside its steps, so this wait is short.
    queue_.reset();
}

QString FullResExport::suggestedPath(const QString& original) const {
    QString folder = Preferences::valueForKey(kFolderKey).toString();
    // Falls back when nothing is remembered or the remembered folder is gone: the original's
    // folder, else the first Pictures location, else home.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
        folder = !original.isEmpty() ? QFileInfo(original).absolutePath()
                                     : (pictures.isEmpty() ? QDir::homePath() : pictures.first());
    }
    const QFileInfo info(original);
    // completeBaseName keeps every dot but the last: "/scans/roll.2.tif" gives "roll.2-fullres".
    const QString base = original.isEmpty() ? QStringLiteral("photomend-export") : info.completeBaseName() + "-fullres";
    // A PNG or a scan's TIFF is suggested back in its own type, which keeps its depth.
    const QString type = info.suffix().toLower();
    // "PNG" gives "png", "tif" or "TIFF" gives "tif", and anything else, such as "jpeg" or no
    // suffix, gives "jpg".
    const QString suffix = type == QStringLiteral("png") ? type : type.startsWith(QStringLiteral("tif")) ? "tif" : "jpg";
    return QDir(folder).filePath(base + "." + suffix);
}

void FullResExport::start() {
    if (job_) return;
    // Taken here only for the checks. chooseAndExport and exportTo ask again, because the original
    // pointer is valid only until the event loop runs, and the alert and file dialog both run it.
    const ExportRequest request = request_();
    if (request.shown.isNull()) {
        notify_(QStringLiteral("Open a photo first: there is nothing to export yet."));
        return;
    }
    // With the original at hand, the name is asked straight away.
    if (request.original && request.original->isKnown()) {
        chooseAndExport();
        return;
    }
    // Told before a name is asked for, not only in the notice afterwards: the file will not
    // have the photo's own size.
    const Picture& shown = request.shown;
    // Export runs chooseAndExport; Cancel has no action, so nothing more happens.
    presentAlert(parent_, QStringLiteral("Export at working size"),
                 QStringLiteral("This photo was reopened from the last session and its original file is not at hand, "
                                "so the export will have the working size, %1, not the photo's own size.")
                     .arg(sizeText(shown.raster.size())),
                 {{QStringLiteral("Cancel"), AlertAction::Style::Cancel, {}},
                  {QStringLiteral("Export"), AlertAction::Style::Default, [this] { chooseAndExport(); }}});
}

void FullResExport::chooseAndExport() {
    const ExportRequest request = request_();
    // With no original path, suggestedPath proposes "photomend-export.jpg".
    const QString path = fileChooser()(parent_, suggestedPath(request.original ? request.original->path : QString()));
    if (path.isEmpty()) return;  // cancelled: nothing happens
    exportTo(path);
}

void FullResExport::exportTo(const QString& chosen) {
    // Also guarded here because tests and callers can reach exportTo without start.
    if (job_) return;
    ExportRequest request = request_();
    if (request.shown.isNull()) return;
    QString path = chosen;
    // "scan" becomes "scan.jpg"; a name with any suffix is left for exportFormatFor to judge.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".jpg");
    const std::optional<ExportFormat> format = exportFormatFor(QFile::encodeName(path).toStdString());
    // An unknown suffix stops here, before a Job or dialog exists.
    if (!format) {
        presentError(parent_, QStringLiteral("photomend exports JPEG (.jpg), PNG (.png) or TIFF (.tif) files. "
                                          "Choose a name ending in one of these."));
        return;
    }

    // The worker sees only this Job, never the editor's record, which is valid only until the
    // event loop runs again.
    auto job = std::make_shared<Job>();
    job->owner = this;
    job->path = path;
    job->format = *format;
    job->steps = std::move(request.steps);
    if (request.original) job->original = request.original->bytes;
    // Kept as the output whenever there is no original or it does not decode.
    job->working = imageMatFromPicture(request.shown);
    // Set before showProgress, which reads job_->path for its title.
    job_ = job;

    QStringList notes;
    if (job->original.empty()) {
        notes << QStringLiteral("The photo's original file is not at hand (it was reopened from the last "
                                "session), so the export has the working size, %1.")
                     .arg(sizeText(job->working.size()));
    } else {
        notes << (job->steps.empty() ? QStringLiteral("No edit since the photo was opened: its own pixels are written.")
                                     : QStringLiteral("%1 since the photo was opened made again on its own pixels.")
                                           .arg(job->steps.size() == 1 ? QStringLiteral("The edit")
                                                                       : QStringLiteral("The %1 edits").arg(job->steps.size())));
    }
    // The note on dropped depth and the note on kept depth exclude each other; an 8-bit original
    // gets neither.
    if (exportDropsDepth(job->original, job->format)) {
        notes << QStringLiteral("JPEG holds 8 bits per channel: this photo's 16 are written as 8. "
                                "Export as PNG or TIFF to keep them.");
    } else if (!job->original.empty() && job->format != ExportFormat::Jpeg && bitsPerChannelOf(job->original) > 8) {
        notes << QStringLiteral("The photo's 16 bits per channel are kept where no edit changed it.");
    }
    // foldedSteps comes from the editor's request; those edits reach the replay at the working
    // resolution.
    if (request.foldedSteps > 0) {
        notes << QStringLiteral("To keep memory bounded, the %1 oldest edits replay at the working resolution: "
                                "their areas are no sharper than on screen.")
                     .arg(request.foldedSteps);
    }
    logLine("full-resolution export to %s: %lu steps, original %s", QFile::encodeName(path).constData(),
            static_cast<unsigned long>(job->steps.size()), job->original.empty() ? "not at hand" : "kept");
    showProgress(notes.join(QStringLiteral("\n")));

    // Captures the Job, not this; the owner is reached only on the main thread through job->owner.
    queue_->async([job] {
        // Each update is posted to the main thread and applied only if the owner still exists and
        // this job is still its job_, so late updates from a cancelled run are dropped.
        const auto post = [job](int done, int total, QString what) {
            mainAsync([job, done, total, what = std::move(what)] {
                if (job->owner && job->owner->job_ == job) job->owner->setProgress(done, total, what);
            });
        };
        try {
            cv::Mat out;
            if (!job->original.empty()) {
                post(0, 1, QStringLiteral("Decoding the original…"));
                std::string reason;
                std::optional<cv::Mat> full = decodeFullResolution(job->original, &reason);
                // A failed decode is not an error: the run goes on to encode the working result.
                if (!full) {
                    logLine("the original does not decode (%s): the working result is exported", reason.c_str());
                    job->originalUnreadable = true;
                } else {
                    ReplayControl control;
                    control.cancelled = [job] { return job->cancelled.load(); };
                    // done counts edits with a fraction, such as 2.37 of 5: edit 2, percent 37,
                    // posted as 237 of 500 with "Edit 3 of 5…". At done 5.0, edit is clamped to 4
                    // and percent becomes 100. The key edit*101+percent is different for each pair
                    // because percent runs from 0 to 100, and an unchanged key posts nothing.
                    control.progress = [post, shown = std::make_shared<int>(-1)](double done, int total) {
                        if (total <= 0) return;
                        // Inside a long edit the bar moves by whole percents; nothing is posted
                        // between them.
                        const int edit = std::clamp(static_cast<int>(done), 0, total - 1);
                        const int percent = std::clamp(static_cast<int>((done - edit) * 100.0), 0, 100);
                        if (*shown == edit * 101 + percent) return;
                        *shown = edit * 101 + percent;
                        // The dialog adds the whole export's percentage and the time left.
                        post(edit * 100 + percent, total * 100,
                             QStringLiteral("Edit %1 of %2…").arg(edit + 1).arg(total));
                    };
                    std::optional<cv::Mat> replayed = replayEdits(*full, job->steps, control);
                    if (!replayed) return;  // cancelled: the owner has moved on already
                    if (job->format != ExportFormat::Jpeg && bitsPerChannelOf(job->original) > 8)
                        post(1, 1, QStringLiteral("Keeping the scan's 16 bits…"));
                    // Given the original's bytes, its decoded pixels and the replayed pixels, so
                    // the format decides how they are combined.
                    out = exportPixels(job->original, std::move(*full), std::move(*replayed), job->format);
                }
            }
            // A run cancelled during decoding or replay stops here without encoding or posting its
            // end.
            if (job->cancelled.load()) return;
            if (out.empty()) out = job->working;
            post(1, 1, QStringLiteral("Encoding…"));
            // The original's bytes go along with the pixels, which is how the file gets the
            // original's metadata.
            job->encoded = encodeExport(out, job->format, job->original);
            job->size = out.size();
            if (job->encoded.empty()) job->error = "the picture could not be encoded";
        } catch (const std::bad_alloc&) {
            job->error = "there was not enough memory for the photo at its own size";
        } catch (const std::exception& e) {
            job->error = e.what();
        }
        // Reached after success or a caught failure; the cancelled paths return before this point.
        mainAsync([job] {
            if (job->owner) job->owner->finish(job);
        });
    });
}

void FullResExport::finish(const std::shared_ptr<Job>& job) {
    // Ignores a job that was cancelled or replaced after it posted its end.
    if (job != job_ || job->cancelled.load()) return;
    job_.reset();
    closeProgress();
    // An error means nothing is written, not even the working result.
    if (!job->error.empty()) {
        logLine("full-resolution export failed: %s", job->error.c_str());
        presentError(parent_, QStringLiteral("The export failed: %1. Nothing was written.")
                               .arg(QString::fromStdString(job->error)));
        return;
    }
    // Written here, on the main thread, so a Cancel that arrived first always means no file.
    std::string error;
    // Written through writeFileAtomically, as the alternative to writing the file in place.
    if (!writeFileAtomically(QFile::encodeName(job->path).toStdString(), job->encoded, &error)) {
        logLine("full-resolution export not written: %s", error.c_str());
        presentError(parent_, QStringLiteral("The export could not be written to %1:\n%2")
                               .arg(QDir::toNativeSeparators(job->path), QString::fromStdString(error)));
        return;
    }
    // Remembered only after a successful write, so a failed export does not change the next
    // suggestion.
    Preferences::setValue(kFolderKey, QFileInfo(job->path).absolutePath());
    logLine("full-resolution export written: %dx%d, %lu bytes", job->size.width, job->size.height,
            static_cast<unsigned long>(job->encoded.size()));
    QString notice = QStringLiteral("Exported %1 to %2").arg(sizeText(job->size), QFileInfo(job->path).fileName());
    // originalUnreadable is checked first: in that case original is not empty, so the second note
    // would not apply.
    if (job->originalUnreadable)
        notice += QStringLiteral(" (the original file could not be decoded: this is the working size)");
    else if (job->original.empty())
        notice += QStringLiteral(" (working size: the original file is not at hand)");
    notify_(notice);
}

QDialog* FullResExport::progressDialog() const { return dialog_.data(); }

// Does not wait for the worker: it keeps running until it polls the flag, and everything it posts
// afterwards is ignored because job_ no longer matches.
bool FullResExport::cancel() {
    if (!job_) return false;
    job_->cancelled = true;
    job_.reset();
    closeProgress();
    logLine("full-resolution export cancelled");
    return true;
}

void FullResExport::showProgress(const QString& notes) {
    // Closes any dialog left from an earlier run, so only one is shown.
    closeProgress();
    // Esc or the close box cancels the run, as the Cancel button does.
    auto* dialog = new ProgressDialog(parent_, [this] { cancel(); });
    dialog->setObjectName(QStringLiteral("fullResExportDialog"));
    dialog->setWindowTitle(QStringLiteral("Export full resolution"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    // Needs job_ to be set, which exportTo does before calling this.
    auto* title = new QLabel(QStringLiteral("Exporting %1").arg(QFileInfo(job_->path).fileName()), dialog);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    auto* notesLabel = new QLabel(notes, dialog);
    notesLabel->setObjectName(QStringLiteral("exportNotes"));
    notesLabel->setWordWrap(true);
    auto* step = new QLabel(QStringLiteral("Starting…"), dialog);
    step->setObjectName(QStringLiteral("exportStep"));
    auto* bar = new QProgressBar(dialog);
    // A 0 to 0 range shows a busy bar until the first setProgress gives real numbers.
    bar->setRange(0, 0);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("exportCancelBtn"));
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    for (QWidget* w : std::initializer_list<QWidget*>{title, notesLabel, step, bar}) layout->addWidget(w);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(420);
    // QPointer fields read null once the dialog is deleted, so setProgress and closeProgress check
    // them.
    dialog_ = dialog;
    stepLabel_ = step;
    bar_ = bar;
    // Restarted for each run, so time-left estimates do not carry over from the last run.
    timeLeft_.restart();
    dialog->show();
}

void FullResExport::setProgress(int done, int total, const QString& what) {
    if (bar_) {
        // max(1, total) avoids a 0 to 0 range, which would turn the bar back into a busy
        // indicator.
        bar_->setRange(0, std::max(1, total));
        bar_->setValue(std::clamp(done, 0, std::max(1, total)));
    }
    // For example, 237 of 500 feeds a fraction of 0.474.
    if (total > 0) timeLeft_.update(double(done) / total);
    if (stepLabel_) stepLabel_->setText(what + QStringLiteral("  ") + QString::fromStdString(timeLeft_.text()));
}

void FullResExport::closeProgress() {
    if (dialog_) {
        dialog_->hide();
        // Deferred with deleteLater because this can run from inside the dialog's own reject or
        // its Cancel button's handler.
        dialog_->deleteLater();
    }
    dialog_ = nullptr;
}

QString exportPathOfType(const QString& path, const QString& chosenType) {
    // A name that already has a suffix is returned unchanged, even if it disagrees with the picked
    // type: "scan.jpeg" with PNG picked stays "scan.jpeg".
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty()) return path;
    // Matches the start of the filter text, so "PNG (*.png)" gives ".png" and "TIFF (*.tif
    // *.tiff)" gives ".tif".
    if (chosenType.startsWith(QStringLiteral("PNG"))) return path + QStringLiteral(".png");
    if (chosenType.startsWith(QStringLiteral("TIFF"))) return path + QStringLiteral(".tif");
    return path + QStringLiteral(".jpg");
}

FullResExport* fullResExport(const QObject& window) {
    // Found by the object name set in the constructor, looking at direct children only.
    return window.findChild<FullResExport*>(QStringLiteral("fullResExport"), Qt::FindDirectChildrenOnly);
}

}  // namespace pm
