#include "engine/fullres/fill_replay.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/fullres/replay_geometry.h"

namespace pm {
namespace {

using namespace replay;

// The side of the squares a fill is split into, in working pixels: a square of the automatic
// mask takes a fraction of a second, which is how late a stop can come.
constexpr int kSquareSide = 128;

// How far from the fill, in working pixels, its grain is taken from at most.
constexpr double kGrainReach = 8.0;

std::vector<cv::Rect> squaresWithMask(const cv::Mat& mask) {
    std::vector<cv::Rect> squares;
    for (int y = 0; y < mask.rows; y += kSquareSide) {
        for (int x = 0; x < mask.cols; x += kSquareSide) {
            const cv::Rect core = cv::Rect(x, y, kSquareSide, kSquareSide) & boundsOf(mask);
            if (cv::countNonZero(mask(core)) > 0) squares.push_back(core);
        }
    }
    return squares;
}

// What the working size cannot hold, over `roi` of a picture at the photo's size: the picture
// less the picture brought down to the working size and up again.
cv::Mat finerThanWorking(const cv::Mat& picture, const cv::Rect& roi, cv::Size working) {
    cv::Mat low;
    cv::resize(picture, low, working, 0, 0, cv::INTER_AREA);
    low.convertTo(low, CV_32F);
    cv::Mat mx, my, lowUp, f;
    gridMaps(cv::Rect2d(0, 0, working.width, working.height), working, roi, ratioOf(picture, working), mx, my);
    cv::remap(low, lowUp, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    picture(roi).convertTo(f, CV_32F);
    return f - lowUp;
}

// The photo's grain over `roi`. The hole holds the enlarged fill first, so the damage leaks
// into none of the grain around it.
cv::Mat grainAround(const cv::Mat& full, const cv::Rect& roi, const cv::Mat& fill8, const cv::Mat& hole,
                    cv::Size working) {
    cv::Mat composite;
    cv::cvtColor(full, composite, cv::COLOR_BGRA2BGR);
    fill8.copyTo(composite(roi), hole);
    return finerThanWorking(composite, roi, working);
}

// The grain moved into the hole keeps some coarser detail of where it came from; that part is
// taken out again, so the export brought down to the working size still shows the working fill.
cv::Mat onlyFinerThanWorking(const cv::Mat& grain, cv::Size fullSize, const cv::Rect& roi, cv::Size working) {
    cv::Mat whole = cv::Mat::zeros(fullSize, CV_32FC3);
    grain.copyTo(whole(roi));
    return finerThanWorking(whole, roi, working);
}

// For every hole pixel, the grain of a known pixel: its mirror across the nearest edge of the
// hole, so the grain runs on across the edge; deeper inside than `band`, the depth is folded
// back into the band. Pixels with no known pixel to take from get none.
void mirrorGrainInto(cv::Mat& canvas, const cv::Mat& grain, const cv::Mat& known, const cv::Mat& hole, int band) {
    cv::Mat dist, labels;
    cv::distanceTransform(~known, dist, labels, cv::DIST_L2, 5, cv::DIST_LABEL_PIXEL);
    std::vector<cv::Point> at(1, cv::Point(-1, -1));
    for (int y = 0; y < known.rows; ++y) {
        const uchar* k = known.ptr<uchar>(y);
        const int* l = labels.ptr<int>(y);
        for (int x = 0; x < known.cols; ++x) {
            if (!k[x]) continue;
            if (static_cast<size_t>(l[x]) >= at.size()) at.resize(static_cast<size_t>(l[x]) + 1, cv::Point(-1, -1));
            at[static_cast<size_t>(l[x])] = {x, y};
        }
    }
    const cv::Rect inside(0, 0, known.cols, known.rows);
    const auto usable = [&](cv::Point s) { return inside.contains(s) && known.at<uchar>(s) != 0; };
    for (int y = 0; y < hole.rows; ++y) {
        const uchar* h = hole.ptr<uchar>(y);
        const int* l = labels.ptr<int>(y);
        cv::Vec3f* out = canvas.ptr<cv::Vec3f>(y);
        for (int x = 0; x < hole.cols; ++x) {
            if (!h[x] || static_cast<size_t>(l[x]) >= at.size()) continue;
            const cv::Point q = at[static_cast<size_t>(l[x])];
            if (q.x < 0) continue;
            const cv::Point2d v(q.x - x, q.y - y);
            cv::Point s = q + cv::Point(v);
            if (!usable(s)) {
                const double d = std::hypot(v.x, v.y);
                if (d <= 0) continue;
                const double depth = std::fmod(d, band) + 1.0;
                s = q + cv::Point(cvRound(v.x / d * depth), cvRound(v.y / d * depth));
                if (!usable(s)) continue;
            }
            out[x] += grain.at<cv::Vec3f>(s);
        }
    }
}

}  // namespace

bool fillInSquares(std::vector<cv::Mat>& planes, const cv::Mat& mask, int method, double radius,
                   const StepControl& control) {
    const cv::Mat binary = mask != 0;
    const std::vector<cv::Rect> squares = squaresWithMask(binary);
    const int halo = 2 * static_cast<int>(std::ceil(radius)) + 2;
    const int count = static_cast<int>(squares.size() * planes.size());
    std::vector<cv::Mat> out(planes.size());
    for (size_t p = 0; p < planes.size(); ++p) out[p] = planes[p].clone();
    // One plane of one square at a time on every worker, so a stop waits for one such piece at
    // most. The control is called by one worker at a time.
    std::mutex calls;
    bool stopped = false;
    int done = 0;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) {
        for (int u = r.start; u < r.end; ++u) {
            {
                const std::lock_guard<std::mutex> lock(calls);
                if (stopped || control.stop()) {
                    stopped = true;
                    return;
                }
            }
            const cv::Rect core = squares[size_t(u) / planes.size()];
            const size_t p = size_t(u) % planes.size();
            const cv::Rect roi = grow(core, halo, boundsOf(binary));
            cv::Mat filled;
            cv::inpaint(planes[p](roi), binary(roi), filled, radius, method);
            filled(core - roi.tl()).copyTo(out[p](core));
            const std::lock_guard<std::mutex> lock(calls);
            control.report(double(++done) / double(count));
        }
    }, static_cast<double>(count));
    if (stopped) return false;
    planes = std::move(out);
    return true;
}

