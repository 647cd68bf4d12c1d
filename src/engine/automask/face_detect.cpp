/*
 * Finds frontal faces with a Haar cascade and turns them into a drawing that removes face areas
 * from the edge mask. The grey image is equalised, and a classifier loaded fresh from a file scans
 * it. The boxes are scaled from the detection size to the target size, each box becomes a filled
 * white ellipse on black, and that drawing is subtracted from the edge drawing.
 */
#include "engine/automask/face_detect.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "engine/core/log.h"

namespace pm {

cv::Mat equalisedGray(const cv::Mat& gray) {
    cv::Mat out;
    cv::equalizeHist(gray, out);
    return out;
}

std::optional<std::vector<cv::Rect>> detectFaceBoxes(const cv::Mat& equalised, const std::string& cascadePath,
                                                     const FaceDetectSettings& settings) {
    cv::CascadeClassifier classifier;
    // A cascade file that is not XML makes the loader throw; either way there is no detector.
    try {
        // An empty path is refused before load is tried. A load that reports failure, leaves the
        // classifier empty or throws ends in nullopt in all three cases.
        if (cascadePath.empty() || !classifier.load(cascadePath) || classifier.empty()) return std::nullopt;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    std::vector<cv::Rect> faces;
    classifier.detectMultiScale(equalised, faces, settings.scaleFactor, settings.minNeighbors, 0, settings.minSize,
                                cv::Size());
    if (faces.empty()) logLine("No faces Detected");
    logLine("Detected %lu", static_cast<unsigned long>(faces.size()));
    return faces;
}

std::vector<cv::Rect> scaleBoxes(const std::vector<cv::Rect>& boxes, cv::Size from, cv::Size to) {
    // Equal sizes, or a source with a non-positive side, return the boxes unchanged. Example: from
    // 500 x 400 to 1000 x 800 gives sx = sy = 2, so box (10, 10, 30, 30) becomes (20, 20, 60, 60).
    if (from == to || from.width <= 0 || from.height <= 0) return boxes;
    const double sx = double(to.width) / from.width;
    const double sy = double(to.height) / from.height;
    std::vector<cv::Rect> out;
    out.reserve(boxes.size());
    for (const cv::Rect& b : boxes) {
        out.emplace_back(cvRound(b.x * sx), cvRound(b.y * sy), cvRound(b.width * sx), cvRound(b.height * sy));
    }
    return out;
}

FaceEllipse faceEllipse(const cv::Rect& box) {
    const double cx = box.x + box.width * 0.5;
    const double cy = box.y + box.height * 0.5;
    // Example: box (10, 20, 100, 50) gives centre (60, 45) and semi-axes (38, 19).
    return {cv::Point(int(cx), int(cy)), cv::Size(int(box.width * 0.38), int(box.height * 0.38))};
}

cv::Mat faceMask(cv::Size size, const std::vector<cv::Rect>& boxes) {
    cv::Mat result = cv::Mat::zeros(size, CV_8UC3);
    for (const cv::Rect& box : boxes) {
        const FaceEllipse e = faceEllipse(box);
        cv::ellipse(result, e.centre, e.axes, 0, 0, 360, cv::Scalar(255, 255, 255), -1, cv::LINE_8, 0);
    }
    return result;
}

cv::Mat subtractFaces(const cv::Mat& edges, const cv::Mat& faces) {
    cv::Mat out;
    cv::subtract(edges, faces, out);
    return out;
}

}  // namespace pm
