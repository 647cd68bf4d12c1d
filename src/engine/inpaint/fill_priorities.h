#pragma once
// Fill-front priorities: which point of the boundary between known and unknown pixels to fill
// next. Each front point scores confidence (how much of its patch is known) times structure
// (how strongly an edge runs into the front there).
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

using Contour = std::vector<cv::Point>;

// The unit normal (nx, ny) of the contour at its point p (its first occurrence).
cv::Vec2f contourNormal(const Contour& contour, cv::Point p, int R);

// Writes the priority of every point of every contour into P (32-bit float, G's size). G is the
// grey image in [0, 1], F the confidence map. Points on no contour are left as they are.
// Contours are scored one after another, each split into 1 (fewer than 16 points) or 16
// concurrent ranges, so a point shared by two contours always keeps the later one's value.
void computeFillPriorities(const std::vector<Contour>& contours, const cv::Mat& G,
                           const cv::Mat& F, cv::Mat& P, int R);

// The priority pass with its gradient maps kept between fill steps. A step changes G and F only
// inside small windows, so the maps are brought up to date there instead of being rebuilt over
// the whole crop; the values are the same as a fresh computeFillPriorities would use.
//
// With keepScores, the pass also keeps the priority of every front point it scored. A point's
// priority depends only on the maps, the confidence and the contour within a few pixels of it,
// so after a step only the points near the changed pixels (reported with invalidateScores) are
// scored again; the others take their kept value, which is bit for bit what scoring them again
// would give. Contours whose points are not all told apart locally (shorter than a line fit, or
// sharing a pixel with another contour) are always scored afresh; a contour that passes a pixel
// more than once is scored afresh at that pixel only, since a kept value cannot say which pass
// made it.
class FillPriorityPass {
public:
    explicit FillPriorityPass(int R, bool keepScores = false) : R_(R), keepScores_(keepScores) {}

    // Builds the gradient maps for the whole of G and F.
    void prepare(const cv::Mat& G, const cv::Mat& F);
    // Brings the maps up to date after G changed inside gChanged and F inside fChanged
    // (rectangles in G's coordinates, clipped or not).
    void update(const cv::Mat& G, const cv::Mat& F, cv::Rect gChanged, cv::Rect fChanged);
    // Scores the contours into P. When known is given, it receives for every contour point
    // whether its window holds a pixel of non-zero confidence.
    void score(const std::vector<Contour>& contours, const cv::Mat& F, cv::Mat& P,
               std::vector<std::vector<unsigned char>>* known = nullptr);
    // G, F or the unknown pixels changed inside the rectangle: the kept priorities of front
    // points near it are dropped.
    void invalidateScores(cv::Rect changed);

    const cv::Mat& gx() const { return gx_; }
    const cv::Mat& gy() const { return gy_; }
    const cv::Mat& strongest() const { return mk_; }

private:
    void computeRegion(const cv::Mat& G, const cv::Mat& F, cv::Rect gradRect, cv::Rect maskRect,
                       cv::Rect erodeRect);

    // How each contour is scored (kept where possible, afresh at its repeated pixels, or afresh
    // everywhere; see the class comment); fills in each contour's first visit of every point.
    std::vector<unsigned char> freshContours(const std::vector<Contour>& contours,
                                             std::vector<std::vector<int>>& firsts);
    // The priority of the contour's point idx and the confidence of its window.
    float priorityAt(const Contour& contour, int idx, const cv::Mat& F, double& conf,
                     std::vector<float>& scratch) const;
    // Scores the point afresh (written by the first pass over its pixel only) and keeps nothing
    // for it; `known` receives whether its window holds a pixel of non-zero confidence.
    void scoreAfresh(const Contour& contour, int idx, bool firstPass, const cv::Mat& F, cv::Mat& P,
                     unsigned char& known, std::vector<float>& scratch, bool keep);

    int R_;
    bool keepScores_;
    cv::Mat gx_, gy_, mag_, masked_, mk_;
    // Per pixel: the kept priority, whether the window held a known pixel, and the directions
    // to the contour's previous and next points when it was scored (0 when nothing is kept).
    cv::Mat keptP_, keptKnown_, keptLinks_;
    // Per pixel: the last scoring call and contour that visited it and at which index, to find
    // shared pixels and repeated visits.
    cv::Mat visitCall_, visitContour_, visitIndex_;
    int call_ = 0;
};

}  // namespace pm
