#include "engine/restore/face_finder.h"

#include <algorithm>
#include <stdexcept>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

namespace pm {

namespace {
// The cascade sees faces of 24 pixels and more; searching a reduced copy of a large photo finds
// the same faces in a fraction of the time.
constexpr int kDetectionLongSide = 1024;
}  // namespace

void requireBgr8(const cv::Mat& image, const char* what) {
    if (image.empty() || image.type() != CV_8UC3)
        throw std::invalid_argument(std::string(what) + ": expected a non-empty 8-bit BGR image");
}

std::vector<cv::Rect> findFrontalFaces(const cv::Mat& image, const std::string& cascadePath) {
    cv::CascadeClassifier cascade;
    if (cascadePath.empty() || !cascade.load(cascadePath))
        throw std::runtime_error("cannot load the face cascade \"" + cascadePath + "\"");

    cv::Mat gray;
    if (image.channels() == 3)
        cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
    else
        gray = image.clone();
    const int longSide = std::max(gray.cols, gray.rows);
    const double scale = longSide > kDetectionLongSide ? double(kDetectionLongSide) / longSide : 1.0;
    if (scale < 1.0)
        cv::resize(gray, gray, cv::Size(), scale, scale, cv::INTER_AREA);
    cv::equalizeHist(gray, gray);

    std::vector<cv::Rect> found;
    cascade.detectMultiScale(gray, found, 1.05, 6, 0, cv::Size(24, 24));
    const cv::Rect bounds(0, 0, image.cols, image.rows);
    std::vector<cv::Rect> faces;
    for (const cv::Rect& r : found) {
        const cv::Rect scaled(cvRound(r.x / scale), cvRound(r.y / scale), cvRound(r.width / scale),
                              cvRound(r.height / scale));
        const cv::Rect clipped = scaled & bounds;
        if (clipped.area() > 0)
            faces.push_back(clipped);
    }
    return faces;
}

}  // namespace pm
