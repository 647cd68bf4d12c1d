#include "engine/inpaint/fill_priorities.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "engine/inpaint/patch_search.h"

namespace pm {
namespace {

// The normal at index i of the contour; scratch holds the (2R+1) x 3 floats of the line fit so
// that scoring a contour does not allocate per point.
cv::Vec2f normalAt(const Contour& contour, int i, int R, std::vector<float>& scratch) {
    const int n = static_cast<int>(contour.size());
    const cv::Point p = contour[static_cast<size_t>(i)];
    if (n == 1) return {1.0f, 0.0f};
    const int span = 2 * R + 1;
    if (span > n) {
        const cv::Point q = contour[static_cast<size_t>((i + 1) % n)];
        const int dx = q.x - p.x;
        const int dy = q.y - p.y;
        const double len = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        return {static_cast<float>(dy / len), static_cast<float>(-dx / len)};
    }
    scratch.resize(static_cast<size_t>(span) * 3);
    float* a = scratch.data();
    float* b = a + 2 * span;
    bool vertical = true;
    for (int k = 0; k < span; ++k) {
        const int j = ((i - R + k) % n + n) % n;
        const cv::Point q = contour[static_cast<size_t>(j)];
        a[2 * k] = static_cast<float>(q.x);
        a[2 * k + 1] = 1.0f;
        b[k] = static_cast<float>(q.y);
        if (q.x != p.x) vertical = false;
    }
    if (vertical) return {1.0f, 0.0f};
    const cv::Mat A(span, 2, CV_32F, a);
    const cv::Mat B(span, 1, CV_32F, b);
    float solution[2] = {0.0f, 0.0f};
    cv::Mat X(2, 1, CV_32F, solution);
    cv::solve(A, B, X, cv::DECOMP_SVD);
    const float ks = solution[0];
    const double w = std::sqrt(static_cast<double>(ks) * ks + 1.0);
    return {static_cast<float>(-ks / w), static_cast<float>(1.0 / w)};
}

// For every index, the index of the first occurrence of the same point: a one-pixel-wide
// region makes a contour pass some pixels twice, and the normal belongs to the first pass.
std::vector<int> firstOccurrences(const Contour& contour) {
    const int n = static_cast<int>(contour.size());
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int l, int r) {
        const cv::Point a = contour[static_cast<size_t>(l)];
        const cv::Point b = contour[static_cast<size_t>(r)];
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        return l < r;
    });
    std::vector<int> first(static_cast<size_t>(n));
    for (size_t k = 0; k < order.size(); ++k) {
        const bool same = k > 0 && contour[static_cast<size_t>(order[k])] ==
                                       contour[static_cast<size_t>(order[k - 1])];
        first[static_cast<size_t>(order[k])] = same ? first[static_cast<size_t>(order[k - 1])]
                                                    : order[k];
    }
    return first;
}

cv::Rect inflate(cv::Rect r, int by, cv::Size bounds) {
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by) &
           cv::Rect(cv::Point(0, 0), bounds);
}

}  // namespace

cv::Vec2f contourNormal(const Contour& contour, cv::Point p, int R) {
    const auto it = std::find(contour.begin(), contour.end(), p);
    CV_Assert(it != contour.end());
    std::vector<float> scratch;
    return normalAt(contour, static_cast<int>(it - contour.begin()), R, scratch);
}

void FillPriorityPass::computeRegion(const cv::Mat& G, const cv::Mat& F, cv::Rect gradRect,
                                     cv::Rect maskRect, cv::Rect erodeRect) {
    // Each map is computed on a view of the whole map: OpenCV's filters read the pixels just
    // outside a view from its parent matrix, so a region gets the values a whole-map pass gives.
    if (!gradRect.empty()) {
        cv::Mat gx = gx_(gradRect), gy = gy_(gradRect), mag = mag_(gradRect);
        cv::Sobel(G(gradRect), gx, CV_32F, 1, 0, -1, 1, 0, cv::BORDER_DEFAULT);
        cv::Sobel(G(gradRect), gy, CV_32F, 0, 1, -1, 1, 0, cv::BORDER_DEFAULT);
        cv::magnitude(gx, gy, mag);
    }
    if (!maskRect.empty()) {
        cv::Mat masked = masked_(maskRect);
        masked.setTo(0);
        mag_(maskRect).copyTo(masked, F(maskRect) != 0);
    }
    if (!erodeRect.empty()) {
        cv::Mat mk = mk_(erodeRect);
        cv::erode(masked_(erodeRect), mk, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
                  cv::morphologyDefaultBorderValue());
    }
}

