/*
 * Runs the eraser's repair in three stages that share EraserSettings and an EraserJob. eraserCrop
 * pads the painted mask's bounding box by the crop margin inside the picture and scales image and
 * mask by the work scale it sets. inpaintNew fills that crop, and eraserPasteBack brings it back
 * to size and merges it, with the inverted mask, into a B, G, R copy of the picture through
 * getGradualPart. eraserRepair runs the stages in that order, and gatherPrecision sets radius,
 * margin and search kind beforehand.
 */
#include "engine/inpaint/eraser.h"

#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"
#include "engine/inpaint/patch_blend.h"

namespace pm {

EraserSettings gatherPrecision(const EraserSettings& current, int selectedIndex) {
    EraserSettings s = current;
    if (selectedIndex == 0 || selectedIndex == 1) {
        // With the base size 1024 the radius is 8 and the margin is 32 for index 0 or 64 for index
        // 1. Speed mode is switched off, so the crop is filled at full size.
        s.patchRadius = static_cast<int>(static_cast<float>(s.inpaintBaseSize) * 0.0078125f);
        s.cropMargin = selectedIndex == 0 ? s.inpaintBaseSize / 32 : s.inpaintBaseSize / 16;
        s.speedMode = false;
        s.fastMatchEnabled = selectedIndex;
    }
    logLine("Radius %d", s.patchRadius);
    return s;
}

std::optional<EraserJob> eraserCrop(const cv::Mat& imageMat, const cv::Mat& maskMat,
                                    EraserSettings& settings) {
    CV_Assert(maskMat.type() == CV_8UC1 && maskMat.size() == imageMat.size());
    // The bounds start from the picture's own size, so paint anywhere on a working image of any
    // size moves them.
    int minX = maskMat.cols, minY = maskMat.rows, maxX = -1, maxY = -1;
    for (int r = 0; r < maskMat.rows; ++r) {
        const uchar* row = maskMat.ptr<uchar>(r);
        for (int c = 0; c < maskMat.cols; ++c) {
            if (row[c] == 0) continue;
            minX = std::min(minX, c);
            maxX = std::max(maxX, c);
            minY = std::min(minY, r);
            maxY = std::max(maxY, r);
        }
    }
    logLine("##");
    if (maxX < 0) return std::nullopt;

    // Within the margin of the left or top edge the crop keeps one pixel less than the edge
    // allows. Results depend on it (the crop decides the search area), so it stays.
    const int m = settings.cropMargin;
    const int cols = imageMat.cols;
    const int rows = imageMat.rows;
    // With margin 32, minX 50 gives padL 32, minX 10 gives 9, and minX 0 gives 0.
    const int padL = minX > m ? m : (minX > 0 ? minX - 1 : 0);
    const int padT = minY > m ? m : (minY > 0 ? minY - 1 : 0);
    // cols - maxX - 1 is exactly the room to the last column, so with 100 columns and maxX 90,
    // padR is 9 and the crop ends at column 99.
    const int padR = (cols - maxX) > m ? m : cols - maxX - 1;
    const int padB = (rows - maxY) > m ? m : rows - maxY - 1;

    EraserJob job;
    job.x0 = minX - padL;
    job.y0 = minY - padT;
    job.width = (maxX - minX + 1) + padL + padR;
    job.height = (maxY - minY + 1) + padT + padB;
    logLine("### %d %d %d %d size %dx%d", job.x0, job.y0, job.width, job.height, cols, rows);

    // The work scale is written into the caller's settings; eraserPasteBack undoes the speed-mode
    // half by doubling.
    settings.workScale = settings.speedMode ? 0.5 : 1.0;
    const int scaledW = cvRound(job.width * settings.workScale);
    const int scaledH = cvRound(job.height * settings.workScale);
    const int side = 2 * settings.patchRadius + 1;
    // The scaled crop must hold one patch side of 2 * radius + 1, which is 17 pixels for radius 8.
    if (scaledW < side || scaledH < side) return std::nullopt;

    const cv::Rect crop(job.x0, job.y0, job.width, job.height);
    // Nearest-neighbour sampling keeps the mask's painted values, with no in-between values from
    // blending.
    cv::resize(imageMat(crop), job.image, cv::Size(), settings.workScale, settings.workScale,
               cv::INTER_NEAREST);
    cv::resize(maskMat(crop), job.mask, cv::Size(), settings.workScale, settings.workScale,
               cv::INTER_NEAREST);
    return job;
}

cv::Mat eraserPasteBack(const cv::Mat& imageMat, const EraserJob& job, const cv::Mat& filled,
                        const EraserSettings& settings) {
    logLine("toBuildColor was %dx%d", job.image.cols, job.image.rows);
    logLine("newPatch is %dx%d", filled.cols, filled.rows);
    logLine("#1");
    cv::Mat O, P;
    if (settings.speedMode) {
        cv::resize(filled, O, cv::Size(), 2, 2, cv::INTER_NEAREST);
        cv::resize(job.mask, P, cv::Size(), 2, 2, cv::INTER_NEAREST);
    } else {
        O = filled.clone();
        P = job.mask.clone();
    }
    cv::Mat C;
    if (imageMat.channels() == 4) {
        cv::cvtColor(imageMat, C, cv::COLOR_BGRA2BGR);
    } else {
        C = imageMat;
    }
    // Inverting makes the painted pixels zero and the unpainted ones 255 before getGradualPart
    // merges the fill.
    cv::bitwise_not(P, P);
    logLine("x %d y %d", job.x0, job.y0);
    C = getGradualPart(O, P, C, job.x0, job.y0);
    logLine("#5");
    cv::Mat result;
    // The result always has alpha 255, whatever alpha the input had.
    cv::cvtColor(C, result, cv::COLOR_BGR2BGRA);
    return result;
}

cv::Mat eraserRepair(const cv::Mat& imageMat, const cv::Mat& maskMat, EraserSettings& settings,
                     const FillProgress& progress, std::vector<PatchBlend>* blends) {
    logLine("Inpainting with radius %d and speed %d", settings.patchRadius,
            settings.speedMode ? 1 : 0);
    const std::optional<EraserJob> job = eraserCrop(imageMat, maskMat, settings);
    // An unpainted mask, or a crop too small for a patch, returns an unchanged copy rather than
    // the input itself.
    if (!job) return imageMat.clone();
    const cv::Mat third = cv::Mat::zeros(job->mask.size(), CV_8UC1);
    const cv::Mat filled = inpaintNew(job->image, job->mask, third, settings, progress, blends);
    return eraserPasteBack(imageMat, *job, filled, settings);
}

}  // namespace pm
