#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "engine/core/conversions.h"
#include "engine/painting/brush_preview.h"

namespace pm {
namespace {

PreviewBrushParams phoneLayout() {
    PreviewBrushParams p;
    p.surfaceWidth = 120;
    p.surfaceHeight = 120;
    p.rootViewWidth = 414;
    p.rootViewHeight = 736;
    p.mainImageFrameHeight = 552;
    p.zoomScale = 2;
    p.brushRadius = 15;
    return p;
}

cv::Mat grey(const Picture& picture) { return cvMatGrayFromUIImage(picture); }

TEST(PreviewBrush, DiscHasTheBrushsScreenSizeAndIsCentred) {
    const PreviewBrushParams p = phoneLayout();
    // 736 / 552 x 15 x 414 / 800 x 2
    EXPECT_NEAR(previewBrushDiameter(p), 20.7, 1e-4);

    const Picture preview = getPreviewBrush(p);
    EXPECT_EQ(preview.width, 120);
    EXPECT_DOUBLE_EQ(preview.scale, kPreviewBrushScale);
    const cv::Mat m = preview.raster;
    ASSERT_EQ(m.type(), CV_8UC4);
    EXPECT_EQ(m.cols, static_cast<int>(std::ceil(120 * kPreviewBrushScale)));

    std::vector<cv::Mat> channels;
    cv::split(m, channels);
    EXPECT_EQ(cv::countNonZero(channels[3] != 255), 0);  // opaque
    // The white area is the disc, at the surface's scale.
    const double radiusPx = 20.7 / 2 * kPreviewBrushScale;
    EXPECT_NEAR(cv::sum(channels[0])[0] / 255, CV_PI * radiusPx * radiusPx, 0.1 * radiusPx);
    // Centred on the middle of the 120-point surface, that is 60.6 pixels from its edge.
    const cv::Moments mo = cv::moments(channels[0]);
    EXPECT_NEAR(mo.m10 / mo.m00 + 0.5, 60 * kPreviewBrushScale, 0.02);
    EXPECT_NEAR(mo.m01 / mo.m00 + 0.5, 60 * kPreviewBrushScale, 0.02);
}

TEST(PreviewBrush, KernelSidesAreOdd) {
    struct Case {
        float value;
        int side;
    };
    for (const Case& c : std::vector<Case>{{6, 7}, {7, 7}, {7.9f, 7}, {12.9f, 13}, {0, 1}}) {
        EXPECT_EQ(oddKernelSize(c.value), c.side) << c.value;
    }
}

TEST(PreviewBrush, FeatherFollowsTheOpenBrushPanel) {
    PreviewBrushParams p = phoneLayout();
    p.smoothPanelVisible = true;
    auto smoothAt = [&](float inner) {
        p.smoothInnerRadius = inner;
        return grey(getPreviewBrush(p));
    };
    const cv::Mat at6 = smoothAt(6), at7 = smoothAt(7), at5 = smoothAt(5), at1 = smoothAt(1);
    EXPECT_EQ(at6.size(), cv::Size(120, 120));
    EXPECT_EQ(cv::norm(at6, at7, cv::NORM_INF), 0);  // both a 7 x 7 kernel
    EXPECT_GT(cv::norm(at6, at5, cv::NORM_INF), 0);
    // A softer edge: more grey pixels between black and white.
    auto greys = [](const cv::Mat& m) { return cv::countNonZero((m > 0) & (m < 255)); };
    EXPECT_GT(greys(at7), greys(at5));
    EXPECT_GT(greys(at5), greys(at1));

    // The replicator's feather applies after the smoothing one, each with its own radius.
    p.smoothInnerRadius = 1;
    p.replicatorPanelVisible = true;
    p.replicatorInnerRadius = 6;
    const cv::Mat both = grey(getPreviewBrush(p));
    p.smoothPanelVisible = false;
    const cv::Mat replicatorOnly = grey(getPreviewBrush(p));
    EXPECT_EQ(cv::norm(both, replicatorOnly, cv::NORM_INF), 0);  // a 1 x 1 kernel changes nothing
    EXPECT_EQ(cv::norm(replicatorOnly, at7, cv::NORM_INF), 0);
}

}  // namespace
}  // namespace pm
