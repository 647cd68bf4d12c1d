#pragma once
// The learned damage detector: a small convolutional network, trained on photos with synthetic
// scratches, cracks, hairs, dust and specks, that gives every pixel a probability of being
// damage. Unlike an edge drawing it leaves the photo's own outlines, text and fine texture alone.
//
// The network is an ONNX file run with OpenCV's DNN module; beside it a JSON file of the same
// name holds what the training chose: the probability threshold and the tile size and overlap
// the network is run in.
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace pm {

// Where the detector lives among the programs' resources.
inline constexpr const char* kDamageModelResource = "models/damage_detector.onnx";

struct DamageModelSettings {
    float threshold = 0.5f;  // a pixel is damage when its probability reaches this
    int tile = 256;          // the network sees square tiles of this many pixels...
    int overlap = 32;        // ...each overlapping its neighbours by this many
};

class DamageModel {
public:
    // Reads the network at `path` and its settings beside it (the same name ending in ".json").
    // Throws std::runtime_error "damage model not found: PATH" when either file is missing or
    // cannot be read as what it should be.
    explicit DamageModel(const std::string& path);
    ~DamageModel();
    DamageModel(const DamageModel&) = delete;
    DamageModel& operator=(const DamageModel&) = delete;

    const std::string& path() const { return path_; }
    const DamageModelSettings& settings() const { return settings_; }

    // The damage probability of every pixel of an 8-bit BGR picture (CV_32FC1, its size). The
    // picture is cut into tiles of `tile` pixels (0: the settings' tile) that overlap by the
    // settings' overlap; each tile gives its centre, and the tiles at the picture's edges are
    // padded by reflection, so memory stays bounded whatever the picture's size. A tile whose
    // centre holds the whole picture runs it in one pass. Safe to call from several threads.
    cv::Mat probability(const cv::Mat& bgr, int tile = 0) const;

    // The damage mask of an 8-bit BGR picture: CV_8UC1, its size, 255 where the probability
    // reaches the threshold, grown by a pixel for the rim a fill needs, with the faces the
    // cascade finds kept out (an empty cascade path skips the faces). Throws
    // std::invalid_argument for an empty or wrongly typed picture.
    cv::Mat detect(const cv::Mat& bgr, const std::string& cascadePath) const;

private:
    struct Nets;
    std::string path_;
    DamageModelSettings settings_;
    std::unique_ptr<Nets> nets_;
};

}  // namespace pm