namespace {

// The fill made again where the user saw it: on the photo brought down to the working size,
// over `area`, the working pixels it reads. Empty when it was stopped.
cv::Mat fillAtWorkingSize(const cv::Mat& full, const cv::Mat& binary, const MaskFillEdit& edit, const cv::Rect& area,
                          const StepControl& control) {
    std::vector<cv::Mat> planes;
    cv::split(workingColourOf(full, binary.size())(area), planes);
    const StepControl part{control.cancelled, [&](double p) { control.report(0.8 * p); }};
    if (!fillInSquares(planes, binary(area), edit.method, edit.radius, part)) return {};
    cv::Mat filled;
    cv::merge(planes, filled);
    filled.convertTo(filled, CV_32F);
    return filled;
}

}  // namespace

bool replayDiffusionFill(cv::Mat& full, const MaskFillEdit& edit, cv::Size working, const StepControl& control) {
    CV_Assert(full.type() == CV_8UC4 && edit.mask.type() == CV_8UC1 && edit.mask.size() == working);
    const cv::Mat binary = edit.mask != 0;
    const cv::Rect box = cv::boundingRect(binary);
    if (box.empty()) return true;
    const cv::Rect area = grow(box, 2 * static_cast<int>(std::ceil(edit.radius)) + 4, boundsOf(binary));
    const cv::Mat filled = fillAtWorkingSize(full, binary, edit, area, control);
    if (filled.empty() || control.stop()) return false;

    // Enlarged into the photo pixels the mask reaches, with the photo's grain around them.
    const Ratio k = ratioOf(full, working);
    const bool enlarged = k.mean() > 1.0;
    const int reach = enlarged ? static_cast<int>(std::ceil(kGrainReach * k.mean())) + 2 : 0;
    const cv::Rect roi = grow(maskFootprint(binary, k, boundsOf(full)), reach, boundsOf(full));
    const cv::Mat hole = maskOver(binary, roi, k);
    cv::Mat mx, my, canvas;
    gridMaps(cv::Rect2d(area), area.size(), roi, k, mx, my);
    // Cubic: brought down again, it gives back the working fill more closely than bilinear.
    cv::remap(filled, canvas, mx, my, cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    if (enlarged) {
        cv::Mat fill8, known;
        canvas.convertTo(fill8, CV_8U);
        const cv::Mat grain = grainAround(full, roi, fill8, hole, working);
        control.report(0.9);
        if (control.stop()) return false;
        cv::dilate(hole, known, cv::Mat());
        known = ~known;
        cv::Mat mirrored = cv::Mat::zeros(roi.size(), CV_32FC3);
        mirrorGrainInto(mirrored, grain, known, hole, std::max(2, reach - 2));
        canvas += onlyFinerThanWorking(mirrored, full.size(), roi, working);
    }
    cv::Mat out;
    canvas.convertTo(out, CV_8U);
    writeColour(full, roi, out, hole);
    control.report(1.0);
    return true;
}

}  // namespace pm
