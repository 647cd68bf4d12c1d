// The engine's restoration algorithms behind the server's endpoints.
#include <future>
#include <memory>

#include "engine/restore/colorize.h"
#include "engine/restore/damage_model.h"
#include "engine/restore/face_restore.h"
#include "server/server.h"

namespace pm::server {

ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir,
                                  const std::string& damageModelPath) {
    // The damage model is read here, so a server that cannot find damage fails at start. The
    // gallery is read beside the start-up rather than in its way, so the ports answer (health
    // checks, the switch script) while it loads; the first colourisation waits for it. Then every
    // worker shares both read-only.
    auto model = std::make_shared<const DamageModel>(damageModelPath);
    std::shared_future<std::shared_ptr<const ColorizeGallery>> gallery =
        std::async(std::launch::async, [galleryDir] {
            return std::make_shared<const ColorizeGallery>(ColorizeGallery::load(galleryDir));
        }).share();
    ServerAlgorithms algorithms;
    algorithms.repairMask = [model, cascadePath](const cv::Mat& bgr) { return model->detect(bgr, cascadePath); };
    algorithms.colorize = [gallery](const cv::Mat& bgr) { return colorizePhoto(bgr, *gallery.get()); };
    algorithms.restoreFaces = [cascadePath](const cv::Mat& bgr) { return restorePhotoFaces(bgr, cascadePath); };
    return algorithms;
}

}  // namespace pm::server
