/*
 * Adds Load mask… and Save mask… buttons to the tool02 panel and does the file work behind them.
 * Loading reads a picture and runs the engine's shape check. It then scales the picture to the
 * working size and checks coverage, and only on success replaces selMat and maskMat and hands over
 * to the mask tool for editing. Saving takes currentMask(), asks for a size only when the photo's
 * size differs from the working size, and encodes the mask as PNG. It then writes the file
 * atomically. Both dialogs are reached through replaceable static choosers.
 */
#include "app/painting/mask_files.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <opencv2/imgproc.hpp>

#include "engine/automask/mask_file.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/platform/alerts.h"
#include "app/platform/hint_bubble.h"

namespace pm {
namespace {

const QString kPngFilter = QStringLiteral("PNG masks (*.png)");

// For example, 1200 × 800.
QString sizeText(cv::Size size) { return QStringLiteral("%1 × %2").arg(size.width).arg(size.height); }

// Converts the path to the local file-system encoding for the engine's std::string paths.
std::string localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QPushButton* panelButton(QWidget* panel, const char* name, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, panel);
    b->setObjectName(name);
    b->setToolTip(tip);
    // These buttons take focus from Tab only, not from a click.
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

std::function<QString(QWidget*)>& MaskFiles::openChooser() {
    // A function-local static; assigning a new function through the returned reference changes
    // every later dialog.
    static std::function<QString(QWidget*)> chooser = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Load mask"), QDir::homePath(), kPngFilter);
    };
    return chooser;
}

std::function<QString(QWidget*)>& MaskFiles::saveChooser() {
    static std::function<QString(QWidget*)> chooser = [](QWidget* parent) {
        QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save mask"),
                                                    QDir::home().filePath(QStringLiteral("mask.png")), kPngFilter);
        // Adds .png when missing, so "mask" becomes "mask.png". "MASK.PNG" is kept as it is
        // because the check ignores case.
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) path += ".png";
        return path;
    };
    return chooser;
}

MaskFiles::MaskFiles(ToolHost& host) : QObject(host.editorWindow()), host_(host), ui_(host.outlets()) {
    setObjectName("maskFiles");
    load_ = panelButton(ui_.tool02, "loadMaskBtn", QStringLiteral("Load mask…"),
                        QStringLiteral("Take a PNG mask of the photo's shape; white marks what to fill"));
    save_ = panelButton(ui_.tool02, "saveMaskBtn", QStringLiteral("Save mask…"),
                        QStringLiteral("Write this mask as a PNG, for photomend-cli fill or later"));
    auto* pair = new QWidget(ui_.tool02);
    auto* row = new QHBoxLayout(pair);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(load_);
    row->addWidget(save_);
    row->addStretch(1);
    // The pair sits in row 4 of the panel's grid, spanning columns 0 and 1.
    ui_.tool02->addControl(pair, 4, 0, 1, 2);
    connect(load_, &QPushButton::clicked, this, &MaskFiles::loadMask);
    connect(save_, &QPushButton::clicked, this, &MaskFiles::saveMask);
}

cv::Mat MaskFiles::currentMask() const {
    const EditorState& s = host_.state();
    const cv::Size size = s.imageMat.size();
    // No working image means no mask, which saveMask reports as nothing to save.
    if (size.area() <= 0) return {};
    // What an apply would fill: the painted overlay, else the automatic mask on screen, else
    // the selection the last fill used.
    if (s.maskPainted && !s.maskImage.isNull()) return cvMatGrayFromUIImage(imageWithImage(s.maskImage, size.width, size.height));
    if (s.paintEnabled && !s.maskMat.empty()) return fillMaskFor(s.maskMat, size);
    if (!s.selMat.empty()) return fillMaskFor(s.selMat, size);
    return {};
}

void MaskFiles::loadMask() {
    const QString path = openChooser()(host_.editorWindow());
    if (!path.isEmpty()) loadFrom(path);
}

