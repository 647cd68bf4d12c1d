#pragma once
// Restores the faces of a photo: inside a feathered ellipse over each detected face the picture
// is denoised, its local contrast on lightness restored and its detail sharpened. Everything
// away from the faces is returned untouched.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

namespace pm {

// The photo (8-bit BGR, CV_8UC3) with restored faces, same size and type. Pixels outside every
// face ellipse are bit-for-bit the input's; a photo without faces comes back unchanged.
// Throws std::invalid_argument for an empty or wrongly typed input and std::runtime_error when
// the cascade cannot be loaded.
cv::Mat restorePhotoFaces(const cv::Mat& bgr, const std::string& cascadePath);

// The same restoration for faces the caller already knows (rectangles in pixel coordinates).
cv::Mat restoreFacesIn(const cv::Mat& bgr, const std::vector<cv::Rect>& faces);

// The weight of the restoration at each pixel (CV_32FC1, 0..1): a feathered ellipse per face,
// exactly 0 away from every face.
cv::Mat faceRestoreWeights(cv::Size size, const std::vector<cv::Rect>& faces);

}  // namespace pm
