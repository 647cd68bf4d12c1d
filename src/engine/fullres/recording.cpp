#include "engine/fullres/recording.h"

#include <algorithm>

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
    ClonePatchEdit edit;
    edit.blend.target = cv::Rect2d(offset.x, offset.y, alpha.cols, alpha.rows);
    edit.blend.sourceXY = sourceXY.clone();
    // The composite scales the alpha by the opacity and truncates before it divides by 255.
    cv::Mat w(alpha.size(), CV_32FC1);
    for (int y = 0; y < alpha.rows; ++y) {
        const uchar* a = alpha.ptr<uchar>(y);
        float* o = w.ptr<float>(y);
        for (int x = 0; x < alpha.cols; ++x) o[x] = static_cast<float>(int(opacity * float(a[x]))) / 255.0f;
    }
    edit.blend.weight = w;
    return edit;
}

}  // namespace pm
