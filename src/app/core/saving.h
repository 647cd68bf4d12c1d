#pragma once
// Saving the current result to the photo library (the pictures folder), after making sure we
// may write there. A confirmed save removes the last-worked photo; the first one ever also asks
// for the rating prompt.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "engine/core/picture.h"

namespace pm {

// What saving needs from the screen that asks for it; saving itself knows no screen.
struct SaveRequest {
    QPointer<QWidget> parent;     // the alerts are shown over it; nothing is shown once it is gone
    Picture picture;              // the result to save
    cv::Size openedPhotoSize;     // the photo as it was opened; empty when not known
    std::function<void()> saved;  // runs on the main thread after a confirmed write
};

// A picture's upright size in pixels, as it is written and as the user knows the photo.
cv::Size pixelSizeOf(const Picture& picture);

// The saved notice's line on the size written: "1024 × 707, from a 4000 × 2765 photo" when the
// opened photo was larger than the result, "1024 × 707" otherwise.
QString savedSizeText(cv::Size written, cv::Size openedPhoto);

// "Change Settings": lets the user pick another pictures folder; an empty text when cancelled.
// Tests replace it.
std::function<QString(QWidget*)>& saveFolderChooser();

// Checks the permission (asking for it when it is not determined yet) and saves the request's
// picture. Runs on the main thread, after the caller's event has finished.
void requestAuthorizationWithRedirectionToSettingsSave(SaveRequest request);

}  // namespace pm
