#include "engine/inpaint/fill_priorities.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>

#include <opencv2/imgproc.hpp>

#include "engine/inpaint/patch_search.h"

namespace pm {
namespace {

// How a contour is scored: kept priorities where they still hold, afresh at the pixels it
// passes more than once (kept elsewhere), or afresh everywhere.
constexpr unsigned char kKeptWherePossible = 0;
constexpr unsigned char kRepeatsAfresh = 1;
constexpr unsigned char kAllAfresh = 2;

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
    if (keepScores_) {
        keptP_.create(G.size(), CV_32F);
        keptKnown_.create(G.size(), CV_8U);
        keptLinks_ = cv::Mat::zeros(G.size(), CV_8U);
        visitCall_ = cv::Mat::zeros(G.size(), CV_32S);
        visitContour_.create(G.size(), CV_32S);
        visitIndex_.create(G.size(), CV_32S);
        call_ = 0;
    }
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

void FillPriorityPass::invalidateScores(cv::Rect changed) {
    if (!keepScores_ || keptLinks_.empty()) return;
    // A point's window reaches R pixels, the maps read two more, and the contour's R points on
    // either side are placed by the unknown pixels within R + 2 of it.
    const cv::Rect near = inflate(changed, R_ + 4, keptLinks_.size());
    if (!near.empty()) keptLinks_(near).setTo(0);
}

std::vector<unsigned char> FillPriorityPass::freshContours(const std::vector<Contour>& contours,
                                                           std::vector<std::vector<int>>& firsts) {
    // One pass over the front finds the first visit of every point (the same as sorting each
    // contour's points would) and the pixels that two contours share.
    std::vector<unsigned char> state(contours.size(), kKeptWherePossible);
    const auto mark = [&state](size_t ci, unsigned char s) { state[ci] = std::max(state[ci], s); };
    ++call_;
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        const Contour& contour = contours[ci];
        const int n = static_cast<int>(contour.size());
        std::vector<int>& first = firsts[ci];
        first.resize(static_cast<size_t>(n));
        if (n < 2 * R_ + 1) mark(ci, kAllAfresh);
        for (int idx = 0; idx < n; ++idx) {
            const cv::Point p = contour[static_cast<size_t>(idx)];
            int& call = visitCall_.at<int>(p);
            int& owner = visitContour_.at<int>(p);
            int& firstIndex = visitIndex_.at<int>(p);
            if (call == call_ && owner == static_cast<int>(ci)) {
                first[static_cast<size_t>(idx)] = firstIndex;
                mark(ci, kRepeatsAfresh);
                continue;
            }
            if (call == call_) {
                mark(ci, kAllAfresh);
                mark(static_cast<size_t>(owner), kAllAfresh);
            }
            call = call_;
            owner = static_cast<int>(ci);
            firstIndex = idx;
            first[static_cast<size_t>(idx)] = idx;
        }
    }
    return state;
}

namespace {

// The direction from a to its neighbour b as 1..9 (0 is kept for "nothing kept").
unsigned char direction(cv::Point a, cv::Point b) {
    return static_cast<unsigned char>(1 + (std::clamp(b.x - a.x, -1, 1) + 1) + 3 * (std::clamp(b.y - a.y, -1, 1) + 1));
}

// The contour's course at a point: where its previous and next points lie.
unsigned char linksAt(const Contour& contour, int idx) {
    const int n = static_cast<int>(contour.size());
    const cv::Point p = contour[static_cast<size_t>(idx)];
    const cv::Point prev = contour[static_cast<size_t>((idx + n - 1) % n)];
    const cv::Point next = contour[static_cast<size_t>((idx + 1) % n)];
    return static_cast<unsigned char>(direction(p, prev) * 10 + direction(p, next));
}

// Where the window holds its largest value, the first of equals in row-major order: what
// cv::minMaxLoc gives, without the set-up that dominates its cost on a window this small.
cv::Point strongestIn(const cv::Mat& window) {
    float best = -std::numeric_limits<float>::max();
    cv::Point at(0, 0);
    for (int y = 0; y < window.rows; ++y) {
        const float* row = window.ptr<float>(y);
        for (int x = 0; x < window.cols; ++x) {
            if (row[x] > best) {
                best = row[x];
                at = cv::Point(x, y);
            }
        }
    }
    return at;
}

// Runs body over [0, count) in up to 16 concurrent ranges; short runs stay on this thread.
void forRanges(int count, const std::function<void(int, int)>& body) {
    const int c = count / 16;
    if (count < 16) {
        body(0, count);
        return;
    }
    cv::parallel_for_(
        cv::Range(0, 16),
        [&](const cv::Range& tasks) {
            for (int task = tasks.start; task < tasks.end; ++task) body(task * c, task == 15 ? count : (task + 1) * c);
        },
        16);
}

}  // namespace

float FillPriorityPass::priorityAt(const Contour& contour, int idx, const cv::Mat& F, double& conf,
                                   std::vector<float>& scratch) const {
    const cv::Point p = contour[static_cast<size_t>(idx)];
    const cv::Vec2f nrm = normalAt(contour, idx, R_, scratch);
    const cv::Point q = strongestIn(patchWindow(mk_, p, R_));
    const float gx = patchWindow(gx_, p, R_).at<float>(q);
    const float gy = patchWindow(gy_, p, R_).at<float>(q);
    const float d = gy * nrm[1] - gx * nrm[0];
    const cv::Mat cw = patchWindow(F, p, R_);
    conf = cv::sum(cw)[0] / static_cast<double>(cw.total());
    return std::abs(static_cast<float>(conf * static_cast<double>(d)));
}

void FillPriorityPass::scoreAfresh(const Contour& contour, int idx, bool firstPass, const cv::Mat& F, cv::Mat& P,
                                   unsigned char& known, std::vector<float>& scratch, bool keep) {
    const cv::Point p = contour[static_cast<size_t>(idx)];
    // A point the contour passes twice is written by its first pass only: the passes may fall
    // in different ranges, and two threads must not write the same pixel (its value is the
    // same either way).
    if (!firstPass) {
        known = cv::sum(patchWindow(F, p, R_))[0] > 0.0 ? 1 : 0;
        return;
    }
    double conf = 0;
    P.at<float>(p) = priorityAt(contour, idx, F, conf, scratch);
    known = conf > 0.0 ? 1 : 0;
    if (keep) keptLinks_.at<unsigned char>(p) = 0;
}

namespace {

// The points of a contour at pixels it passes more than once, every pass included.
std::vector<unsigned char> repeatedPoints(const std::vector<int>& first) {
    std::vector<unsigned char> repeated(first.size(), 0);
    for (size_t idx = 0; idx < first.size(); ++idx) {
        const int f = first[idx];
        if (f == static_cast<int>(idx)) continue;
        repeated[idx] = 1;
        repeated[static_cast<size_t>(f)] = 1;
    }
    return repeated;
}

}  // namespace

void FillPriorityPass::score(const std::vector<Contour>& contours, const cv::Mat& F, cv::Mat& P,
                             std::vector<std::vector<unsigned char>>* known) {
    std::vector<std::vector<unsigned char>> knownLocal;
    std::vector<std::vector<unsigned char>>& knownOut = known ? *known : knownLocal;
    knownOut.assign(contours.size(), {});
    for (size_t ci = 0; ci < contours.size(); ++ci) knownOut[ci].assign(contours[ci].size(), 0);
    const bool keep = keepScores_ && !keptLinks_.empty();
    std::vector<std::vector<int>> firsts(contours.size());
    std::vector<unsigned char> state(contours.size(), kAllAfresh);
    if (keep) {
        state = freshContours(contours, firsts);
    } else {
        for (size_t ci = 0; ci < contours.size(); ++ci) firsts[ci] = firstOccurrences(contours[ci]);
    }

    // Contours told apart locally have no pixel in common with any other: their kept scores are
    // taken here, and the points near the last change, with the pixels a contour passes more
    // than once, are scored together on all threads.
    struct Pending {
        int ci, idx;
        bool repeated;
    };
    std::vector<Pending> pending;
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        if (state[ci] == kAllAfresh) continue;
        const Contour& contour = contours[ci];
        const std::vector<unsigned char> repeated =
            state[ci] == kRepeatsAfresh ? repeatedPoints(firsts[ci]) : std::vector<unsigned char>();
        for (int idx = 0; idx < static_cast<int>(contour.size()); ++idx) {
            const cv::Point p = contour[static_cast<size_t>(idx)];
            if (!repeated.empty() && repeated[static_cast<size_t>(idx)]) {
                pending.push_back({static_cast<int>(ci), idx, true});
            } else if (keptLinks_.at<unsigned char>(p) == linksAt(contour, idx)) {
                P.at<float>(p) = keptP_.at<float>(p);
                knownOut[ci][static_cast<size_t>(idx)] = keptKnown_.at<unsigned char>(p);
            } else {
                pending.push_back({static_cast<int>(ci), idx, false});
            }
        }
    }
    forRanges(static_cast<int>(pending.size()), [&](int begin, int end) {
        std::vector<float> scratch;
        for (int k = begin; k < end; ++k) {
            const Pending& at = pending[static_cast<size_t>(k)];
            const Contour& contour = contours[static_cast<size_t>(at.ci)];
            unsigned char& knownHere = knownOut[static_cast<size_t>(at.ci)][static_cast<size_t>(at.idx)];
            if (at.repeated) {
                const bool firstPass = firsts[static_cast<size_t>(at.ci)][static_cast<size_t>(at.idx)] == at.idx;
                scoreAfresh(contour, at.idx, firstPass, F, P, knownHere, scratch, true);
                continue;
            }
            const cv::Point p = contour[static_cast<size_t>(at.idx)];
            double conf = 0;
            const float priority = priorityAt(contour, at.idx, F, conf, scratch);
            P.at<float>(p) = priority;
            knownHere = conf > 0.0 ? 1 : 0;
            keptP_.at<float>(p) = priority;
            keptKnown_.at<unsigned char>(p) = knownHere;
            keptLinks_.at<unsigned char>(p) = linksAt(contour, at.idx);
        }
    });

    // The others are scored afresh, contour after contour: a pixel on two contours keeps the
    // later value whatever the thread timing.
    for (size_t ci = 0; ci < contours.size(); ++ci) {
        if (state[ci] != kAllAfresh) continue;
        const Contour& contour = contours[ci];
        const std::vector<int>& first = firsts[ci];
        unsigned char* knownRow = knownOut[ci].data();
        forRanges(static_cast<int>(contour.size()), [&](int begin, int end) {
            std::vector<float> scratch;
            for (int idx = begin; idx < end; ++idx) {
                scoreAfresh(contour, idx, first[static_cast<size_t>(idx)] == idx, F, P, knownRow[idx], scratch, keep);
            }
        });
    }
}

void computeFillPriorities(const std::vector<Contour>& contours, const cv::Mat& G,
                           const cv::Mat& F, cv::Mat& P, int R) {
    FillPriorityPass pass(R);
    pass.prepare(G, F);
    pass.score(contours, F, P);
}

}  // namespace pm
