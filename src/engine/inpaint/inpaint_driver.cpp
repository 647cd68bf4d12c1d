// The fill of one crop: repeated steps of target choice, source search and blend until no
// unknown pixel is left.
#include <chrono>
#include <limits>

#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"
#include "engine/inpaint/eraser.h"
#include "engine/inpaint/fill_priorities.h"
#include "engine/inpaint/patch_blend.h"
#include "engine/inpaint/patch_search.h"

namespace pm {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

cv::Rect viewRect(const cv::Mat& view) {
    cv::Size whole;
    cv::Point ofs;
    view.locateROI(whole, ofs);
    return {ofs, view.size()};
}

// Gives the b-pixel border of Q the values cv::copyMakeBorder(BORDER_REPLICATE) would give it
// from Q's interior.
void replicateBorder(cv::Mat& Q, int b) {
    const int h = Q.rows - 2 * b;
    const int w = Q.cols - 2 * b;
    for (int r = b; r < b + h; ++r) {
        cv::Vec3f* row = Q.ptr<cv::Vec3f>(r);
        const cv::Vec3f left = row[b];
        const cv::Vec3f right = row[b + w - 1];
        for (int c = 0; c < b; ++c) {
            row[c] = left;
            row[b + w + c] = right;
        }
    }
    for (int r = 0; r < b; ++r) {
        Q.row(b).copyTo(Q.row(r));
        Q.row(b + h - 1).copyTo(Q.row(b + h + r));
    }
}

// The blend just made, as the export replays it: the 4R+1 window around the target centre
// clipped to the crop (the rest of it lay in the replicated border, which is no picture), the
// shift to the source window's centre, and the weight getGradualPatch used over the window.
void recordBlend(std::vector<PatchBlend>& blends, const cv::Mat& U, cv::Point centre, cv::Point source,
                 int R, int inpaintBaseSize, cv::Size crop) {
    const cv::Rect window(centre.x - 2 * R, centre.y - 2 * R, 4 * R + 1, 4 * R + 1);
    const cv::Rect inside = window & cv::Rect(cv::Point(0, 0), crop);
    if (inside.empty()) return;
    const cv::Mat weight = gradualWeight(U, R, inpaintBaseSize);
    PatchBlend blend;
    blend.target = cv::Rect2d(inside);
    blend.shift = cv::Point2d(source - centre);
    blend.weight = weight(inside - window.tl()).clone();
    blends.push_back(std::move(blend));
}

}  // namespace

std::optional<int> ProgressGate::feed(long known, long total) {
    if (total <= 0) return std::nullopt;
    const int p = static_cast<int>(static_cast<double>(known) / static_cast<double>(total) * 100.0);
    if (remembered_ == 0) remembered_ = p;
    if (remembered_ == p) return std::nullopt;
    remembered_ = 0;
    return p;
}

