#pragma once
// The desktop's photo library: a pictures folder that saved results go into. "Authorized"
// means the folder exists and we can write in it; asking for authorization creates it. The
// user picks another folder through "Change Settings", which is remembered in the settings.
#include <QString>

#include "engine/core/picture.h"

class QSettings;

namespace pm {

class PhotoLibrary {
public:
    // The phone platform's status values; only Authorized lets a save go ahead.
    enum class AuthorizationStatus {
        NotDetermined = 0,  // the folder does not exist yet
        Restricted = 1,
        Denied = 2,  // the folder (or what stands in its place) cannot be written
        Authorized = 3,
        Limited = 4,
    };

    struct WriteResult {
        bool saved = false;
        QString path;   // the new file, when saved
        QString error;  // one line for the log, when not
    };

    // The settings key of a folder the user chose.
    static inline const QString kFolderKey = QStringLiteral("photoLibraryFolder");

    // The settings are the caller's; tests pass one over a temporary ini file.
    explicit PhotoLibrary(QSettings& settings);

    // The pictures folder + "/photomend".
    static QString defaultFolder();
    // The chosen folder, or the default one.
    QString folder() const;
    // "Change Settings": remembers the folder (an empty path goes back to the default).
    void chooseFolder(const QString& path);

    // Looks without changing anything: a missing folder is not determined yet.
    AuthorizationStatus authorizationStatus() const;
    // Creates the folder when it is missing and answers the status that follows.
    AuthorizationStatus requestAuthorization();

    // Saves the picture as a JPEG at full quality under a new name in the folder
    // ("photomend-YYYYMMDD-HHMMSS.jpg", then "-2", "-3"… within the same second). An earlier
    // save is never replaced, and a file appears under its final name only once it is complete.
    // Any failure (no folder, no space, no permission) is reported, never passed off as saved.
    WriteResult write(const Picture& picture) const;
    // The same with the time that names the file given, for tests.
    WriteResult write(const Picture& picture, const QString& timestamp) const;

private:
    QSettings& settings_;
};

}  // namespace pm
