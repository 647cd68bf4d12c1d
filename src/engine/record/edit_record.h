#pragma once
// The edit record: what made each change of the working image, kept beside the undo history so
// an export can make the same changes again on the photo's own pixels. Every coordinate is a
// working-image pixel of the step's `workingSize`; fractional values are allowed because the
// eraser fills a scaled crop. Qt-free; the editor and the command line both fill it.
#include <opencv2/core.hpp>
#include <variant>
#include <vector>

namespace pm {

// One blend of source pixels into a target window. Each target pixel t inside `target` becomes
//     w(t) * source(t) + (1 - w(t)) * current(t)
// where source(t) is sampled at `sourceXY(t)` when that map is given (the clone patch after
// turning or mirroring), else at t + `shift` (the exemplar fill's patches). `weight` and
// `sourceXY` are sampled over `target` at any resolution; replay interpolates them.
struct PatchBlend {
    cv::Rect2d target;
    cv::Point2d shift;
    cv::Mat sourceXY;  // CV_32FC2 source positions, or empty for a plain shift
    cv::Mat weight;    // CV_32FC1 in 0..1
};

// The eraser's exemplar fill: its blends in the order they were made, and the holes they filled.
struct ExemplarFillEdit {
    std::vector<PatchBlend> blends;
    cv::Mat holes;  // CV_8UC1 at workingSize, 255 = filled
};

// The clone stamp's patch put down once.
struct ClonePatchEdit {
    PatchBlend blend;
};

// A diffusion fill of a mask (the automatic mask's Navier-Stokes fill, auto repair's Telea fill).
struct MaskFillEdit {
    cv::Mat mask;        // CV_8UC1 at workingSize, non-zero = fill
    int method = 0;      // cv::INPAINT_NS or cv::INPAINT_TELEA
    double radius = 0;   // in working pixels
};

// The smoothing brush's stroke, with the kernel sides it used (working pixels, odd).
struct SmoothEdit {
    cv::Mat mask;  // CV_8UC1 at workingSize, the stroke before feathering
    int featherKernel = 1;
    int blurKernel = 1;
};

struct DehazeEdit {
    int boxSize = 0;
    int patchSize = 0;
    double w = 0;
    bool colour = false;  // the restored colour kept rather than mixed into grey
};

struct SharpenEdit {
    double s = 0;
};

struct DenoiseEdit {
    double n = 0;
};

// Colourise: the result at working size; its chroma goes onto the original's lightness.
struct ColorizeEdit {
    cv::Mat result;  // CV_8UC3 B, G, R
};

// A change known only by its pixels (face restore, or any tool without a replay of its own):
// after - before, added inside `weight` after upsampling.
struct DeltaEdit {
    cv::Mat before;  // CV_8UC3 B, G, R at workingSize
    cv::Mat after;   // CV_8UC3 B, G, R at workingSize
    cv::Mat weight;  // CV_32FC1 in 0..1 at workingSize; empty means wherever the two differ
};

// The photo put back as loaded ("Original" followed by an edit): replay starts again from it.
struct RestartEdit {};

using EditAction = std::variant<ExemplarFillEdit, ClonePatchEdit, MaskFillEdit, SmoothEdit, DehazeEdit,
                                SharpenEdit, DenoiseEdit, ColorizeEdit, DeltaEdit, RestartEdit>;

struct EditStep {
    cv::Size workingSize;
    EditAction action;
};

// Bytes the step keeps in memory, for the record's size bound.
std::size_t editStepBytes(const EditStep& step);

}  // namespace pm
