#pragma once
// Building edit steps from what a tool had in hand when it made its change.
#include <vector>

#include "engine/fullres/edit_record.h"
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

}  // namespace pm
