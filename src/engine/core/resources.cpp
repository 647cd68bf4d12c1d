#include "engine/core/resources.h"

#include <filesystem>
#include <system_error>

namespace pm {

namespace fs = std::filesystem;

std::vector<std::string> resourceFolders() {
    std::vector<std::string> folders;
    std::error_code ec;
    // The link names the program's file, not the name it was started by, so a symlink to it
    // in another folder still finds its own prefix.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path bin = self.parent_path();
        folders.push_back((bin.parent_path() / "share" / "photomend").string());
        folders.push_back((bin / "resources").string());
    }
#ifdef PHOTOMEND_BUILD_RESOURCES_DIR
    folders.emplace_back(PHOTOMEND_BUILD_RESOURCES_DIR);
#endif
#ifdef PHOTOMEND_SOURCE_RESOURCES_DIR
    folders.emplace_back(PHOTOMEND_SOURCE_RESOURCES_DIR);
#endif
    return folders;
}

std::string resourcePath(const std::string& name) {
    for (const std::string& folder : resourceFolders()) {
        std::error_code ec;
        const fs::path candidate = fs::path(folder) / name;
        if (fs::exists(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace pm
