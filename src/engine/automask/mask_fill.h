#pragma once
// Filling a damage mask: every masked pixel is filled by Navier-Stokes inpainting, each of the
// picture's planes on a worker of its own.
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

namespace pm {

constexpr double kMaskFillRadius = 20.0;

// The one-channel 8-bit mask an apply fills with: a three-channel drawing becomes grey
// (COLOR_BGR2GRAY), a one-channel mask is used as it stands, and a mask of another size than
// the picture is scaled to it first. Non-zero marks damage. Always new pixel data.
cv::Mat fillMaskFor(const cv::Mat& mask, cv::Size imageSize);

// Inpaints one 8-bit plane with INPAINT_NS at the given radius.
cv::Mat fillPlane(const cv::Mat& plane, const cv::Mat& mask1, double radius = kMaskFillRadius);

// Hears that `done` of `total` planes are filled, from the thread that filled the last one;
// planes finishing together may report at once from two threads.
using PlanesProgress = std::function<void(int done, int total)>;

// Fills every plane in place, all of them at once (cv::parallel_for_, one plane per task).
void fillPlanes(std::vector<cv::Mat>& planes, const cv::Mat& mask1, double radius = kMaskFillRadius,
                const PlanesProgress& progress = {});

// The whole fill of an 8-bit picture (the editor's is B, G, R, A) with a one-channel mask of its
// size: split, the plane fills, merge. Pixels where the mask is 0 keep their exact values.
cv::Mat fillMask(const cv::Mat& image, const cv::Mat& mask1, double radius = kMaskFillRadius);

}  // namespace pm
