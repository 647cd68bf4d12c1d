#pragma once
// Finds the damage of an old photo: thin scratches and cracks, dust and small spots, bright or
// dark. The photo's own edges are left alone, unlike an edge drawing, which marks every strong
// edge; faces are never marked, so their fine detail is not filled away.
#include <opencv2/core.hpp>
#include <string>

namespace pm {

// An 8-bit one-channel mask of the input's size: 255 marks damage, 0 keeps the pixel. The input
// is 8-bit BGR (CV_8UC3). cascadePath names a frontal-face Haar cascade whose faces are kept out
// of the mask; an empty path skips face detection. Throws std::invalid_argument for an empty or
// wrongly typed input and std::runtime_error when a non-empty cascade path cannot be loaded.
cv::Mat detectPhotoDamage(const cv::Mat& bgr, const std::string& cascadePath);

}  // namespace pm
