#pragma once
// The eraser's repair of a picture from a painted mask: its settings, the crop around the
// painted area, the fill of the crop (inpaintNew) and the paste-back. The editor runs the three
// steps on different threads; eraserRepair composes them for the CLI and the benchmark.
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "engine/record/edit_record.h"

namespace pm {

// The eraser settings. The initial values are those of a fresh editor before the precision
// control has been read (radius 4, margin 32, half-size crops, exact search).
struct EraserSettings {
    int inpaintBaseSize = 1024;
    int patchRadius = 4;
    int cropMargin = 32;
    bool speedMode = true;
    int fastMatchEnabled = 0;
    double workScale = 0;
    // Every fill step scores the whole front and brings the fast search's scores to full size
    // as a map, instead of scoring only the front near the last step's change and choosing
    // from the reduced scores in one pass. The result is the same bit for bit, only slower;
    // benchmarks and tests compare the two.
    bool fullPassesEachStep = false;
};

// Settings from the precision control's selected index: 0 is the exact search with a 32-pixel
// margin, 1 the fast search with a 64-pixel margin; any other index leaves them unchanged.
// Logs "Radius %d".
EraserSettings gatherPrecision(const EraserSettings& current, int selectedIndex);

// Progress of a fill: known pixels of the crop so far and the crop's pixel count. Called on
// the filling thread; the receiver forwards it where it needs to.
using FillProgress = std::function<void(long known, long total)>;

// What the crop step hands to the fill and later to the paste-back.
struct EraserJob {
    cv::Mat image;  // I: the crop of the working matrix (B, G, R, A), at the work scale
    cv::Mat mask;   // M: the crop of the mask (8-bit), at the work scale
    int x0 = 0;     // crop position in the working matrix
    int y0 = 0;
    int width = 0;  // crop size before scaling
    int height = 0;
};

// Cuts the crop around the mask's non-zero pixels (margins as the eraser takes them) and
// scales it by the settings' work scale (which this sets: 0.5 in speed mode, else 1).
// nullopt when the mask has no painted pixel or the crop is too small to hold one patch.
std::optional<EraserJob> eraserCrop(const cv::Mat& imageMat, const cv::Mat& maskMat,
                                    EraserSettings& settings);

// Fills the unknown pixels of a crop; returns the filled crop, 8-bit B, G, R. With `blends`,
// every blend the fill makes is appended to it in crop pixels (its window clipped to the crop,
// the shift from target to source and the blend weight over the window); the fill itself is
// the same with or without.
cv::Mat inpaintNew(const cv::Mat& image, const cv::Mat& mask, const cv::Mat& third,
                   const EraserSettings& settings, const FillProgress& progress = {},
                   std::vector<PatchBlend>* blends = nullptr);

// Pastes a filled crop back into the working matrix; returns the new working matrix
// (B, G, R, 255). The input matrix is not changed.
cv::Mat eraserPasteBack(const cv::Mat& imageMat, const EraserJob& job, const cv::Mat& filled,
                        const EraserSettings& settings);

// The whole repair as the eraser performs it. An empty mask returns the picture unchanged.
// `blends` records the fill's blends as inpaintNew does (in the pixels of the scaled crop).
cv::Mat eraserRepair(const cv::Mat& imageMat, const cv::Mat& maskMat, EraserSettings& settings,
                     const FillProgress& progress = {}, std::vector<PatchBlend>* blends = nullptr);

// The percentage shown while filling: the label changes only when the value differs from the
// one remembered at the previous update. feed() returns the percentage to show, if any.
class ProgressGate {
public:
    void reset() { remembered_ = 0; }
    std::optional<int> feed(long known, long total);

private:
    int remembered_ = 0;
};

}  // namespace pm
