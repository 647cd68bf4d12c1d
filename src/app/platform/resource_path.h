#pragma once
// Files the program ships with, found by name and type ("name.type") where the engine's
// resourcePath looks for them: the installed share/photomend, then the build's resources.
#include <QString>
#include <optional>

namespace pm {

// The path of the resource, or an empty text when no such readable file exists.
QString pathForResource(const QString& name, const QString& type);

// Tests: makes every lookup of name.type return `path` (an empty path: the resource is
// missing); nullopt restores the normal lookup.
void setResourcePathOverride(const QString& name, const QString& type, std::optional<QString> path);

}  // namespace pm
