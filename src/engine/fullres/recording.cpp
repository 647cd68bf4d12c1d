#include "engine/fullres/recording.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace pm {

ExemplarFillEdit exemplarFillEdit(std::vector<PatchBlend> cropBlends, const EraserJob& job,
                                  const cv::Mat& maskMat, const EraserSettings& settings) {
    // The crop was scaled by the work scale with nearest neighbours, so crop pixel c covers the
    // working pixels [x0 + c / scale, x0 + (c + 1) / scale).
    const double scale = settings.workScale > 0 ? settings.workScale : 1.0;
    ExemplarFillEdit edit;
    edit.blends = std::move(cropBlends);
    for (PatchBlend& b : edit.blends) {
        b.target = cv::Rect2d(job.x0 + b.target.x / scale, job.y0 + b.target.y / scale, b.target.width / scale,
                              b.target.height / scale);
        b.shift = b.shift / scale;
        if (!b.sourceXY.empty()) {
            cv::Mat xy = b.sourceXY / scale;
            xy += cv::Scalar(job.x0, job.y0);
            b.sourceXY = xy;
        }
    }
    if (!maskMat.empty()) edit.holes = maskMat != 0;
    return edit;
}

cv::Mat identityCoordinates(cv::Size size) {
    cv::Mat xy(size, CV_32FC2);
    for (int y = 0; y < size.height; ++y) {
        cv::Vec2f* row = xy.ptr<cv::Vec2f>(y);
        for (int x = 0; x < size.width; ++x) row[x] = cv::Vec2f(static_cast<float>(x), static_cast<float>(y));
    }
    return xy;
}

ClonePatchEdit clonePatchEdit(const cv::Mat& alpha, const cv::Mat& sourceXY, float opacity, cv::Point offset) {
    CV_Assert(alpha.type() == CV_8UC1);
    CV_Assert(sourceXY.empty() || (sourceXY.type() == CV_32FC2 && sourceXY.size() == alpha.size()));
    opacity = opacity > 0.0f ? std::min(opacity, 1.0f) : 0.0f;
    // The patch is as large as the photo while its alpha covers only the painted area; the
    // record keeps that area alone, which also spares the replay a pass over the whole photo.
    const cv::Mat covered = alpha != 0;
    const cv::Rect box = cv::boundingRect(covered);
    ClonePatchEdit edit;
    edit.blend.target = cv::Rect2d(offset.x + box.x, offset.y + box.y, box.width, box.height);
    if (box.empty()) return edit;
    if (!sourceXY.empty()) edit.blend.sourceXY = sourceXY(box).clone();
    // The composite scales the alpha by the opacity and truncates before it divides by 255.
    cv::Mat w(box.size(), CV_32FC1);
    for (int y = 0; y < box.height; ++y) {
        const uchar* a = alpha.ptr<uchar>(box.y + y) + box.x;
        float* o = w.ptr<float>(y);
        for (int x = 0; x < box.width; ++x) o[x] = static_cast<float>(int(opacity * float(a[x]))) / 255.0f;
    }
    edit.blend.weight = w;
    return edit;
}

DeltaEdit deltaEdit(const cv::Mat& before, const cv::Mat& after, int tolerance) {
    CV_Assert(before.size() == after.size() && before.type() == after.type() && before.depth() == CV_8U);
    CV_Assert(before.channels() == 3 || before.channels() == 4);
    DeltaEdit edit;
    const int code = before.channels() == 4 ? cv::COLOR_BGRA2BGR : -1;
    if (code >= 0) {
        cv::cvtColor(before, edit.before, code);
        cv::cvtColor(after, edit.after, code);
    } else {
        edit.before = before.clone();
        edit.after = after.clone();
    }
    if (tolerance <= 0) return edit;
    // Lightness only: a JPEG keeps it to a level or two, while its halved chroma moves the
    // colour channels of a fine coloured texture by far more than any tolerance would allow.
    cv::Mat greyBefore, greyAfter, diff;
    cv::cvtColor(edit.before, greyBefore, cv::COLOR_BGR2GRAY);
    cv::cvtColor(edit.after, greyAfter, cv::COLOR_BGR2GRAY);
    cv::absdiff(greyBefore, greyAfter, diff);
    // The encoding moves single pixels by a level or two; a real change moves whole areas. So
    // the mean difference over a small window decides, and closing joins the pixels of a
    // changed area that moved less to it; the feather keeps its edge from showing.
    cv::Mat mean;
    diff.convertTo(mean, CV_32F);
    cv::blur(mean, mean, {7, 7});
    cv::Mat changed = mean > tolerance / 2.0;
    cv::morphologyEx(changed, changed, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, {9, 9}));
    cv::Mat weight;
    changed.convertTo(weight, CV_32F, 1.0 / 255.0);
    cv::GaussianBlur(weight, weight, {5, 5}, 0);
    edit.weight = weight;
    return edit;
}

}  // namespace pm
