#pragma once
// Building edit steps from what a tool had in hand when it made its change.
#include <vector>

#include "engine/record/edit_record.h"
#include "engine/inpaint/eraser.h"

namespace pm {

// The eraser's fill records its blends in the pixels of the scaled crop it filled (inpaintNew's
// and eraserRepair's `blends` argument); this maps them to the working image and adds the holes.
ExemplarFillEdit exemplarFillEdit(std::vector<PatchBlend> cropBlends, const EraserJob& job,
                                  const cv::Mat& maskMat, const EraserSettings& settings);

// A CV_32FC2 map of `size` whose every pixel holds its own (x, y): the clone stamp lifts one
// beside its patch and turns and mirrors it with the patch, so it ends up naming the source
// pixel of every patch pixel.
cv::Mat identityCoordinates(cv::Size size);

// The clone patch composited at `offset` with `opacity`: `alpha` is the patch's straight alpha
// (CV_8UC1), `sourceXY` its coordinate map, both of the patch's size.
ClonePatchEdit clonePatchEdit(const cv::Mat& alpha, const cv::Mat& sourceXY, float opacity, cv::Point offset);

// A change known only by its pixels (B, G, R or B, G, R, A of one size). With a tolerance of 0
// it applies wherever the two differ. A change that came back through a lossy encoding (the
// remote tools' JPEG answers) differs a little everywhere: with a tolerance, only areas whose
// grey value moved on average by more than half of it count (gaps closed, the edge feathered),
// so the untouched rest of the photo stays as it was.
DeltaEdit deltaEdit(const cv::Mat& before, const cv::Mat& after, int tolerance = 0);

}  // namespace pm
