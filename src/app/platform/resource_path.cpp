/*
 * Resolves shipped files by "name.type", first from a table of test overrides and otherwise
 * through the engine's resourcePath, returning an absolute path only for a readable regular file.
 */
#include "app/platform/resource_path.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include "engine/core/resources.h"

namespace pm {
namespace {

QHash<QString, QString>& overrides() {
    static QHash<QString, QString> map;
    return map;
}

}  // namespace

QString pathForResource(const QString& name, const QString& type) {
    const QString file = name + QLatin1Char('.') + type;
    const auto it = overrides().constFind(file);
    // An override is returned as stored, without the file checks below, so an empty override reads
    // as missing.
    if (it != overrides().constEnd()) return *it;
    const std::string found = resourcePath(QFile::encodeName(file).toStdString());
    const QFileInfo info(QFile::decodeName(found.c_str()));
    return !found.empty() && info.isFile() && info.isReadable() ? info.absoluteFilePath() : QString();
}

void setResourcePathOverride(const QString& name, const QString& type, std::optional<QString> path) {
    const QString file = name + QLatin1Char('.') + type;
    if (path) {
        overrides().insert(file, *path);
    } else {
        overrides().remove(file);
    }
}

}  // namespace pm
