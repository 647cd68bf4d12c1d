// The automatic mask measured on real photos at the editor's working sizes, each figure against
// a peer timed in the same run: the single-pass contour drawing against drawing every contour
// alone, face detection at the mask's settings against the common scale 1.1, and the four-plane
// Navier-Stokes fill against one plane alone and against cv::inpaint Telea radius 5.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/automask/face_detect.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"

namespace {

using Clock = std::chrono::steady_clock;

// Above this many contours the drawing of every contour alone is timed on its first calls only
// and extrapolated: each call costs about the same, and the whole would take minutes.
constexpr size_t kLiteralSampleCalls = 4000;

double timed(const std::function<void()>& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The working matrix (B, G, R, A) with the longer side brought to `resolution`, as a load does.
cv::Mat workingImage(const std::string& file, int resolution) {
    std::string why;
    const auto picture = pm::readPicture(file, &why);
    if (!picture) {
        std::fprintf(stderr, "photomend-bench-automask: %s\n", why.c_str());
        std::exit(1);
    }
    const cv::Size2d size = pm::workingSizeFor(*picture, resolution);
    return pm::imageMatFromPicture(pm::imageWithImage(*picture, size.width, size.height));
}

void edgeDrawing(const cv::Mat& image, int threshold) {
    pm::EdgeMaskSettings settings;
    settings.threshold = threshold;
    pm::EdgeContours found;
    const double find = timed([&] { found = pm::edgeContours(pm::cannyEdges(image, settings)); });
    cv::Mat fast = cv::Mat::zeros(image.size(), CV_8UC3);
    const double single = timed([&] { pm::drawContoursAtOnce(fast, found.contours, settings.lineThickness); });

    const size_t n = found.contours.size();
    double literal = 0;
    bool estimated = false;
    cv::Mat slow = cv::Mat::zeros(image.size(), CV_8UC3);
    if (n <= kLiteralSampleCalls * 3) {
        literal = timed([&] { pm::drawContoursOneByOne(slow, found, settings.lineThickness); });
    } else {
        estimated = true;
        const double part = timed([&] {
            for (size_t i = 0; i < kLiteralSampleCalls; ++i)
                cv::drawContours(slow, found.contours, int(i), cv::Scalar::all(255), settings.lineThickness,
                                 cv::LINE_AA, found.hierarchy, 0);
        });
        literal = part * double(n) / kLiteralSampleCalls;
    }
    const bool same = !estimated && cv::norm(fast, slow, cv::NORM_INF) == 0;
    std::printf("  edges t=%-3d %6zu contours  canny+contours %7.3f s  single pass %7.3f s  one by one %8.2f s%s"
                "  -> %6.1fx faster%s\n",
                threshold, n, find, single, literal, estimated ? " (est.)" : "", literal / std::max(single, 1e-6),
                estimated ? "" : (same ? ", identical pixels" : ", PIXELS DIFFER"));
}

void faceDetection(const cv::Mat& image, const std::string& cascade) {
    cv::Mat gray;
    cv::cvtColor(image, gray, cv::COLOR_BGRA2GRAY);
    const cv::Mat eq = pm::equalisedGray(gray);
    size_t strict = 0;
    size_t coarse = 0;
    const double slow = timed([&] { strict = pm::detectFaceBoxes(eq, cascade).value_or(std::vector<cv::Rect>{}).size(); });
    pm::FaceDetectSettings common;
    common.scaleFactor = 1.1;
    const double fast =
        timed([&] { coarse = pm::detectFaceBoxes(eq, cascade, common).value_or(std::vector<cv::Rect>{}).size(); });
    std::printf("  faces        scale 1.01: %7.2f s (%zu boxes)   scale 1.1: %6.2f s (%zu boxes)  -> 1.01 costs %.1fx\n",
                slow, strict, fast, coarse, slow / std::max(fast, 1e-6));
}

void maskFill(const cv::Mat& image) {
    // The mask is the photo's own automatic mask, the one the panel would fill.
    pm::EdgeMaskSettings settings;
    cv::Mat mask = pm::fillMaskFor(pm::edgeMask(image, settings), image.size());
    const double covered = 100.0 * cv::countNonZero(mask) / double(mask.total());
    const double four = timed([&] { pm::fillMask(image, mask); });
    cv::Mat plane;
    cv::extractChannel(image, plane, 1);
    const double one = timed([&] { pm::fillPlane(plane, mask); });
    cv::Mat bgr;
    cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    cv::Mat telea;
    const double teleaTime = timed([&] { cv::inpaint(bgr, mask, telea, 5, cv::INPAINT_TELEA); });
    std::printf("  fill (%4.1f%% masked)  4 planes NS r20: %7.2f s   1 plane: %6.2f s (4 planes = %.2fx one; "
                "4.00 = serial)   Telea r5: %6.2f s (NS r20 = %.1fx Telea)\n",
                covered, four, one, four / std::max(one, 1e-6), teleaTime, four / std::max(teleaTime, 1e-6));
}

}  // namespace

int main() {
    pm::setLogSink([](const std::string&) {});
    const std::string data = PHOTOMEND_TEST_DATA_DIR;
    const std::string cascade = std::string(PHOTOMEND_BUILD_RESOURCES_DIR) + "/haarcascade_frontalface_default.xml";
    std::printf("photomend-bench-automask: edge drawing, face detection and mask fill (%d threads)\n",
                cv::getNumThreads());
    for (int resolution : {1024, 2048}) {
        for (const char* photo : {"messi5.jpg", "fruits.jpg"}) {
            const cv::Mat image = workingImage(data + "/" + photo, resolution);
            std::printf("%s at %dx%d\n", photo, image.cols, image.rows);
            edgeDrawing(image, 140);
            edgeDrawing(image, 0);
            faceDetection(image, cascade);
            maskFill(image);
            std::fflush(stdout);
        }
    }
    return 0;
}
