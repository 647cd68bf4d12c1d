// The automatic mask's engine: the edge drawing, the face ellipses and the mask fill.
#include <gtest/gtest.h>

#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/automask/face_detect.h"
#include "engine/automask/mask_fill.h"
#include "engine/core/log.h"

namespace pm {
namespace {

const std::string kData = PHOTOMEND_TEST_DATA_DIR;
const std::string kCascade = std::string(PHOTOMEND_BUILD_RESOURCES_DIR) + "/haarcascade_frontalface_default.xml";

cv::Mat bgra(const std::string& file) {
    const cv::Mat bgr = cv::imread(kData + "/" + file, cv::IMREAD_COLOR);
    cv::Mat out;
    cv::cvtColor(bgr, out, cv::COLOR_BGR2BGRA);
    return out;
}

cv::Mat grey(const std::string& file) { return cv::imread(kData + "/" + file, cv::IMREAD_GRAYSCALE); }

// Pixels lit in `a` but not in `b`.
int litOutside(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat aOnly = (a != 0) & (b == 0);
    if (aOnly.channels() > 1) aOnly = aOnly.reshape(1);
    return cv::countNonZero(aOnly);
}

EdgeMaskSettings edgeSettings(int t, bool blur = false, int line = 6) {
    EdgeMaskSettings s;
    s.threshold = t;
    s.blurFirst = blur;
    s.lineThickness = line;
    return s;
}

TEST(EdgeMask, UniformPictureHasNoEdgesAtAnyThreshold) {
    const cv::Mat flat(60, 80, CV_8UC4, cv::Scalar(90, 120, 150, 255));
    for (int t : {0, 140}) {
        const cv::Mat mask = edgeMask(flat, edgeSettings(t));
        EXPECT_EQ(mask.type(), CV_8UC3);
        EXPECT_EQ(mask.size(), flat.size());
        EXPECT_EQ(cv::countNonZero(mask.reshape(1)), 0) << t;
    }
}

TEST(EdgeMask, LowerThresholdFindsEveryEdgeOfAHigherOneAndMore) {
    const cv::Mat photo = bgra("fruits.jpg");
    LogCapture log;
    const cv::Mat all = cannyEdges(photo, edgeSettings(0));
    const cv::Mat strong = cannyEdges(photo, edgeSettings(140));
    EXPECT_GT(cv::countNonZero(all), 2 * cv::countNonZero(strong));
    EXPECT_EQ(litOutside(strong, all), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"low thresh 0", "low thresh 140"}));
}

// A vertical step of h grey levels has an L1 Sobel gradient of 4h. At t = 40 the high threshold
// is 120: a step of 25 (gradient 100, between 2t and 3t) stays below it and is no edge, one of
// 35 (gradient 140, between 3t and 4t) is.
TEST(EdgeMask, HighThresholdIsThreeTimesTheLowOne) {
    struct Case {
        int step;
        bool edge;
    } cases[] = {{25, false}, {35, true}};
    for (const Case& c : cases) {
        cv::Mat picture(40, 40, CV_8UC4, cv::Scalar(100, 100, 100, 255));
        picture.colRange(20, 40).setTo(cv::Scalar::all(100 + c.step));
        picture.reshape(1, int(picture.total())).col(3).setTo(255);
        const cv::Mat edges = cannyEdges(picture, edgeSettings(40));
        EXPECT_EQ(cv::countNonZero(edges) > 0, c.edge) << "step " << c.step;
        EXPECT_EQ(cv::countNonZero(edgeMask(picture, edgeSettings(40)).reshape(1)) > 0, c.edge) << "step " << c.step;
    }
}

