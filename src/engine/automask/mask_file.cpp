/*
 * Checks a mask file against its photo before a fill, refusing a wrong aspect ratio or full
 * coverage, and brings the mask to the working size.
 */
#include "engine/automask/mask_file.h"

#include <cmath>

#include "engine/automask/mask_fill.h"
#include "engine/core/conversions.h"

namespace pm {

std::optional<std::string> maskShapeProblem(const std::string& maskPath, cv::Size mask, cv::Size photo) {
    // A size with no area skips the check instead of dividing by zero.
    if (mask.area() <= 0 || photo.area() <= 0) return std::nullopt;
    const double maskAspect = double(mask.width) / mask.height;
    const double photoAspect = double(photo.width) / photo.height;
    // Example: a 1000 x 700 mask on a 4000 x 3000 photo gives 1.4286 / 1.3333 = 1.071, more than 1
    // % off, so it is refused.
    if (std::abs(maskAspect / photoAspect - 1.0) <= 0.01) return std::nullopt;
    const auto dims = [](cv::Size s) { return std::to_string(s.width) + " x " + std::to_string(s.height); };
    return maskPath + ": the mask is " + dims(mask) + " but the photo is " + dims(photo) +
           "; their shapes differ, and stretching the mask would move the damage. Draw the mask on the photo's shape";
}

std::optional<std::string> maskCoverageProblem(const std::string& maskPath, int marked, cv::Size working) {
    if (marked < working.area()) return std::nullopt;
    return maskPath + ": the mask covers the whole photo; nothing would be left to fill it from";
}

cv::Mat maskAtWorkingSize(const Picture& mask, cv::Size working) {
    // fillMaskFor then reduces the redrawn mask to one 8-bit grey channel; it resizes only if the
    // redrawn size still differs from the working size.
    return fillMaskFor(cvMatGrayFromUIImage(imageWithImage(mask, working.width, working.height)), working);
}

}  // namespace pm
