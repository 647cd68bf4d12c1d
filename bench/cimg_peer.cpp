/*
 * Copies an 8-bit B, G, R image into a float CImg of three planes and the mask into a 0/1 hole
 * map, fills the holes in place with inpaint_patch, then copies the planes back with saturation.
 */
#include "cimg_peer.h"

// inpaint_patch lives in a CImg plug-in that is compiled into the CImg class.
#define cimg_plugin "plugins/inpaint.h"
#include <CImg.h>

namespace bench {

cv::Mat cimgInpaintPatch(const cv::Mat& bgr, const cv::Mat& mask, unsigned patchSize) {
    CV_Assert(bgr.type() == CV_8UC3 && mask.type() == CV_8UC1 && mask.size() == bgr.size());
    // CImg keeps its channels in planes.
    cimg_library::CImg<float> image(bgr.cols, bgr.rows, 1, 3);
    cimg_library::CImg<unsigned char> holes(bgr.cols, bgr.rows, 1, 1);
    for (int y = 0; y < bgr.rows; ++y) {
        const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < bgr.cols; ++x) {
            for (int c = 0; c < 3; ++c) image(x, y, 0, c) = row[x][c];
            // Any non-zero mask value marks a hole, stored as 1.
            holes(x, y) = m[x] ? 1 : 0;
        }
    }
    image.inpaint_patch(holes, patchSize);
    cv::Mat out(bgr.size(), CV_8UC3);
    for (int y = 0; y < out.rows; ++y) {
        cv::Vec3b* row = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < out.cols; ++x) {
            // saturate_cast rounds CImg's floats and clamps them to 0-255.
            for (int c = 0; c < 3; ++c) row[x][c] = cv::saturate_cast<uchar>(image(x, y, 0, c));
        }
    }
    return out;
}

}  // namespace bench
