#pragma once
// Frontal-face detection shared by the damage detector and the face restoration.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pm {

// Faces found in an 8-bit BGR or grey image with the Haar cascade at cascadePath. Throws
// std::runtime_error when the cascade cannot be loaded.
std::vector<cv::Rect> findFrontalFaces(const cv::Mat& image, const std::string& cascadePath);

// Clears the faces found in the 8-bit BGR picture from the damage mask of the same size: an
// ellipse a little larger than each face's box, so eyes, mouths and the hairline are never
// filled away. An empty cascade path keeps the mask as it is; a cascade that cannot be loaded
// throws std::runtime_error.
void keepFacesOut(cv::Mat& mask, const cv::Mat& bgr, const std::string& cascadePath);

// Throws std::invalid_argument unless the image is a non-empty 8-bit three-channel matrix.
void requireBgr8(const cv::Mat& image, const char* what);

}  // namespace pm
