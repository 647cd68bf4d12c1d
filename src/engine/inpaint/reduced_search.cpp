// The fast search: the score of the pictures reduced to 0.3 of their size, and the choice of a
// full-resolution source from it.
#include "engine/inpaint/patch_search.h"

#include <cmath>

#include <algorithm>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"

namespace pm {

cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& debugMat, int R) {
    ExactSourceSearch reduced(R);
    return fastMatchAlgorithmWithColorMat(colorMat, pointToPasteMat, templateMask, erodedMask, debugMat, R,
                                          reduced);
}

cv::Point fastMatchAlgorithmWithColorMat(const cv::Mat& colorMat, const cv::Mat& pointToPasteMat,
                                         const cv::Mat& templateMask, const cv::Mat& erodedMask,
                                         const cv::Mat& /*debugMat*/, int R, ExactSourceSearch& reduced,
                                         bool onePassChoice) {
    checkSearchInputs(colorMat, pointToPasteMat, templateMask, erodedMask, R);
    const float s = kFastSearchScale;
    cv::Mat wc, tc, mc;
    cv::resize(colorMat, wc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(pointToPasteMat, tc, cv::Size(), s, s, cv::INTER_NEAREST);
    cv::resize(templateMask, mc, cv::Size(), s, s, cv::INTER_NEAREST);
    logLine("Starting matching at i=0 with resizeVal %f", static_cast<double>(s));

    cv::Mat coarse;
    reduced.score(wc, tc, mc, coarse);
    const cv::Size full(colorMat.cols - 2 * R, colorMat.rows - 2 * R);
    cv::Point best;
    if (onePassChoice) {
        best = chooseFromReducedScore(coarse, erodedMask, R, full);
    } else {
        cv::Mat score;
        cv::resize(coarse, score, full, 0, 0, cv::INTER_LINEAR);
        best = chooseSourceCentre(score, erodedMask, R);
    }

    logLine("result %dx%d col %dx%d", full.width + 2 * R, full.height + 2 * R, colorMat.cols,
            colorMat.rows);
    logLine("At 0 max is x: %d y: %d", best.x - R, best.y - R);
    logLine("At final 0 max is x: %d y: %d", best.x, best.y);
    return best;
}

namespace {

// One output position of a bilinear resize along one axis: the two source positions and their
// weights, computed as cv::resize computes them (in single precision, clamped at the ends).
struct LinearTap {
    int i0, i1;
    float w0, w1;
};

std::vector<LinearTap> linearTaps(int source, int target) {
    const double inverse = static_cast<double>(target) / source;
    const double scale = 1.0 / inverse;
    std::vector<LinearTap> taps(static_cast<size_t>(target));
    for (int d = 0; d < target; ++d) {
        float f = static_cast<float>((d + 0.5) * scale - 0.5);
        int i = cvFloor(f);
        f -= static_cast<float>(i);
        if (i < 0) {
            f = 0;
            i = 0;
        }
        if (i >= source - 1) {
            f = 0;
            i = source - 1;
        }
        taps[static_cast<size_t>(d)] = {i, std::min(i + 1, source - 1), 1.0f - f, f};
    }
    return taps;
}

// The output positions whose taps start at each source position, [start, end), in order (the
// taps never go back); empty where none does.
std::vector<cv::Range> spansOf(const std::vector<LinearTap>& taps, int source) {
    std::vector<cv::Range> spans(static_cast<size_t>(source), cv::Range(0, 0));
    for (int d = 0; d < static_cast<int>(taps.size()); ++d) {
        cv::Range& span = spans[static_cast<size_t>(taps[static_cast<size_t>(d)].i0)];
        if (span.empty()) span.start = d;
        span.end = d + 1;
    }
    return spans;
}

// The best and the second best score offered, and where the best lies; the first of equals.
struct Choice {
    float best = std::numeric_limits<float>::infinity();
    float second = std::numeric_limits<float>::infinity();
    cv::Point at{-1, -1};
    void offer(float value, cv::Point p) {
        if (value < best) {
            second = best;
            best = value;
            at = p;
        } else if (value < second) {
            second = value;
        }
    }
};

// The reduced scores interpolated to full resolution one cell at a time: a cell is the set of
// positions that blend the same four coarse scores (a coarse position and its neighbours to the
// right and below).
class CellScan {
public:
    CellScan(const cv::Mat& coarse, const cv::Mat& E, int R, cv::Size full)
        : coarse_(coarse), E_(E), R_(R), xs_(linearTaps(coarse.cols, full.width)),
          ys_(linearTaps(coarse.rows, full.height)), rows_(spansOf(ys_, coarse.rows)),
          cols_(spansOf(xs_, coarse.cols)) {}

    bool holdsPositions(int row, int col) const {
        return !rows_[static_cast<size_t>(row)].empty() && !cols_[static_cast<size_t>(col)].empty();
    }
    // The least of the cell's four coarse scores.
    float floor(int row, int col) const {
        const float* top = coarse_.ptr<float>(row);
        const float* bottom = coarse_.ptr<float>(std::min(row + 1, coarse_.rows - 1));
        const int right = std::min(col + 1, coarse_.cols - 1);
        return std::min(std::min(top[col], top[right]), std::min(bottom[col], bottom[right]));
    }
    // Offers the interpolated score of every valid position of the cell.
    void offer(int row, int col, Choice& choice) const {
        const cv::Range rows = rows_[static_cast<size_t>(row)];
        const cv::Range cols = cols_[static_cast<size_t>(col)];
        for (int v = rows.start; v < rows.end; ++v) {
            const LinearTap& ty = ys_[static_cast<size_t>(v)];
            const float* top = coarse_.ptr<float>(ty.i0);
            const float* bottom = coarse_.ptr<float>(ty.i1);
            const uchar* valid = E_.ptr<uchar>(v + R_) + R_;
            for (int u = cols.start; u < cols.end; ++u) {
                if (!valid[u]) continue;
                // The same operations in the same order as a row interpolated across, then down.
                const LinearTap& tx = xs_[static_cast<size_t>(u)];
                const float a = top[tx.i0] * tx.w0 + top[tx.i1] * tx.w1;
                const float b = bottom[tx.i0] * tx.w0 + bottom[tx.i1] * tx.w1;
                choice.offer(a * ty.w0 + b * ty.w1, cv::Point(u + R_, v + R_));
            }
        }
    }

private:
    const cv::Mat& coarse_;
    const cv::Mat& E_;
    int R_;
    std::vector<LinearTap> xs_, ys_;
    std::vector<cv::Range> rows_, cols_;
};

// The choice made over the resized map itself, as the fast search did before it kept no map.
cv::Point chooseAfterResizing(const cv::Mat& coarse, const cv::Mat& E, int R, cv::Size full) {
    cv::Mat score;
    cv::resize(coarse, score, full, 0, 0, cv::INTER_LINEAR);
    return chooseSourceCentre(score, E, R);
}

}  // namespace

cv::Point chooseFromReducedScore(const cv::Mat& coarse, const cv::Mat& E, int R, cv::Size full) {
    CV_Assert(coarse.type() == CV_32FC1 && !coarse.empty() && R >= 0);
    CV_Assert(E.type() == CV_8UC1 && E.rows == full.height + 2 * R && E.cols == full.width + 2 * R);
    double lowest = 0, highest = 0;
    cv::Point lowestAt;
    cv::minMaxLoc(coarse, &lowest, &highest, &lowestAt);
    const float low = static_cast<float>(lowest), high = static_cast<float>(highest);
    // A flat map leaves every valid centre equal: the first one is taken, as the resized map
    // would give it.
    if (!(high - low > 0.0f)) return chooseAfterResizing(coarse, E, R, full);
    // The normalisation to [0, 1] keeps the order of the scores, but rounds scores closer than
    // about 1e-7 of the map's range to one value, and OpenCV's interpolation may round a last
    // bit differently from this one. Only when the best valid score is within `close` of
    // another could either change the choice; then it is made over the resized map itself.
    // Interpolated scores reach the coarse map's magnitude at most (to a few float steps),
    // which the factor covers.
    const float magnitude = std::max(std::abs(low), std::abs(high));
    const float close = 1e-5f * magnitude * 1.001f;
    // Every interpolated score blends the four coarse scores of its cell with weights in
    // [0, 1], so none lies below the least of them by more than the blend's rounding (`slack`).
    // A cell whose floor lies more than `close` above the best valid score found so far can
    // hold neither a better one nor one close to it. The cells around the coarse minimum go
    // first, so that the best is near its final value before the other cells are looked at.
    const float slack = 1e-6f * magnitude;
    const CellScan cells(coarse, E, R, full);
    Choice choice;
    const auto seeded = [&](int row, int col) {
        return row >= lowestAt.y - 1 && row <= lowestAt.y && col >= lowestAt.x - 1 && col <= lowestAt.x;
    };
    for (int row = std::max(lowestAt.y - 1, 0); row <= lowestAt.y; ++row)
        for (int col = std::max(lowestAt.x - 1, 0); col <= lowestAt.x; ++col)
            if (cells.holdsPositions(row, col)) cells.offer(row, col, choice);
    for (int row = 0; row < coarse.rows; ++row) {
        for (int col = 0; col < coarse.cols; ++col) {
            if (seeded(row, col) || !cells.holdsPositions(row, col)) continue;
            if (cells.floor(row, col) - slack > choice.best + close) continue;
            cells.offer(row, col, choice);
        }
    }
    if (choice.at.x < 0) return {0, 0};
    if (!(choice.second - choice.best > close)) return chooseAfterResizing(coarse, E, R, full);
    return choice.at;
}

cv::Rect reducedRect(cv::Rect changed) {
    // A reduced pixel samples one full-resolution pixel near its position divided by the scale;
    // a margin of two covers the rounding of that sampling either way.
    const double s = kFastSearchScale;
    const int x0 = static_cast<int>(std::floor(changed.x * s)) - 2;
    const int y0 = static_cast<int>(std::floor(changed.y * s)) - 2;
    const int x1 = static_cast<int>(std::ceil(changed.br().x * s)) + 2;
    const int y1 = static_cast<int>(std::ceil(changed.br().y * s)) + 2;
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace pm