void FillPriorityPass::prepare(const cv::Mat& G, const cv::Mat& F) {
    gx_.create(G.size(), CV_32F);
    gy_.create(G.size(), CV_32F);
    mag_.create(G.size(), CV_32F);
    masked_.create(G.size(), CV_32F);
    mk_.create(G.size(), CV_32F);
    const cv::Rect all(cv::Point(0, 0), G.size());
    computeRegion(G, F, all, all, all);
}

void FillPriorityPass::update(const cv::Mat& G, const cv::Mat& F, cv::Rect gChanged,
                              cv::Rect fChanged) {
    // The Scharr kernel reaches one pixel, the erosion one more. The gradients are recomputed
    // over whole rows: OpenCV's vectorised and scalar filter paths round differently, and whole
    // rows keep every pixel on the path a pass over the whole map takes.
    cv::Rect gradRect = inflate(gChanged, 1, G.size());
    gradRect.x = 0;
    gradRect.width = G.cols;
    const cv::Rect maskRect = gradRect | (fChanged & cv::Rect(cv::Point(0, 0), G.size()));
    const cv::Rect erodeRect = inflate(maskRect, 1, G.size());
    computeRegion(G, F, gradRect, maskRect, erodeRect);
}

void FillPriorityPass::score(const std::vector<Contour>& contours, const cv::Mat& F, cv::Mat& P,
                             std::vector<std::vector<unsigned char>>* known) {
    if (known) known->assign(contours.size(), {});
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        const Contour& contour = contours[ci];
        const int n = static_cast<int>(contour.size());
        if (n == 0) continue;
        const std::vector<int> first = firstOccurrences(contour);
        unsigned char* knownOut = nullptr;
        if (known) {
            (*known)[ci].assign(static_cast<size_t>(n), 0);
            knownOut = (*known)[ci].data();
        }
        const int c = n / 16;
        const int ranges = n < 16 ? 1 : 16;
        auto scoreRange = [&](const cv::Range& taskRange) {
            std::vector<float> scratch;
            for (int task = taskRange.start; task < taskRange.end; ++task) {
                const int begin = ranges == 1 ? 0 : task * c;
                const int end = (ranges == 1 || task == 15) ? n : (task + 1) * c;
                for (int idx = begin; idx < end; ++idx) {
                    const cv::Point p = contour[static_cast<size_t>(idx)];
                    const cv::Mat cw = patchWindow(F, p, R_);
                    const double conf = cv::sum(cw)[0] / static_cast<double>(cw.total());
                    if (knownOut) knownOut[idx] = conf > 0.0 ? 1 : 0;
                    // A point the contour passes twice is written by its first pass only: the
                    // passes may fall in different ranges, and two threads must not write the
                    // same pixel (its value is the same either way).
                    if (first[static_cast<size_t>(idx)] != idx) continue;
                    const cv::Vec2f nrm = normalAt(contour, idx, R_, scratch);
                    cv::Point q;
                    cv::minMaxLoc(patchWindow(mk_, p, R_), nullptr, nullptr, nullptr, &q);
                    const float gx = patchWindow(gx_, p, R_).at<float>(q);
                    const float gy = patchWindow(gy_, p, R_).at<float>(q);
                    const float d = gy * nrm[1] - gx * nrm[0];
                    P.at<float>(p) = std::abs(static_cast<float>(conf * static_cast<double>(d)));
                }
            }
        };
        // Contours run one after another: a pixel on two contours keeps the later value
        // whatever the thread timing.
        if (ranges == 1) {
            scoreRange(cv::Range(0, 1));
        } else {
            cv::parallel_for_(cv::Range(0, ranges), scoreRange, ranges);
        }
    }
}

void computeFillPriorities(const std::vector<Contour>& contours, const cv::Mat& G,
                           const cv::Mat& F, cv::Mat& P, int R) {
    FillPriorityPass pass(R);
    pass.prepare(G, F);
    pass.score(contours, F, P);
}

}  // namespace pm
