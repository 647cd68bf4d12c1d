#pragma once
// Replaying a diffusion fill (the mask panel's Navier-Stokes fill, auto repair's Telea fill) on
// the photo's own pixels. A diffusion fill depends on the size it runs at: run again on a photo
// three times larger, with the mask scaled up, it reaches other colours and draws streaks the
// user never saw. So the fill is made again at the working size, where it was accepted, brought
// up to the photo's size, and given back the fine grain of the photo around it, which the
// working size could not hold.
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/record/edit_record.h"

namespace pm {

// What a long step polls: `cancelled` between pieces of work (true stops the step), and
// `progress` with the part of the step done so far (0..1).
struct StepControl {
    std::function<bool()> cancelled;
    std::function<void(double part)> progress;
    bool stop() const { return cancelled && cancelled(); }
    void report(double part) const {
        if (progress) progress(part);
    }
};

// Fills the masked pixels of every 8-bit plane in place with cv::inpaint (`method`, `radius`),
// one square of the picture at a time, so a long fill can report progress and be stopped
// between squares. Each square is filled with a border of twice the radius around it, which
// holds everything its pixels read, and everything those read in turn: the result differs from
// one fill of the whole picture only through longer chains, by a level at most here and there.
// Returns false when it was stopped; the planes are then of no use.
bool fillInSquares(std::vector<cv::Mat>& planes, const cv::Mat& mask, int method, double radius,
                   const StepControl& control = {});

// The fill of `edit` (made on a working image of `working` size) applied to `full` (8-bit
// B, G, R, A at the photo's own size) in place: the fill of the photo brought down to the
// working size, enlarged into the masked pixels, with the grain of the surrounding pixels
// mirrored into it. Pixels the mask cannot reach keep their exact values; so does the alpha.
// Returns false when it was stopped.
bool replayDiffusionFill(cv::Mat& full, const MaskFillEdit& edit, cv::Size working, const StepControl& control = {});

}  // namespace pm
