// The engine's restoration algorithms behind the server's endpoints.
#include <memory>

#include "engine/restore/colorize.h"
#include "engine/restore/damage_detect.h"
#include "engine/restore/face_restore.h"
#include "server/server.h"

namespace pm::server {

ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir) {
    // The gallery is read once and shared read-only by every worker.
    auto gallery = std::make_shared<const ColorizeGallery>(ColorizeGallery::load(galleryDir));
    ServerAlgorithms algorithms;
    algorithms.repairMask = [cascadePath](const cv::Mat& bgr) { return detectPhotoDamage(bgr, cascadePath); };
    algorithms.colorize = [gallery](const cv::Mat& bgr) { return colorizePhoto(bgr, *gallery); };
    algorithms.restoreFaces = [cascadePath](const cv::Mat& bgr) { return restorePhotoFaces(bgr, cascadePath); };
    return algorithms;
}

}  // namespace pm::server
