#pragma once
// Saving the current result to the photo library (the pictures folder), after making sure we
// may write there. A confirmed save removes the last-worked photo; the first one ever also asks
// for the rating prompt.
#include <QString>
#include <functional>

class QWidget;

namespace pm {

class ViewController;

// "Change Settings": lets the user pick another pictures folder; an empty text when cancelled.
// Tests replace it.
std::function<QString(QWidget*)>& saveFolderChooser();

// Checks the permission (asking for it when it is not determined yet) and saves `currentImage`.
// Runs on the main thread, after the caller's event has finished.
void requestAuthorizationWithRedirectionToSettingsSave(ViewController& vc);

}  // namespace pm
