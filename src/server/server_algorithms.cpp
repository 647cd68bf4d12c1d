// The engine's restoration algorithms behind the server's endpoints.
#include <future>
#include <memory>

#include "engine/restore/colorize.h"
#include "engine/restore/damage_detect.h"
#include "engine/restore/face_restore.h"
#include "server/server.h"

namespace pm::server {

ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir) {
    // The gallery is read once, beside the start-up rather than in its way, so the ports answer
    // (health checks, the switch script) while it loads; the first colourisation waits for it.
    // Then every worker shares it read-only.
    std::shared_future<std::shared_ptr<const ColorizeGallery>> gallery =
        std::async(std::launch::async, [galleryDir] {
            return std::make_shared<const ColorizeGallery>(ColorizeGallery::load(galleryDir));
        }).share();
    ServerAlgorithms algorithms;
    algorithms.repairMask = [cascadePath](const cv::Mat& bgr) { return detectPhotoDamage(bgr, cascadePath); };
    algorithms.colorize = [gallery](const cv::Mat& bgr) { return colorizePhoto(bgr, *gallery.get()); };
    algorithms.restoreFaces = [cascadePath](const cv::Mat& bgr) { return restorePhotoFaces(bgr, cascadePath); };
    return algorithms;
}

}  // namespace pm::server