// Every contour is drawn, the ones nested inside others too: the inner edge of a ring and the
// edges inside the fruits are as much part of the drawing as the outermost ones.
TEST(EdgeMask, EveryEdgePixelIsOnTheDrawingNestedOnesToo) {
    cv::Mat ring(80, 80, CV_8UC4, cv::Scalar(60, 60, 60, 255));
    cv::circle(ring, {40, 40}, 28, cv::Scalar(200, 200, 200, 255), cv::FILLED);
    cv::circle(ring, {40, 40}, 12, cv::Scalar(60, 60, 60, 255), cv::FILLED);
    const cv::Mat fruits = bgra("fruits.jpg")(cv::Rect(100, 100, 256, 200));
    for (const cv::Mat& picture : {ring, fruits}) {
        const cv::Mat edges = cannyEdges(picture, edgeSettings(60));
        const cv::Mat drawing = edgeMask(picture, edgeSettings(60, false, 1));
        cv::Mat lit;
        cv::cvtColor(drawing, lit, cv::COLOR_BGR2GRAY);
        ASSERT_GT(cv::countNonZero(edges), 0);
        EXPECT_EQ(litOutside(edges, lit), 0);
    }
    // Within the ring's hole, the inner edge is drawn, and the middle stays black.
    const cv::Mat drawn = edgeMask(ring, edgeSettings(60, false, 1));
    cv::Mat hole = cv::Mat::zeros(ring.size(), CV_8UC1);
    cv::circle(hole, {40, 40}, 14, cv::Scalar(255), cv::FILLED);
    cv::Mat litInHole;
    cv::cvtColor(drawn, litInHole, cv::COLOR_BGR2GRAY);
    litInHole &= hole;
    EXPECT_GT(cv::countNonZero(litInHole), 50);
    EXPECT_EQ(drawn.at<cv::Vec3b>(40, 40), cv::Vec3b(0, 0, 0));
}

TEST(EdgeMask, BoxBlurSoftensSinglePixelNoise) {
    cv::Mat noisy(64, 64, CV_8UC4, cv::Scalar(100, 100, 100, 255));
    for (int y = 8; y < 64; y += 16)
        for (int x = 8; x < 64; x += 16) noisy.at<cv::Vec4b>(y, x) = cv::Vec4b(200, 200, 200, 255);
    EXPECT_GT(cv::countNonZero(cannyEdges(noisy, edgeSettings(40, false))), 0);
    EXPECT_EQ(cv::countNonZero(cannyEdges(noisy, edgeSettings(40, true))), 0);
}

TEST(EdgeMask, ThinnerLineDrawsTheSameContoursThinner) {
    const cv::Mat photo = bgra("fruits.jpg");
    const cv::Mat thick = edgeMask(photo, edgeSettings(140, false, 6));
    const cv::Mat thin = edgeMask(photo, edgeSettings(140, false, 2));
    EXPECT_EQ(litOutside(thin, thick), 0);
    // Thick lines of neighbouring contours overlap, so the ratio is well above 2 / 6.
    EXPECT_LT(cv::countNonZero(thin.reshape(1)), 0.8 * cv::countNonZero(thick.reshape(1)));
    // Every contour point is on both drawings.
    for (const auto& contour : edgeContours(cannyEdges(photo, edgeSettings(140))).contours)
        for (const cv::Point& p : contour) {
            ASSERT_NE(thin.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 0)) << p;
            ASSERT_NE(thick.at<cv::Vec3b>(p), cv::Vec3b(0, 0, 0)) << p;
        }
}

TEST(EdgeMask, LogsThresholdAndSize) {
    LogCapture log;
    edgeMask(cv::Mat(30, 40, CV_8UC4, cv::Scalar::all(7)), edgeSettings(33));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"low thresh 33", "image res 40x30 and width 33"}));
}

// The single-pass drawing must give the pixels of drawing every contour alone, anti-aliased
// overlaps included, at low and high thresholds and thin and thick lines.
TEST(EdgeMask, SinglePassDrawingMatchesContourByContourDrawing) {
    const cv::Mat photo = bgra("fruits.jpg")(cv::Rect(100, 100, 256, 200));
    for (int t : {0, 60, 140}) {
        const EdgeContours found = edgeContours(cannyEdges(photo, edgeSettings(t)));
        ASSERT_FALSE(found.contours.empty());
        for (int line : {1, 2, 6}) {
            cv::Mat literal = cv::Mat::zeros(photo.size(), CV_8UC3);
            cv::Mat fast = literal.clone();
            drawContoursOneByOne(literal, found, line);
            drawContoursAtOnce(fast, found.contours, line);
            EXPECT_EQ(cv::norm(literal, fast, cv::NORM_INF), 0) << "t " << t << " line " << line;
        }
    }
}