cv::Mat inpaintNew(const cv::Mat& image, const cv::Mat& mask, const cv::Mat& /*third*/,
                   const EraserSettings& settings, const FillProgress& progress,
                   std::vector<PatchBlend>* blends) {
    CV_Assert(image.size() == mask.size() && mask.type() == CV_8UC1);
    CV_Assert(image.type() == CV_8UC4 || image.type() == CV_8UC3);
    // Every window is 2R+1 pixels wide; a radius below one fills nothing and a negative one
    // would cut windows of negative size.
    CV_Assert(settings.patchRadius >= 1);
    const int R = settings.patchRadius;
    const int H = image.rows;
    const int Wd = image.cols;

    cv::Mat bgr;
    if (image.channels() == 4) {
        cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
    } else {
        bgr = image.clone();
    }
    // A patch does not fit into a crop this small; its windows would be undefined.
    if (H < 2 * R + 1 || Wd < 2 * R + 1) return bgr;

    const Clock::time_point start = Clock::now();
    cv::Mat K;
    cv::bitwise_not(mask, K);

    // The working image lives inside a copy with a replicated 3R border that the blend windows
    // and the source region are cut from; W is a view of its interior, so the border never has
    // to be rebuilt from scratch, only refreshed where a blend reached the picture's edge.
    const int b = 3 * R;
    cv::Mat start32;
    bgr.convertTo(start32, CV_32FC3, 0.00392156862745098);
    cv::Mat Q;
    cv::copyMakeBorder(start32, Q, b, b, b, b, cv::BORDER_REPLICATE);
    const cv::Rect interior(b, b, Wd, H);
    cv::Mat W = Q(interior);

    cv::Mat F;
    K.convertTo(F, CV_32F, 0.00392156862745098);
    cv::Mat P(K.size(), CV_32F, cv::Scalar(-0.1f));
    cv::Mat E;
    cv::erode(K, E, cv::Mat(), cv::Point(-1, -1), R, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    const long total = static_cast<long>(K.total());
    long known = cv::countNonZero(K);
    cv::Mat G;
    cv::cvtColor(W, G, cv::COLOR_RGB2GRAY);
    cv::Mat Z = K == 0;

    FillPriorityPass pass(R, !settings.fullPassesEachStep);
    pass.prepare(G, F);
    ExactSourceSearch exactSearch(R);
    ExactSourceSearch reducedSearch(R);
    std::vector<Contour> contours;
    std::vector<cv::Vec4i> hierarchy;
    std::vector<std::vector<unsigned char>> windowKnown;
    Clock::time_point timer = start;

    while (known != total) {
        timer = Clock::now();
        // Only the previous front was written, so resetting it resets all of P.
        for (const Contour& contour : contours) {
            for (const cv::Point& p : contour) P.at<float>(p) = -0.1f;
        }
        cv::findContours(Z, contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_NONE);
        timer = Clock::now();
        pass.score(contours, F, P, &windowKnown);

        // The target is the first maximum of P in row-major order. Points off the front hold
        // -0.1, below every priority, so the front alone decides. A point whose window holds
        // no known pixel is skipped: its step could not mark anything known and would be chosen
        // again forever (it can only win with priority 0). When every front point is like
        // that, the crop has no known pixel left to grow from and the run ends with the crop as
        // far as it is filled.
        cv::Point t(-1, -1);
        float best = -std::numeric_limits<float>::infinity();
        for (size_t ci = 0; ci < contours.size(); ++ci) {
            for (size_t k = 0; k < contours[ci].size(); ++k) {
                if (!windowKnown[ci][k]) continue;
                const cv::Point p = contours[ci][k];
                const float v = P.at<float>(p);
                if (v > best || (v == best && (p.y < t.y || (p.y == t.y && p.x < t.x)))) {
                    best = v;
                    t = p;
                }
            }
        }
        if (t.x < 0) break;

        const cv::Mat T = patchWindow(W, t, R);
        cv::Mat Ct = patchWindow(F, t, R);
        logLine("# 2 While in %f", secondsSince(timer));
        timer = Clock::now();

        cv::Mat knownTemplate = Ct != 0;
        cv::Mat oneChannel;
        knownTemplate.convertTo(oneChannel, CV_32F, 0.00392156862745098);
        cv::Mat TM3;
        cv::merge(std::vector<cv::Mat>{oneChannel, oneChannel, oneChannel}, TM3);
        timer = Clock::now();

        const cv::Point s = settings.fastMatchEnabled
                                ? fastMatchAlgorithmWithColorMat(W, T, TM3, E, cv::Mat(), R, reducedSearch,
                                                                 !settings.fullPassesEachStep)
                                : exactSearch.find(W, T, TM3, E);
        logLine("# 6 While in %f", secondsSince(timer));
        timer = Clock::now();

        logLine("Patch to copy extract");
        const cv::Mat S = patchWindow(Q, s + cv::Point(b, b), R, R).clone();
        logLine("Patch to copy extract ended");
        const cv::Mat U = patchWindow(Z, t, R).clone();
        timer = Clock::now();

        // Near the crop's edge the template, the confidence and the unknown windows were shifted
        // inward; the blend is centred on that same square, or its weights would fall on pixels
        // they do not describe and the confidence update would mark unfilled pixels known.
        const cv::Rect window = viewRect(Ct);
        const cv::Point centre(window.x + R, window.y + R);
        getGradualPatch(S, U, Q, centre.x + b, centre.y + b, R, settings.inpaintBaseSize);
        if (blends) recordBlend(*blends, U, centre, s, R, settings.inpaintBaseSize, cv::Size(Wd, H));
        const cv::Rect blendQ(centre.x + b - 2 * R, centre.y + b - 2 * R, 4 * R + 1, 4 * R + 1);
        if ((blendQ & cv::Rect(b + 1, b + 1, Wd - 2, H - 2)) != blendQ) {
            replicateBorder(Q, b);
        }
        const cv::Rect blend = (blendQ - cv::Point(b, b)) & cv::Rect(0, 0, Wd, H);
        exactSearch.invalidate(blend);
        reducedSearch.invalidate(reducedRect(blend));
        // Whole rows, because the vectorised and scalar colour conversions round differently
        // and a partial row would put some pixels on the other path than a whole-image pass.
        const cv::Rect greyRows(0, blend.y, Wd, blend.height);
        cv::Mat greyPart = G(greyRows);
        cv::cvtColor(W(greyRows), greyPart, cv::COLOR_RGB2GRAY);
        timer = Clock::now();

        const double c = cv::sum(Ct)[0] / static_cast<double>(Ct.total());
        Ct.setTo(cv::Scalar(c));
        const cv::Rect target = viewRect(Ct);
        cv::Mat kPart = K(target), zPart = Z(target);
        known -= cv::countNonZero(kPart);
        cv::compare(Ct, 0, kPart, cv::CMP_NE);
        cv::compare(Ct, 0, zPart, cv::CMP_EQ);
        known += cv::countNonZero(kPart);

        pass.update(G, F, blend, target);
        pass.invalidateScores(blend);
        if (progress) progress(known, total);
    }

    logLine("Inpainted in %f", secondsSince(start));
    cv::Mat out;
    W.convertTo(out, CV_8UC3, 255);
    logLine("Finished inpainting");
    return out;
}

}  // namespace pm
