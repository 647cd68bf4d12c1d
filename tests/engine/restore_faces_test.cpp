/*
 * These tests hold face restoration to its weight map. faceRestoreWeights gives each pixel a float
 * weight from the face boxes: 1 at the centre of a box's ellipse, falling to 0 outside it, with
 * boxes clipped to the picture. restoreFacesIn must leave every zero-weight pixel exactly as it
 * was, and smooth noise where the weight is full. restorePhotoFaces first finds faces with the
 * cascade file and then behaves the same way on the boxes it finds. Bad pictures raise
 * invalid_argument, and a cascade that cannot be loaded raises runtime_error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/restore/face_finder.h"
#include "engine/restore/face_restore.h"

namespace {

// A Haar cascade at a fixed system path, so the tests that detect faces need it installed there.
const char* kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

cv::Mat noisyPhoto() {
    cv::Mat photo = cv::imread(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg", cv::IMREAD_COLOR);
    cv::Mat noise(photo.size(), CV_8UC3);
    // The fixed seed gives the same noise on every run, so the roughness comparison below cannot
    // flake.
    cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 12);
    cv::Mat noisy;
    // Adding into CV_8U saturates each sum to the 0..255 range.
    cv::add(photo, noise, noisy, cv::noArray(), CV_8U);
    return noisy;
}

TEST(FaceRestore, ChangesOnlyTheFaceEllipses) {
    const cv::Mat photo = noisyPhoto();
    ASSERT_FALSE(photo.empty());
    // The second box starts 50 pixels from the right edge and is 90 wide, so it hangs 40 pixels
    // past the right edge and 30 past the bottom, which exercises clipping.
    const std::vector<cv::Rect> faces = {{100, 80, 120, 140}, {photo.cols - 50, photo.rows - 60, 90, 90}};
    const cv::Mat result = pm::restoreFacesIn(photo, faces);
    ASSERT_EQ(result.type(), CV_8UC3);
    ASSERT_EQ(result.size(), photo.size());

    const cv::Mat weights = pm::faceRestoreWeights(photo.size(), faces);
    cv::Mat changed;
    // A pixel turns non-zero in the grey result when any one of its channels differs.
    cv::cvtColor(result != photo, changed, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(cv::countNonZero((changed > 0) & (weights == 0.0f)), 0) << "pixels away from the faces changed";
    // Inside, the noise is reduced: the picture is smoother where the restoration is in full.
    const cv::Mat core = weights >= 1.0f;
    // The core must not be empty, or both roughness values would be a mean over no pixels.
    ASSERT_GT(cv::countNonZero(core), 0);
    auto roughness = [&](const cv::Mat& image) {
        cv::Mat lap;
        cv::Laplacian(image, lap, CV_32F);
        // The mean absolute Laplacian over the core, taken from channel 1 (green).
        return cv::mean(cv::abs(lap), core)[1];
    };
    EXPECT_LT(roughness(result), roughness(photo));
}

TEST(FaceRestore, RestoresTheFaceOfARealPortraitAndNothingElse) {
    // OpenCV's sample photo of a footballer (Debian: opencv-doc).
    const cv::Mat photo = cv::imread("/usr/share/doc/opencv-doc/examples/data/messi5.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    const std::vector<cv::Rect> faces = pm::findFrontalFaces(photo, kCascade);
    // Exactly one detection is required, because the checks below use faces[0] as the portrait's
    // face.
    ASSERT_EQ(faces.size(), 1u);
    const cv::Mat result = pm::restorePhotoFaces(photo, kCascade);
    cv::Mat changed;
    cv::cvtColor(result != photo, changed, cv::COLOR_BGR2GRAY);
    // Over a quarter of the face box must change, so an output that leaves the face untouched
    // fails.
    EXPECT_GT(cv::countNonZero(changed), faces[0].area() / 4);
    // Weights computed from the detected boxes bound the changes of the whole pipeline.
    EXPECT_EQ(cv::countNonZero((changed > 0) & (pm::faceRestoreWeights(photo.size(), faces) == 0.0f)), 0);
}

TEST(FaceRestore, WeightsAreFullAtTheCentreAndZeroOutsideTheEllipse) {
    // A 100 x 100 box centred at (100, 100); at() takes row, then column. Column 140 lies 40 of
    // the 50-pixel radius from the centre, so its weight is partial; column 0 is outside the box.
    const cv::Mat w = pm::faceRestoreWeights({200, 200}, {{50, 50, 100, 100}});
    EXPECT_FLOAT_EQ(w.at<float>(100, 100), 1.0f);
    EXPECT_FLOAT_EQ(w.at<float>(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(w.at<float>(100, 0), 0.0f);
    EXPECT_GT(w.at<float>(100, 140), 0.0f);
    // A face at the border is clipped, not an error.
    const cv::Mat edge = pm::faceRestoreWeights({60, 40}, {{40, 20, 50, 50}});
    // The box reaches to (90, 70) but is clipped to 60 x 40. Pixel (59, 39) lies 6 pixels left of
    // and above the ellipse centre (65, 45), so it keeps weight.
    EXPECT_GT(edge.at<float>(39, 59), 0.0f);
    // Boxes without area, or wholly outside the picture, weigh nothing and change nothing.
    const std::vector<cv::Rect> empty = {{10, 10, 0, 0}, {20, 20, 1, 30}, {500, 500, 40, 40}, {-90, -90, 40, 40}};
    EXPECT_EQ(cv::countNonZero(pm::faceRestoreWeights({60, 40}, empty)), 0);
    const cv::Mat photo(40, 60, CV_8UC3, cv::Scalar(10, 200, 30));
    // A zero infinity norm means the output is identical to the input in every channel.
    EXPECT_EQ(cv::norm(pm::restoreFacesIn(photo, empty), photo, cv::NORM_INF), 0.0);
}

TEST(FaceRestore, APhotoWithoutFacesComesBackUnchanged) {
    const cv::Mat flat(300, 400, CV_8UC3, cv::Scalar(120, 140, 160));
    const cv::Mat result = pm::restorePhotoFaces(flat, kCascade);
    EXPECT_EQ(cv::norm(result, flat, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(pm::restoreFacesIn(flat, {}), flat, cv::NORM_INF), 0.0);
}

TEST(FaceRestore, RejectsUnusableInput) {
    EXPECT_THROW(pm::restorePhotoFaces(cv::Mat(), kCascade), std::invalid_argument);
    EXPECT_THROW(pm::restorePhotoFaces(cv::Mat(10, 10, CV_8UC4, cv::Scalar(0)), kCascade), std::invalid_argument);
    // An empty cascade path is a runtime_error, like a missing file.
    EXPECT_THROW(pm::restorePhotoFaces(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0)), ""), std::runtime_error);
    EXPECT_THROW(pm::restorePhotoFaces(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0)), "/nonexistent.xml"), std::runtime_error);
    // A file that is not a cascade at all is refused the same way, not with OpenCV's parse error.
    const std::string notACascade = PHOTOMEND_TEST_DATA_DIR "/LICENSES.md";
    EXPECT_THROW(pm::restorePhotoFaces(cv::Mat(10, 10, CV_8UC3, cv::Scalar(0)), notACascade), std::runtime_error);
}

}  // namespace
