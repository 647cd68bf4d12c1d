// Photo intake: bringing a photo into the editor from the picker, the command line, a drop or
// the last-worked photo, and resetting the editor to a clean start for it.
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/core/system_info.h"
#include "app/automask/automask_tool.h"
#include "app/core/open_folder.h"
#include "app/core/saving.h"
#include "app/fullres/edit_history.h"
#include "app/platform/alerts.h"
#include "app/platform/animation.h"
#include "app/platform/dispatch.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm {

std::function<QString(QWidget*)>& ViewController::photoPicker() {
    static std::function<QString(QWidget*)> picker = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open a photo"), openDialogStartFolder(),
                                            photoFileFilter());
    };
    return picker;
}

void ViewController::showPick() {
    const QString path = photoPicker()(this);
    // Without a window manager to hand it back, the keyboard focus would stay with the closed
    // dialog and the next Tab or shortcut would go nowhere.
    activateWindow();
    if (path.isEmpty()) return;  // cancelled: the editor stays as it was
    rememberOpenedPhoto(path);
    openPhotoFile(path);
}

namespace {

// A notice after opening joins the hint already on screen (the welcome of a first photo)
// instead of replacing it.
void showOpeningNotice(ViewController& vc, const QString& notice) {
    const HintBubble* shown = HintBubble::current();
    vc.ShowAlert(shown ? shown->text() + QStringLiteral("\n\n") + notice : notice);
}

QString fileNames(const QStringList& paths) {
    QStringList names;
    for (const QString& path : paths) names << QFileInfo(path).fileName();
    if (names.size() > 3) {
        const qsizetype more = names.size() - 2;
        names = names.mid(0, 2);
        names << QStringLiteral("%1 more").arg(more);
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace

bool ViewController::openPhotoFile(const QString& path) {
    const std::string name = QFile::encodeName(path).toStdString();
    std::string error;
    std::optional<Bytes> bytes;
    std::optional<Picture> picture;
    try {
        bytes = readPhotoFile(name, &error);
        std::string why;
        if (bytes && !(picture = decodePicture(*bytes, &why))) error = name + ": " + why;
    } catch (const std::exception& e) {
        error = e.what();  // memory ran out reading or decoding it
    }
    if (picture && !fitsWorkingResolution(*picture, workingResolutionFor(physicalMemory()))) {
        picture.reset();
        error = "the photo is too narrow to edit";
    }
    if (!picture) {
        // Nothing of the editor has been touched yet, so a refused file changes nothing.
        logLine("photo refused: %s", error.c_str());
        presentError(this, localizedString("notphoto") + QStringLiteral("\n") + QString::fromStdString(error));
        return false;
    }
    loadSequence(*picture, LoadPath::Picker);
    picture.reset();
    const std::string pages = pagesNotice(QFile::encodeName(QFileInfo(path).fileName()).toStdString(), *bytes);
    // The file's own bytes, for an export at the photo's own size even if the file moves.
    editHistory().setOriginal({path, std::move(*bytes)});
    if (!pages.empty()) {
        logLine("%s", pages.c_str());
        showOpeningNotice(*this, QString::fromStdString(pages) + QStringLiteral("."));
    }
    return true;
}

void ViewController::loadSequence(const Picture& picture, LoadPath path) {
    EditorState& s = state();

    // 1. A clean screen: no panel open, the start panel and its hint shown.
    for (int n = 1; n <= 10; ++n) panel(n)->hide();
    markToolButton(nullptr);
    bottomViewStart->show();
    startHint->setText(localizedString("choosetool"));
    startOpenBtn->setText(localizedString("openanother"));
    topPhotoLabel->show();
    applyBottomGeometry();
    arrowUpLabel->hide();
    arrowUp->hide();

    // 2.
    thresholdBar->setValue(140.0f);
    lineSlider->setValue(6.0f);

    // 3. The working resolution follows the machine's memory.
    double gib = 0;
    const int res = workingResolutionFor(physicalMemory(), &gib);
    logLine("Chosen res %d of %f", res, gib);

    // 4. The longer side becomes exactly res, whether the photo was larger or smaller.
    const cv::Size2d size = workingSizeFor(picture, res);
    s.loadedImage = imageWithImage(picture, size.width, size.height);
    s.openedPhotoSize = pixelSizeOf(picture);

    // 5. The working matrices: colour in B, G, R, A (the two conversion steps of
    // imageMatFromPicture) and grey.
    s.grayMat = cvMatGrayFromUIImage(s.loadedImage);
    mainImgV->setPicture(s.loadedImage);
    mainImgV->setAlpha(1.0);
    backimg->setPicture(s.loadedImage);
    backimg->show();
    setEnabledWithOpacity(maskBtn, true);
    s.imageMat = imageMatFromPicture(s.loadedImage);
    // Face detection is slow; it starts now so the first automatic mask need not wait for it.
    autoMaskTool(*this).startFaceDetection();

    // 6. The editing state starts over.
    setEnabledWithOpacity(repairBtn, false);
    blursegment->setSelectedSegmentIndex(1);
    s.cannyThreshold = int(thresholdBar->value());
    setEnabledWithOpacity(editBtn, false);
    s.brushRadius = 10;
    s.sessionStarted = true;
    s.cannyThreshold = int(thresholdBar->value());
    s.maskPainted = false;
    s.maskImage = {};
    s.currentImage = {};
    s.paintEnabled = false;

    // 7.
    undoDrawBtn->hide();
    setEnabledWithOpacity(undoBtn, false);
    scrollV->setZoomScaleAnimated(1.0);

    // 8.
    for (int n = 1; n <= 10; ++n) toolButton(n)->setEnabled(true);

    // 9. A fresh history seeded with the photo itself.
    if (s.aOfImgs) s.aOfImgs->clear();
    editHistory().startPhoto({});
    setSrcInitial();
    setInitialBtn->hide();
    s.selMat.release();
    arrayAddCurImage();
    s.maskMat.release();

    // 10.
    newmaskbtn->show();
    showToolSelector->show();
    closeTools();
    closeTools();
    openMenu();

    // 11.
    arrowUpLabel->show();
    topPhotoLabel->hide();
    setArrowLift(20);

    // 12.
    if (!Preferences::boolForKey("firstOpen")) {
        ShowAlert(localizedString("open1"));
        Preferences::setBool("firstOpen", true);
    }
    mainSync([this] { restoreZoom(); });
    springArrow();
    if (path == LoadPath::LastPhoto) showrtalert();
}

void ViewController::springArrow() {
    bottomHeader->layout()->activate();
    arrowUp->show();
    relayoutFloating();
    // An under-damped spring: a quick drop that overshoots and settles.
    QEasingCurve spring(QEasingCurve::OutElastic);
    spring.setAmplitude(1.0);
    spring.setPeriod(0.2);
    animateProperty(this, "arrowLift", 0.0, 1000, spring);
}

void ViewController::checkLastSaved() {
    const QString path = documentsPath(QStringLiteral("lastSaved.jpg"));
    if (!QFile::exists(path)) {
        logLine("lastphoto does not exist");
        showrtalert();
        return;
    }
    logLine("lastphoto exists");
    QPointer<ViewController> self(this);
    mainAsync([self, path] {
        if (!self) return;
        if (self->photoGivenAtStart_) {
            // Answering yes would replace the photo the user asked for; the file stays for the
            // next start.
            logLine("lastphoto not offered: a photo was given");
            return;
        }
        presentAlert(self, localizedString("infolastphoto"), localizedString("infolastphotomsg"),
                     {{localizedString("yesphoto"), AlertAction::Style::Default,
                       [self, path] {
                           if (!self) return;
                           std::string error;
                           const auto picture = readPicture(QFile::encodeName(path).toStdString(), &error);
                           if (!picture) {
                               // A damaged last photo is dropped like a "no": the user is told,
                               // and the next start does not ask again.
                               logLine("lastphoto unreadable: %s", error.c_str());
                               presentError(self, localizedString("lastphotobroken"));
                               self->removeImage(QStringLiteral("lastSaved.jpg"));
                               self->showrtalert();
                               return;
                           }
                           self->loadSequence(*picture, LoadPath::LastPhoto);
                       }},
                      {localizedString("nophoto"), AlertAction::Style::Default, [self] {
                           if (!self) return;
                           self->removeImage(QStringLiteral("lastSaved.jpg"));
                           self->showrtalert();
                       }}});
    });
}

void ViewController::openPhotoAtStart(const QString& path, const QStringList& notOpened) {
    photoGivenAtStart_ = true;
    QPointer<ViewController> self(this);
    mainAsync([self, path, notOpened] {
        if (!self || !self->openPhotoFile(path) || notOpened.isEmpty()) return;
        logLine("%lld more photos given at start were not opened", static_cast<long long>(notOpened.size()));
        showOpeningNotice(*self, QStringLiteral("photomend edits one photo at a time: %1 opened, %2 not.")
                                     .arg(QFileInfo(path).fileName(), fileNames(notOpened)));
    });
}

void ViewController::removeImage(const QString& fileName) { QFile::remove(documentsPath(fileName)); }

void ViewController::showrtalert() {
    if (!Preferences::boolForKey("firstOpen")) return;
    const int n = Preferences::integerForKey("rateds");
    Preferences::setInteger("rateds", n + 1);
    logLine("rateds %d", n + 1);
    if (n == 0 || n + 1 == 5 || n + 1 == 10) requestReview();
}

}  // namespace pm
