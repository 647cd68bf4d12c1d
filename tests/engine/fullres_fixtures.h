#pragma once
// Photos, masks and edits made at the working size for the full-resolution replay's tests: each
// edit is made by the engine function its tool calls and recorded as the tool records it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/automask/mask_fill.h"
#include "engine/brushes/clone_patch.h"
#include "engine/brushes/smoothing.h"
#include "engine/core/log.h"
#include "engine/fullres/recording.h"
#include "engine/fullres/replay.h"
#include "engine/inpaint/eraser.h"

namespace pm {

// A photo with real texture at its own size: the baboon mirrored into a 1024 x 1024 square (the
// mirror leaves no seam), B, G, R, A.
inline cv::Mat texturedPhoto() {
    const cv::Mat tile = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/baboon.jpg");
    cv::Mat mirrored, row, flippedRow, bgr, bgra;
    cv::flip(tile, mirrored, 1);
    cv::hconcat(tile, mirrored, row);
    cv::flip(row, flippedRow, 0);
    cv::vconcat(row, flippedRow, bgr);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

inline cv::Mat scaledTo(const cv::Mat& m, cv::Size size, int interpolation = cv::INTER_AREA) {
    cv::Mat out;
    cv::resize(m, out, size, 0, 0, interpolation);
    return out;
}

inline cv::Mat bgrOf(const cv::Mat& bgra) {
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

// PSNR of the colour channels over the pixels of `region`.
inline double psnrIn(const cv::Mat& a, const cv::Mat& b, const cv::Mat& region) {
    cv::Mat d;
    cv::absdiff(bgrOf(a), bgrOf(b), d);
    d.convertTo(d, CV_32F);
    d = d.mul(d);
    const cv::Scalar mse = cv::mean(d, region);
    const double m = (mse[0] + mse[1] + mse[2]) / 3.0;
    return m <= 1e-12 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / m);
}

// Mean squared grey gradient where `region` is set.
inline double gradientEnergy(const cv::Mat& bgra, const cv::Mat& region) {
    cv::Mat grey, gx, gy;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    const cv::Mat energy = gx.mul(gx) + gy.mul(gy);
    return cv::mean(energy, region)[0];
}

// Where two pictures differ in any colour channel.
inline cv::Mat differs(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat d, planes[4];
    cv::absdiff(a, b, d);
    cv::split(d, planes);
    return (planes[0] | planes[1] | planes[2]) != 0;
}

inline cv::Mat scratchMask(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::line(mask, {size.width * 3 / 10, size.height / 4}, {size.width * 6 / 10, size.height * 3 / 5},
             cv::Scalar(255), 3);
    return mask;
}

inline cv::Mat discMask(cv::Size size, cv::Point centre, int radius) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::circle(mask, centre, radius, cv::Scalar(255), cv::FILLED);
    return mask;
}

// A change made at working size and its record.
struct Made {
    cv::Mat result;
    EditStep step;
};

inline Made eraserRepairOf(const cv::Mat& working, const cv::Mat& mask) {
    LogCapture quiet;
    EraserSettings settings = gatherPrecision({}, 0);
    EraserSettings cropSettings = settings;
    const std::optional<EraserJob> job = eraserCrop(working, mask, cropSettings);
    EXPECT_TRUE(job);
    std::vector<PatchBlend> blends;
    cv::Mat result = eraserRepair(working, mask, settings, {}, &blends);
    return {result, {working.size(), exemplarFillEdit(std::move(blends), *job, mask, settings)}};
}

inline Made clonePatchOf(const cv::Mat& working) {
    cv::Mat mask = discMask(working.size(), {working.cols / 3, working.rows / 3}, working.cols / 12);
    const cv::Mat patch = applyGaussianTool04(mask, working, 5);
    const cv::Point offset(working.cols / 5, working.cols / 8);
    cv::Mat alpha;
    cv::extractChannel(patch, alpha, 3);
    return {compositePatch(working, patch, 0.8f, offset),
            {working.size(), clonePatchEdit(alpha, identityCoordinates(patch.size()), 0.8f, offset)}};
}

inline Made diffusionFillOf(const cv::Mat& working, int method) {
    const cv::Mat mask = scratchMask(working.size());
    if (method == cv::INPAINT_NS) {
        return {fillMask(working, mask, 20.0), {working.size(), MaskFillEdit{mask, method, 20.0}}};
    }
    std::vector<cv::Mat> planes;
    cv::split(working, planes);
    for (int c = 0; c < 3; ++c) cv::inpaint(planes[c].clone(), mask, planes[c], 5.0, cv::INPAINT_TELEA);
    cv::Mat result;
    cv::merge(planes, result);
    return {result, {working.size(), MaskFillEdit{mask, method, 5.0}}};
}

inline Made smoothingOf(const cv::Mat& working) {
    const cv::Mat stroke = discMask(working.size(), {working.cols / 2, working.rows / 2}, working.cols / 10);
    cv::Mat feathered = stroke.clone();
    return {applyGaussianBlur(feathered, working, 5, 9), {working.size(), SmoothEdit{stroke, 5, 9}}};
}

inline Made deltaOf(const cv::Mat& working) {
    cv::Mat after = working.clone();
    const cv::Rect face(working.cols / 2, working.rows / 5, working.cols / 6, working.rows / 5);
    after(face) += cv::Scalar(30, 10, -20, 0);
    return {after, {working.size(), DeltaEdit{bgrOf(working), bgrOf(after), {}}}};
}

}  // namespace pm
