// The engine's restoration algorithms behind the server's endpoints.
#include <memory>

#include "engine/restore/colorize.h"
#include "engine/restore/damage_model.h"
#include "engine/restore/face_restore.h"
#include "server/server.h"

namespace pm::server {

ServerAlgorithms engineAlgorithms(const std::string& cascadePath, const std::string& galleryDir,
                                  const std::string& damageModelPath) {
    // The damage model and the gallery are read once and shared read-only by every worker.
    auto model = std::make_shared<const DamageModel>(damageModelPath);
    auto gallery = std::make_shared<const ColorizeGallery>(ColorizeGallery::load(galleryDir));
    ServerAlgorithms algorithms;
    algorithms.repairMask = [model, cascadePath](const cv::Mat& bgr) { return model->detect(bgr, cascadePath); };
    algorithms.colorize = [gallery](const cv::Mat& bgr) { return colorizePhoto(bgr, *gallery); };
    algorithms.restoreFaces = [cascadePath](const cv::Mat& bgr) { return restorePhotoFaces(bgr, cascadePath); };
    return algorithms;
}

}  // namespace pm::server
