/*
 * Saves a picture into the library folder and reports the outcome. The request is handled on the
 * main thread. A writable folder is written at once. A missing one is created and written in a
 * later posted step, and one that stays unwritable brings an alert whose Change Settings button
 * picks another folder. A good write runs the saved callback, then a notice with the path and
 * sizes.
 */
#include "app/core/saving.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include "engine/core/log.h"
#include "app/core/photo_library.h"
#include "app/platform/alerts.h"
#include "app/platform/dispatch.h"
#include "app/platform/services.h"

namespace pm {
namespace {

// On a desktop the user also needs to know where the photo went, and at what size: the result
// is worked at a fixed resolution, so a large photo is saved smaller than it was opened.
void presentSavedNotice(QWidget* parent, const QString& path, const QString& sizeText) {
    presentAlert(parent, localizedString("saved"),
                 localizedString("savedmsg") + QStringLiteral("\n") + sizeText + QStringLiteral("\n") +
                     QDir::toNativeSeparators(path),
                 {{QStringLiteral("Ok"), AlertAction::Style::Default, [] {
                       // Only the first Ok ever pressed asks for a review; the flag, set after the
                       // request, stops every later notice from asking.
                       if (Preferences::boolForKey("HadAlreadyRun")) return;
                       requestReview();
                       Preferences::setBool("HadAlreadyRun", true);
                   }}});
}

// The write can fail after the permission check (the folder removed, the disk full); the user
// is told, and the last-worked photo stays so the result is not lost.
void writeAndNotify(const SaveRequest& request) {
    // Built on the shared preferences store, so it writes to the folder the user last chose.
    PhotoLibrary library(Preferences::store());
    const PhotoLibrary::WriteResult result = library.write(request.picture);
    if (!result.saved) {
        logLine("save failed: %s", result.error.toLocal8Bit().constData());
        presentError(request.parent, localizedString("savefailed") + QStringLiteral("\n") + result.error);
        return;
    }
    // The saved callback runs only once the file is under its final name, before the notice.
    if (request.saved) request.saved();
    presentSavedNotice(request.parent, result.path, savedSizeText(pixelSizeOf(request.picture), request.openedPhotoSize));
}

void presentPermissionAlert(QWidget* parent) {
    // The button may be pressed after the parent is gone; the guarded pointer lets the handler see
    // that and return.
    QPointer<QWidget> self(parent);
    presentAlert(parent, localizedString("NSPhotoLibraryUsageDescription"),
                 QStringLiteral("You did not grant Photos Save permissions.") + QStringLiteral("\n") +
                     QStringLiteral("To give permissions tap on 'Change Settings' button then on Photos and finally "
                                    "give access to them."),
                 {{QStringLiteral("Cancel"), AlertAction::Style::Cancel, nullptr},
                  {QStringLiteral("Change Settings"), AlertAction::Style::Default, [self] {
                       if (!self) return;
                       const QString folder = saveFolderChooser()(self);
                       // A cancelled dialog gives an empty path, which must not reach
                       // chooseFolder: there it would reset the folder to the default.
                       if (folder.isEmpty()) return;
                       PhotoLibrary(Preferences::store()).chooseFolder(folder);
                   }}});
}

}  // namespace

cv::Size pixelSizeOf(const Picture& picture) {
    return {cvRound(picture.width * picture.scale), cvRound(picture.height * picture.scale)};
}

QString savedSizeText(cv::Size written, cv::Size openedPhoto) {
    // Larger wins when the dimensions disagree, and an unknown opened size of 0 × 0 is neither, so
    // only the written size shows. A 4032 × 3024 photo written at 2048 × 1536 picks savedsizefrom
    // with all four numbers.
    const bool larger = openedPhoto.width > written.width || openedPhoto.height > written.height;
    const bool smaller = openedPhoto.width > 0 && openedPhoto.height > 0 &&
                         (openedPhoto.width < written.width || openedPhoto.height < written.height);
    if (!larger && !smaller) return localizedString("savedsize").arg(written.width).arg(written.height);
    return localizedString(larger ? "savedsizefrom" : "savedsizeenlarged")
        .arg(written.width)
        .arg(written.height)
        .arg(openedPhoto.width)
        .arg(openedPhoto.height);
}

std::function<QString(QWidget*)>& saveFolderChooser() {
    static std::function<QString(QWidget*)> chooser = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a folder for saved photos"),
                                                 PhotoLibrary(Preferences::store()).folder());
    };
    return chooser;
}

void requestAuthorizationWithRedirectionToSettingsSave(SaveRequest request) {
    mainAsync([request] {
        if (!request.parent) return;
        PhotoLibrary library(Preferences::store());
        if (library.authorizationStatus() == PhotoLibrary::AuthorizationStatus::Authorized) {
            logLine("Permission ok");
            writeAndNotify(request);
            return;
        }
        logLine("No permission");
        // Creates a missing folder and checks again; a folder that exists but cannot be written,
        // or a file in its place, still leads to the alert.
        if (library.requestAuthorization() != PhotoLibrary::AuthorizationStatus::Authorized) {
            presentPermissionAlert(request.parent);
            return;
        }
        logLine("Permission ok");
        mainAsync([request] {
            if (request.parent) writeAndNotify(request);
        });
    });
}

}  // namespace pm
