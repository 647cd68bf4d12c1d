#pragma once
// What the editor asks of the desktop: preferences, the documents folder, the string table,
// the machine's memory and the rating prompt. Each has a test seam so tests never touch the
// user's own settings or files.
#include <QString>
#include <QVariant>
#include <optional>

class QSettings;

namespace pm {

// --- Preferences (QSettings). A never-written key reads as false or 0. Every write is flushed.
class Preferences {
public:
    static QSettings& store();
    static void useFile(const QString& iniPath);  // tests: a temporary ini file
    static bool boolForKey(const QString& key);
    static int integerForKey(const QString& key);
    static QVariant valueForKey(const QString& key);
    static void setBool(const QString& key, bool value);
    static void setInteger(const QString& key, int value);
    static void setValue(const QString& key, const QVariant& value);
    static void synchronize();
};

// --- The documents folder: where "lastSaved.jpg" lives.
QString documentsFolder();
void setDocumentsFolder(const QString& path);  // tests: a temporary folder
QString documentsPath(const QString& fileName);

// --- The localized string table; a missing key gives the empty text.
QString localizedString(const QString& key);

// --- Physical memory in bytes, through the engine unless a test injected a value.
unsigned long long physicalMemory();
void setPhysicalMemoryOverride(std::optional<unsigned long long> bytes);

// --- The rating prompt: the desktop has no store, so the hook records the request.
void requestReview();
int reviewRequestCount();
void resetReviewRequests();

// The qrc resources of the static library must be registered by the program that links it.
void initAppResources();

}  // namespace pm
