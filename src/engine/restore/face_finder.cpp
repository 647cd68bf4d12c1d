#include "engine/restore/face_finder.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "engine/automask/face_detect.h"

namespace pm {

namespace {
// The cascade sees faces of 24 pixels and more; searching a reduced copy of a large photo finds
// the same faces in a fraction of the time.
constexpr int kDetectionLongSide = 1024;
// Coarser steps than the automatic mask's and still strict about neighbours: the server answers
// while the editor waits, and restoring a false face would alter a patch of the photo.
const FaceDetectSettings kSettings{1.1, 10, cv::Size(24, 24)};
}  // namespace

void requireBgr8(const cv::Mat& image, const char* what) {
    if (image.empty() || image.type() != CV_8UC3)
        throw std::invalid_argument(std::string(what) + ": expected a non-empty 8-bit BGR image");
}

std::vector<cv::Rect> findFrontalFaces(const cv::Mat& image, const std::string& cascadePath) {
    cv::Mat gray;
    if (image.channels() == 3)
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    else
        gray = image;
    const int longSide = std::max(gray.cols, gray.rows);
    if (longSide > kDetectionLongSide) {
        const double scale = double(kDetectionLongSide) / longSide;
        cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    const auto found = detectFaceBoxes(equalisedGray(gray), cascadePath, kSettings);
    if (!found)
        throw std::runtime_error("cannot load the face cascade \"" + cascadePath + "\"");
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    std::vector<cv::Rect> faces;
    for (const cv::Rect& r : scaleBoxes(*found, gray.size(), image.size())) {
        const cv::Rect clipped = r & bounds;
        if (clipped.area() > 0)
            faces.push_back(clipped);
    }
    return faces;
}

void keepFacesOut(cv::Mat& mask, const cv::Mat& bgr, const std::string& cascadePath) {
    if (cascadePath.empty()) return;
    for (const cv::Rect& face : findFrontalFaces(bgr, cascadePath)) {
        const cv::Point centre(face.x + face.width / 2, face.y + face.height / 2);
        cv::ellipse(mask, centre, cv::Size(face.width * 11 / 20, face.height * 13 / 20), 0, 0, 360, cv::Scalar(0),
                    cv::FILLED);
    }
}

}  // namespace pm
