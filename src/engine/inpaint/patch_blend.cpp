/*
 * Softly blends a matched source region into the padded working image, and pastes a filled crop
 * into a whole picture. gradualWeight turns the unknown window U into a weight of side 4R+1 by
 * zero padding, dilation, blur and scaling to [0, 1]. getGradualPatch mixes S into Q's window with
 * that weight, changing Q in place, and returns Q without its 3R border. getGradualPart copies A
 * into a clone of C, clipped to C.
 */
#include "engine/inpaint/patch_blend.h"

#include <opencv2/imgproc.hpp>

#include "engine/inpaint/patch_search.h"

namespace pm {

cv::Mat gradualWeight(const cv::Mat& U, int R, int inpaintBaseSize) {
    cv::Mat m;
    // Padding by R on each side takes U from 2R+1 to 4R+1, the size of S. The new border starts at
    // 0, so it gains weight only through the dilation and blur that follow.
    cv::copyMakeBorder(U, m, R, R, R, R, cv::BORDER_CONSTANT, cv::Scalar(0));
    // With R = 9 there are 2 dilation passes; with R < 4 there are none.
    const int iterations = R / 4;
    if (iterations > 0) {
        cv::dilate(m, m, cv::Mat(), cv::Point(-1, -1), iterations, cv::BORDER_REPLICATE);
    }
    // With base size 1024, k is 9; with 512, 4.5 truncates to 4 and becomes 5. GaussianBlur needs
    // an odd side.
    int k = static_cast<int>(static_cast<float>(inpaintBaseSize) * 0.0087890625f);
    if (k % 2 == 0) k += 1;
    cv::GaussianBlur(m, m, cv::Size(k, k), 0, 0, cv::BORDER_REPLICATE);
    // The weight is a single-precision quotient M / 255; convertTo would scale in double.
    cv::Mat w(m.size(), CV_32F);
    for (int r = 0; r < w.rows; ++r) {
        const uchar* src = m.ptr<uchar>(r);
        float* dst = w.ptr<float>(r);
        for (int c = 0; c < w.cols; ++c) dst[c] = static_cast<float>(src[c]) / 255.0f;
    }
    return w;
}

cv::Mat getGradualPatch(const cv::Mat& S, const cv::Mat& U, cv::Mat& Q, int x, int y, int R,
                        int inpaintBaseSize) {
    const cv::Mat w = gradualWeight(U, R, inpaintBaseSize);
    // With extra = R the view has side 4R+1 and shares Q's pixels, so the writes below land in Q.
    cv::Mat target = patchWindow(Q, cv::Point(x, y), R, R);
    CV_Assert(S.size() == target.size() && w.size() == target.size());
    for (int r = 0; r < target.rows; ++r) {
        const cv::Vec3f* src = S.ptr<cv::Vec3f>(r);
        const float* wr = w.ptr<float>(r);
        cv::Vec3f* dst = target.ptr<cv::Vec3f>(r);
        for (int c = 0; c < target.cols; ++c) {
            const float a = wr[c];
            for (int ch = 0; ch < 3; ++ch) {
                const float sw = src[c][ch] * a;
                const float rest = 1.0f - a;
                const float tw = dst[c][ch] * rest;
                // With a = 1 the pixel becomes S; with a = 0 it keeps Q's value.
                dst[c][ch] = sw + tw;
            }
        }
    }
    const int b = 3 * R;
    // A view of Q, not a copy.
    return Q(cv::Rect(b, b, Q.cols - 2 * b, Q.rows - 2 * b));
}

cv::Mat getGradualPart(const cv::Mat& A, const cv::Mat& /*mask*/, const cv::Mat& C, int x0,
                       int y0) {
    cv::Mat out = C.clone();
    const cv::Rect place(x0, y0, A.cols, A.rows);
    const cv::Rect inside = place & cv::Rect(0, 0, C.cols, C.rows);
    if (inside.empty()) return out;
    // With x0 = -3 the clipped rectangle starts at column 0, and A is read from its column 3.
    A(cv::Rect(inside.x - x0, inside.y - y0, inside.width, inside.height))
        .copyTo(out(inside));
    return out;
}

}  // namespace pm
