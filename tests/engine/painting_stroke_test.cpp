#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/core/picture.h"
#include "engine/painting/stroke.h"

namespace pm {
namespace {

// Distance from p to the segment a-b.
double distanceToSegment(cv::Point2d p, cv::Point2d a, cv::Point2d b) {
    const cv::Point2d ab = b - a;
    const double len2 = ab.dot(ab);
    const double t = len2 > 0 ? std::clamp((p - a).dot(ab) / len2, 0.0, 1.0) : 0.0;
    const cv::Point2d c = a + ab * t;
    return std::hypot(p.x - c.x, p.y - c.y);
}

uchar firstChannel(const cv::Mat& m, int r, int c) {
    return m.channels() == 1 ? m.at<uchar>(r, c) : m.at<cv::Vec4b>(r, c)[0];
}

TEST(StrokeMapping, LetterboxBarsMapOutsideTheImage) {
    // A portrait image in a landscape view: bars of 150 points left and right, 2 pixels per point.
    const cv::Size2d image(600, 800), view(600, 400);
    const cv::Rect2d fit = aspectFitRect(image, view);
    EXPECT_EQ(fit, cv::Rect2d(150, 0, 300, 400));
    const StrokeMapping m = StrokeMapping::make(image, fit, view);

    EXPECT_EQ(m.mapToImage({300, 200}), cv::Point2d(300, 400));  // the centre
    EXPECT_EQ(m.mapToImage({150, 0}), cv::Point2d(0, 0));        // the picture's corner
    const cv::Point2d onLeftBar = m.mapToImage({100, 100});
    EXPECT_EQ(onLeftBar, cv::Point2d(-100, 200));

    // A stroke on the bar paints nothing visible.
    cv::Mat mask(800, 600, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    drawStrokeSegment(mask, onLeftBar, m.mapToImage({120, 100}), 10, StrokeColour::White);
    std::vector<cv::Mat> channels;
    cv::split(mask, channels);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(cv::countNonZero(channels[ch]), 0);
}

TEST(StrokeMapping, ScalesAndMarginsAreSinglePrecision) {
    // A landscape photo on a phone-sized view: bars above and below, a scale that is not exact
    // in single precision.
    const cv::Size2d image(1000, 750), view(414, 736);
    const cv::Rect2d fit = aspectFitRect(image, view);
    EXPECT_DOUBLE_EQ(fit.width, 414);
    EXPECT_DOUBLE_EQ(fit.height, 310.5);
    const StrokeMapping m = StrokeMapping::make(image, fit, view);
    EXPECT_EQ(m.mx, 0.0f);
    EXPECT_EQ(m.my, 212.75f);
    EXPECT_EQ(m.sx, static_cast<float>(1000.0 / 414));
    const cv::Point2d p = m.mapToImage({400, 500});
    EXPECT_DOUBLE_EQ(p.x, 400 * static_cast<double>(static_cast<float>(1000.0 / 414)));
    EXPECT_NE(p.x, 400 * (1000.0 / 414));
    EXPECT_DOUBLE_EQ(p.y, (500 - 212.75) * static_cast<double>(static_cast<float>(750 / 310.5)));
}

TEST(PaintingArea, EdgeIsOutside) {
    const cv::Rect2d frame(10, 20, 100, 50);
    struct Case {
        cv::Point2d q;
        bool inside;
    };
    for (const Case& c : std::vector<Case>{{{11, 21}, true},
                                           {{60, 45}, true},
                                           {{109.9, 69.9}, true},
                                           {{10, 45}, false},
                                           {{110, 45}, false},
                                           {{60, 20}, false},
                                           {{60, 70}, false},
                                           {{5, 45}, false}}) {
        EXPECT_EQ(insidePaintingArea(c.q, frame), c.inside) << c.q;
    }
}

// One move paints a capsule from the start point to halfway towards the current point, 2 x
// radius wide: pixels whose centre lies half a pixel inside its edge are fully painted, those
// half a pixel beyond it are untouched, and only the rim between is grey.
TEST(StrokeSegment, PaintsFromStartToHalfway) {
    struct Case {
        int type;
        cv::Point2d prev, cur;
        int radius;
    };
    const std::vector<Case> cases = {
        {CV_8UC1, {10.5, 20.5}, {50.5, 20.5}, 5},   // horizontal, on pixel centres
        {CV_8UC4, {12.3, 8.7}, {47.9, 33.1}, 6},    // diagonal, sub-pixel
        {CV_8UC1, {-6.0, 30.0}, {20.0, 18.0}, 4},   // starts outside the raster
        {CV_8UC4, {55.0, 35.0}, {75.0, 45.0}, 7},   // runs off the bottom-right corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prev << " -> " << c.cur);
        cv::Mat raster(40, 60, c.type, cv::Scalar(0, 0, 0, 255));
        drawStrokeSegment(raster, c.prev, c.cur, c.radius, StrokeColour::White);
        const cv::Point2d halfway = (c.prev + c.cur) * 0.5;
        int painted = 0;
        for (int r = 0; r < raster.rows; ++r) {
            for (int col = 0; col < raster.cols; ++col) {
                const double d = distanceToSegment({col + 0.5, r + 0.5}, c.prev, halfway);
                const uchar v = firstChannel(raster, r, col);
                if (d < c.radius - 0.5) {
                    EXPECT_EQ(v, 255) << "inside at " << col << "," << r;
                }
                if (d > c.radius + 0.5) {
                    EXPECT_EQ(v, 0) << "outside at " << col << "," << r;
                }
                painted += v > 0;
                if (c.type == CV_8UC4) {
                    const cv::Vec4b px = raster.at<cv::Vec4b>(r, col);
                    EXPECT_TRUE(px[1] == v && px[2] == v && px[3] == 255) << col << "," << r;
                }
            }
        }
        EXPECT_GT(painted, 0);
    }
}

TEST(StrokeSegment, CapsAreRound) {
    cv::Mat raster(60, 80, CV_8UC1, cv::Scalar(0));
    const int radius = 10;
    drawStrokeSegment(raster, {30, 30}, {70, 30}, radius, StrokeColour::White);  // ends at x = 50
    // Straight behind each end, the cap reaches a whole radius.
    EXPECT_EQ(raster.at<uchar>(29, 30 - radius + 2), 255);
    EXPECT_EQ(raster.at<uchar>(29, 50 + radius - 3), 255);
    EXPECT_EQ(raster.at<uchar>(29, 30 - radius - 2), 0);
    EXPECT_EQ(raster.at<uchar>(29, 50 + radius + 1), 0);
    // The corners a square cap would fill stay empty.
    EXPECT_EQ(raster.at<uchar>(30 - radius + 1, 30 - radius + 1), 0);
    EXPECT_EQ(raster.at<uchar>(30 + radius - 2, 50 + radius - 2), 0);
}

TEST(StrokeSegment, TapPaintsNothingAndCopyLeavesInputAlone) {
    const cv::Mat blank(30, 40, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    cv::Mat raster = blank.clone();
    drawStrokeSegment(raster, {20.25, 15.75}, {20.25, 15.75}, 8, StrokeColour::White);
    EXPECT_EQ(cv::norm(raster, blank, cv::NORM_INF), 0);

    const cv::Mat painted = strokeSegment(raster, {5, 5}, {35, 25}, 3, StrokeColour::White);
    EXPECT_EQ(cv::norm(raster, blank, cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(painted, blank, cv::NORM_INF), 0);
}

TEST(StrokeSegment, RemoveModePaintsBlack) {
    cv::Mat raster(30, 40, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    EXPECT_EQ(greySum(Picture::fromRaster(raster)), 30 * 40 * 255);
    drawStrokeSegment(raster, {0, 15}, {80, 15}, 20, StrokeColour::Black);  // covers it all
    EXPECT_EQ(greySum(Picture::fromRaster(raster)), 0);
    std::vector<cv::Mat> channels;
    cv::split(raster, channels);
    EXPECT_EQ(cv::countNonZero(channels[3]), 30 * 40);  // still opaque
}

TEST(StrokeColourTable, ChoosesByOpenPanelAndMode) {
    constexpr auto W = StrokeColour::White;
    constexpr auto B = StrokeColour::Black;
    struct Case {
        bool tool05;
        int addsub;
        bool tool03, tool04;
        int segment;
        StrokeColour expected;
    };
    const std::vector<Case> cases = {
        // Manual mask and other panels: addsub 0 removes unless a brush tool is open.
        {false, 0, false, false, 0, B},
        {false, 0, false, false, 1, B},  // the eraser control is ignored
        {false, 1, false, false, 1, W},
        {false, -1, false, false, 0, W},
        {false, 0, true, false, 0, W},   // smoothing brush
        {false, 0, false, true, 0, W},   // replicator
        {false, 0, true, true, 0, W},
        // Eraser panel: its own control decides, whatever the others show.
        {true, 0, false, false, 0, W},
        {true, 0, false, false, 1, B},
        {true, 1, true, true, 1, B},
        {true, 0, false, false, 2, W},
        {true, 0, false, false, -1, W},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strokeColour(c.tool05, c.addsub, c.tool03, c.tool04, c.segment), c.expected)
            << "tool05=" << c.tool05 << " addsub=" << c.addsub << " tool03=" << c.tool03
            << " tool04=" << c.tool04 << " segment=" << c.segment;
    }
}

TEST(CenterOfDraw, EveryPaintedPixelCountsTheSame) {
    cv::Mat mask(30, 40, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(0, 10, 10, 4)).setTo(1);     // faint anti-aliased grey
    mask(cv::Rect(20, 10, 10, 4)).setTo(255);  // full white
    const cv::Point2f c = getCenterOfDraw(mask);
    EXPECT_FLOAT_EQ(c.x, 14.5f);
    EXPECT_FLOAT_EQ(c.y, 11.5f);

    const cv::Point2f empty = getCenterOfDraw(cv::Mat(30, 40, CV_8UC1, cv::Scalar(0)));
    EXPECT_FALSE(std::isfinite(empty.x));
}

TEST(GreySum, CountsGreyOfColourAndGreyPictures) {
    cv::Mat rgba(4, 5, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    EXPECT_EQ(greySum(Picture::fromRaster(rgba)), 0);
    rgba.at<cv::Vec4b>(1, 1) = {255, 255, 255, 255};
    rgba.at<cv::Vec4b>(2, 3) = {255, 255, 255, 255};
    EXPECT_EQ(greySum(Picture::fromRaster(rgba)), 510);
    EXPECT_EQ(greySum(Picture::fromRaster(cv::Mat(3, 3, CV_8UC1, cv::Scalar(7)))), 63);
}

}  // namespace
}  // namespace pm