bool MaskFiles::loadFrom(const QString& path) {
    EditorState& s = host_.state();
    const cv::Size working = s.imageMat.size();
    // With no working image the load is refused without a message.
    if (working.area() <= 0) return false;
    const std::string name = localPath(path);
    std::string why;
    const auto picture = readPicture(name, &why);
    // A failed read reports the reader's reason; otherwise the file's size is checked against the
    // working size.
    std::optional<std::string> problem = picture ? maskShapeProblem(name, picture->raster.size(), working) : why;
    cv::Mat mask;
    if (!problem) {
        mask = maskAtWorkingSize(*picture, working);
        // Coverage is checked only after scaling, on the mask as it would be used.
        problem = maskCoverageProblem(name, cv::countNonZero(mask), working);
    }
    if (problem) {
        logLine("mask not loaded: %s", problem->c_str());
        presentError(host_.editorWindow(), QString::fromStdString(*problem));
        return false;
    }
    logLine("mask loaded from %s", name.c_str());
    // The file becomes the selection and is opened for painting, as Edit mask opens it.
    s.selMat = mask;
    s.maskMat = s.selMat;
    maskTool(host_).editCurrentMask();
    return true;
}

void MaskFiles::saveMask() {
    const cv::Size working = host_.state().imageMat.size();
    const cv::Size photo = host_.state().openedPhotoSize;
    // This only tests for a mask; saveTo computes it again at write time.
    if (currentMask().empty()) {
        host_.ShowAlert(QStringLiteral("There is no mask to save yet: make one with Auto mask or New mask, or load one."));
        return;
    }
    // The alert's actions can run after this object is gone; saveAt then does nothing.
    QPointer<MaskFiles> self(this);
    const auto saveAt = [self](bool photoSize) {
        if (!self) return;
        const QString path = saveChooser()(self->host_.editorWindow());
        if (!path.isEmpty()) self->saveTo(path, photoSize);
    };
    // The question is asked only when the photo's size is known and differs. A 4000 × 3000 photo
    // worked at 2000 × 1500 offers both sizes, and otherwise the working size is saved directly.
    if (photo.area() <= 0 || photo == working) {
        saveAt(false);
        return;
    }
    presentAlert(host_.editorWindow(), QStringLiteral("Save mask"),
                 QStringLiteral("At which size? The working size fills exactly as this panel does; the photo's own "
                                "size matches the original file."),
                 {{QStringLiteral("Working size (%1)").arg(sizeText(working)), AlertAction::Style::Default,
                   [saveAt] { saveAt(false); }},
                  {QStringLiteral("Photo size (%1)").arg(sizeText(photo)), AlertAction::Style::Default,
                   [saveAt] { saveAt(true); }},
                  {QStringLiteral("Cancel"), AlertAction::Style::Cancel, nullptr}});
}

bool MaskFiles::saveTo(const QString& path, bool photoSize) {
    cv::Mat mask = currentMask();
    if (mask.empty()) return false;
    const cv::Size photo = host_.state().openedPhotoSize;
    // Rescales only when the photo size was chosen, is known, and differs from the mask's size.
    if (photoSize && photo.area() > 0 && photo != mask.size()) {
        // Nearest neighbour keeps the marks where they were drawn, without a grey fringe.
        cv::resize(mask, mask, photo, 0, 0, cv::INTER_NEAREST);
    }
    std::string why;
    const Bytes bytes = encodePng(Picture::fromRaster(mask));
    // Either no encoded bytes or a failed write shows the error and returns false.
    if (bytes.empty() || !writeFileAtomically(localPath(path), bytes, &why)) {
        logLine("mask not saved: %s", why.c_str());
        presentError(host_.editorWindow(), QStringLiteral("The mask could not be written to %1:\n%2")
                               .arg(QDir::toNativeSeparators(path), QString::fromStdString(why)));
        return false;
    }
    logLine("mask saved: %dx%d", mask.cols, mask.rows);
    // The confirmation names only the file, not its folder.
    host_.ShowAlert(QStringLiteral("Mask saved, %1, to %2").arg(sizeText(mask.size()), QFileInfo(path).fileName()));
    return true;
}

MaskFiles& maskFiles(ToolHost& host) {
    // Expects a MaskFiles to be registered with the host and dereferences what findTool returns.
    return *findTool<MaskFiles>(host);
}

}  // namespace pm
