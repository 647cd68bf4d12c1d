#pragma once
// Frontal faces in a photo, found with OpenCV's Haar cascade, and the filled ellipses that keep
// the edges of eyes, mouths and hair out of the automatic damage mask.
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

// The detector settings the mask is made with: many scales and many neighbours keep false
// faces rare at the cost of time.
struct FaceDetectSettings {
    double scaleFactor = 1.01;
    int minNeighbors = 12;
    cv::Size minSize{30, 30};
};

// The equalised grey image the detector looks at (a new Mat; the input is not changed).
cv::Mat equalisedGray(const cv::Mat& gray);

// Face boxes in an equalised 8-bit grey image, in the order the detector returns them. A fresh
// classifier is loaded from cascadePath on every call; nullopt when that file is missing or is
// not a cascade. Logs "No faces Detected" when there is none and "Detected %lu" always.
std::optional<std::vector<cv::Rect>> detectFaceBoxes(const cv::Mat& equalised, const std::string& cascadePath,
                                                     const FaceDetectSettings& settings = {});

// Boxes found at one image size, moved to the coordinates of another size of the same photo.
std::vector<cv::Rect> scaleBoxes(const std::vector<cv::Rect>& boxes, cv::Size from, cv::Size to);

// The ellipse that covers a face box: centred in it, semi-axes 0.38 of its width and height,
// computed in double precision and truncated toward zero.
struct FaceEllipse {
    cv::Point centre;
    cv::Size axes;
};
FaceEllipse faceEllipse(const cv::Rect& box);

// A black 8-bit, 3-channel Mat of the given size with a filled white ellipse over each box.
cv::Mat faceMask(cv::Size size, const std::vector<cv::Rect>& boxes);

// The automatic mask: the edge drawing minus the face drawing, saturating, so edge pixels
// inside an ellipse become 0 and everything else keeps its value.
cv::Mat subtractFaces(const cv::Mat& edges, const cv::Mat& faces);

}  // namespace pm
