/*
 * Picks the open dialog's start folder and builds its filter. The start folder is the remembered
 * one, then the platform's pictures folders, then home; opening a photo stores its folder under
 * the same key that is read back.
 */
#include "app/core/open_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "app/platform/services.h"

namespace pm {
namespace {

const char* const kLastOpenFolderKey = "lastOpenFolder";

}  // namespace

QString firstExistingFolder(const QString& remembered, const QStringList& fallbacks) {
    QStringList candidates{remembered};
    candidates += fallbacks;
    // Empty entries are skipped, and a remembered folder deleted since then falls through to the
    // fallbacks.
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    return QDir::homePath();
}

QString openDialogStartFolder() {
    return firstExistingFolder(Preferences::valueForKey(kLastOpenFolderKey).toString(),
                               QStandardPaths::standardLocations(QStandardPaths::PicturesLocation));
}

void rememberOpenedPhoto(const QString& photoPath) {
    const QString folder = QFileInfo(photoPath).absolutePath();
    if (!folder.isEmpty()) Preferences::setValue(kLastOpenFolderKey, folder);
}

QString photoFileFilter() {
    QStringList patterns;
    for (const char* ext : {"jpg", "jpeg", "png", "tif", "tiff", "webp", "bmp"}) {
        const QString lower = QStringLiteral("*.") + QLatin1String(ext);
        // Each extension is listed twice, e.g. *.jpg and *.JPG, so both spellings match.
        patterns << lower << lower.toUpper();
    }
    return QStringLiteral("Photos (%1)").arg(patterns.join(QLatin1Char(' ')));
}

}  // namespace pm
