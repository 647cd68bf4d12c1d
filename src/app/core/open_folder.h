#pragma once
// Where the open dialog starts and what it shows: in the folder a photo was last picked from, as long as that
// folder still exists; otherwise in the pictures folder, or the home folder when there is none.
#include <QString>
#include <QStringList>

namespace pm {

// The first of `remembered`, then `fallbacks` in order, that is an existing folder; the home
// folder when none is.
QString firstExistingFolder(const QString& remembered, const QStringList& fallbacks);

// The open dialog's start folder from the preferences, with the pictures and home folders
// behind it.
QString openDialogStartFolder();

// The open dialog's filter: the photo types the editor opens, camera and scanner files alike,
// in either case of their extension.
QString photoFileFilter();

// Remembers the folder of a picked photo for the next open dialog.
void rememberOpenedPhoto(const QString& photoPath);

}  // namespace pm
