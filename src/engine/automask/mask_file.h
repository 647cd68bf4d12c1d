#pragma once
// Masks as files: the checks a mask picture passes before it is filled, and the way it is
// brought to a working size. The command line's fill and the editor's mask panel share them, so
// a mask moves between the two and is read the same way by both.
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "engine/core/picture.h"

namespace pm {

// A mask is stretched onto its photo; when their shapes differ by more than 1 % that stretch
// would move the damage away from where it was drawn, so such a mask is refused. A mask marking
// every pixel leaves nothing to fill from and is refused too. `marked` counts the mask's marked
// pixels at the working size `working`. Each gives the reason to show, naming `maskPath`.
std::optional<std::string> maskShapeProblem(const std::string& maskPath, cv::Size mask, cv::Size photo);
std::optional<std::string> maskCoverageProblem(const std::string& maskPath, int marked, cv::Size working);

// A mask picture of the photo's shape, at any size, as a fill takes it at the working size:
// redrawn at that size as the editor scales its overlay, then one grey channel. Every pixel that
// is not black is filled.
cv::Mat maskAtWorkingSize(const Picture& mask, cv::Size working);

}  // namespace pm