TEST(FaceEllipse, CoversTheInnerPartOfTheBoxTruncated) {
    struct Case {
        cv::Rect box;
        cv::Point centre;
        cv::Size axes;
    } cases[] = {
        {{10, 20, 100, 80}, {60, 60}, {38, 30}},
        {{0, 0, 33, 33}, {16, 16}, {12, 12}},   // 16.5 and 12.54 truncate
        {{5, 7, 31, 45}, {20, 29}, {11, 17}},   // 20.5, 29.5; 11.78, 17.1
    };
    for (const Case& c : cases) {
        const FaceEllipse e = faceEllipse(c.box);
        EXPECT_EQ(e.centre, c.centre) << c.box;
        EXPECT_EQ(e.axes, c.axes) << c.box;
    }
    const cv::Mat drawn = faceMask({200, 150}, {cv::Rect(10, 20, 100, 80)});
    EXPECT_EQ(drawn.at<cv::Vec3b>(60, 60), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(drawn.at<cv::Vec3b>(60, 60 + 39), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(drawn.at<cv::Vec3b>(60 + 31, 60), cv::Vec3b(0, 0, 0));
}

TEST(FaceEllipse, SubtractionRemovesExactlyTheCoveredPartOfAnEdge) {
    cv::Mat edges = cv::Mat::zeros(100, 160, CV_8UC3);
    cv::line(edges, {0, 50}, {159, 50}, cv::Scalar::all(255), 3, cv::LINE_AA);
    const cv::Mat faces = faceMask(edges.size(), {cv::Rect(40, 20, 60, 60)});
    const cv::Mat mask = subtractFaces(edges, faces);
    for (int y = 0; y < edges.rows; ++y)
        for (int x = 0; x < edges.cols; ++x) {
            const cv::Vec3b expected = faces.at<cv::Vec3b>(y, x)[0] ? cv::Vec3b(0, 0, 0) : edges.at<cv::Vec3b>(y, x);
            ASSERT_EQ(mask.at<cv::Vec3b>(y, x), expected) << x << "," << y;
        }
    EXPECT_GT(cv::countNonZero(mask.reshape(1)), 0);
    // An ellipse away from every edge changes nothing.
    const cv::Mat away = subtractFaces(edges, faceMask(edges.size(), {cv::Rect(10, 0, 40, 30)}));
    EXPECT_EQ(cv::norm(away, edges, cv::NORM_INF), 0);
}

TEST(FaceBoxes, ScaleToAnEnlargedPicture) {
    const std::vector<cv::Rect> boxes = {{10, 20, 100, 80}};
    EXPECT_EQ(scaleBoxes(boxes, {200, 100}, {400, 200}), (std::vector<cv::Rect>{{20, 40, 200, 160}}));
    // Across and down by different factors: x and width follow the width, y and height the height.
    EXPECT_EQ(scaleBoxes(boxes, {200, 100}, {400, 300}), (std::vector<cv::Rect>{{20, 60, 200, 240}}));
    EXPECT_EQ(scaleBoxes(boxes, {200, 100}, {200, 100}), boxes);
}

TEST(FaceDetect, FindsTheFaceOnAPhotoAndNoneWithoutFaces) {
    // At these settings a few false boxes show up too, so the check is that one box covers the
    // real face (the player's face, centred near (244, 110) in the 548 x 342 photo).
    LogCapture log;
    const auto boxes = detectFaceBoxes(equalisedGray(grey("messi5.jpg")), kCascade);
    ASSERT_TRUE(boxes.has_value());
    bool covered = false;
    for (const cv::Rect& b : *boxes) covered |= b.contains({244, 110}) && b.width >= 30 && b.width <= 60;
    std::ostringstream found;
    for (const cv::Rect& b : *boxes) found << b << " ";
    EXPECT_TRUE(covered) << found.str();
    EXPECT_TRUE(log.contains("Detected " + std::to_string(boxes->size())));

    for (const cv::Mat& picture : {grey("home.jpg"), cv::Mat(240, 320, CV_8UC1, cv::Scalar(128))}) {
        LogCapture none;
        const auto empty = detectFaceBoxes(equalisedGray(picture), kCascade);
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
        EXPECT_EQ(none.lines(), (std::vector<std::string>{"No faces Detected", "Detected 0"}));
    }
}

TEST(FaceDetect, MissingOrBrokenCascadeGivesNoDetector) {
    const cv::Mat picture(60, 80, CV_8UC1, cv::Scalar(50));
    EXPECT_FALSE(detectFaceBoxes(picture, "/nonexistent/cascade.xml").has_value());
    EXPECT_FALSE(detectFaceBoxes(picture, kData + "/fruits.jpg").has_value());
    EXPECT_FALSE(detectFaceBoxes(picture, "").has_value());
}

TEST(MaskFill, FillsOnlyMaskedPixelsOfEveryPlane) {
    const cv::Mat photo = bgra("fruits.jpg");
    cv::Mat damaged = photo.clone();
    cv::line(damaged, {60, 60}, {400, 300}, cv::Scalar(250, 250, 250, 255), 5);
    cv::Mat mask = cv::Mat::zeros(photo.size(), CV_8UC1);
    cv::line(mask, {60, 60}, {400, 300}, cv::Scalar(255), 9);

    const cv::Mat filled = fillMask(damaged, mask);
    ASSERT_EQ(filled.type(), CV_8UC4);
    cv::Mat changed;
    cv::compare(filled.reshape(1, photo.rows * photo.cols), damaged.reshape(1, photo.rows * photo.cols), changed,
                cv::CMP_NE);
    cv::Mat changedAny;
    cv::reduce(changed, changedAny, 1, cv::REDUCE_MAX);
    EXPECT_EQ(litOutside(changedAny.reshape(1, photo.rows), mask), 0);
    // The scratch is gone: filled pixels are near the undamaged photo, not near its white.
    cv::Mat diff;
    cv::absdiff(filled, photo, diff);
    EXPECT_LT(cv::mean(diff, mask)[1], 30.0);
    EXPECT_EQ(filled.at<cv::Vec4b>(200, 240)[3], 255);

    // An all-zero mask changes nothing.
    EXPECT_EQ(cv::norm(fillMask(damaged, cv::Mat::zeros(photo.size(), CV_8UC1)), damaged, cv::NORM_INF), 0);
}

// Each plane is filled on its own by Navier-Stokes inpainting with radius 20: on a band wider
// than a small radius reaches across, with different content in every plane, any other method,
// radius or plane order gives other pixels.
TEST(MaskFill, EveryPlaneIsItsOwnNavierStokesFillOfRadiusTwenty) {
    cv::Mat image(40, 48, CV_8UC4);
    for (int y = 0; y < image.rows; ++y)
        for (int x = 0; x < image.cols; ++x)
            image.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(5 * x), uchar(6 * y), uchar((x * y) % 251), 255);
    cv::Mat grain(image.size(), CV_8UC4);
    cv::RNG(5).fill(grain, cv::RNG::UNIFORM, 0, 20);
    image += grain;
    cv::Mat mask = cv::Mat::zeros(image.size(), CV_8UC1);
    mask(cv::Rect(14, 6, 12, 28)).setTo(255);
    cv::circle(mask, {36, 12}, 5, cv::Scalar(255), cv::FILLED);

    const cv::Mat filled = fillMask(image, mask);
    std::vector<cv::Mat> planes, got;
    cv::split(image, planes);
    cv::split(filled, got);
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        cv::Mat expected;
        cv::inpaint(planes[size_t(i)], mask, expected, 20.0, cv::INPAINT_NS);
        EXPECT_EQ(cv::norm(got[size_t(i)], expected, cv::NORM_INF), 0) << "plane " << i;
    }
}

TEST(MaskFill, MaskIsMadeGreyOneChannelAndScaledToThePicture) {
    cv::Mat drawing = cv::Mat::zeros(30, 40, CV_8UC3);
    cv::rectangle(drawing, {10, 10, 8, 6}, cv::Scalar::all(255), -1);
    const cv::Mat same = fillMaskFor(drawing, {40, 30});
    EXPECT_EQ(same.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(same), 48);
    const cv::Mat bigger = fillMaskFor(drawing, {80, 60});
    EXPECT_EQ(bigger.size(), cv::Size(80, 60));
    EXPECT_EQ(bigger.at<uchar>(26, 28), 255);
    EXPECT_EQ(bigger.at<uchar>(5, 5), 0);
    // A one-channel mask of the right size is used as it stands.
    const cv::Mat grey = fillMaskFor(same, {40, 30});
    EXPECT_EQ(cv::norm(grey, same, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace pm
