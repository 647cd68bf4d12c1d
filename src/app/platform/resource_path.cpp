#include "app/platform/resource_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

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
    if (it != overrides().constEnd()) return *it;
    QStringList folders;
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
#ifdef PHOTOMEND_BUILD_RESOURCES_DIR
    folders << QStringLiteral(PHOTOMEND_BUILD_RESOURCES_DIR);
#endif
    for (const QString& folder : folders) {
        const QFileInfo info(QDir(folder).filePath(file));
        if (info.isFile() && info.isReadable()) return info.absoluteFilePath();
    }
    return QString();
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
