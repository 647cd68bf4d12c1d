#pragma once
// The eraser benchmarks' cases: real photos at the editor's working size with seeded synthetic
// damage of four kinds (thin scratches, dust specks, a 30-pixel stroke, a 60-90 pixel blob),
// painted near-white into the photo, and the mask a brush would give.
#include <sys/resource.h>

#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace bench {

struct Case {
    std::string photo;
    std::string damage;
    cv::Mat original;  // B, G, R
    cv::Mat damaged;   // B, G, R
    cv::Mat mask;      // 255 = damage to repair
};

// Deterministic across standard libraries, unlike std::uniform_int_distribution.
int uniform(std::mt19937& g, int lo, int hi);

// The working matrix of a photo at a given long side, as the editor makes it; B, G, R. Exits
// with a message when the photo cannot be read.
cv::Mat workingPhoto(const std::string& file, int resolution);

// The working image the editor makes of a B, G, R, A photo at the given resolution.
cv::Mat workingImageOf(const cv::Mat& bgra, int resolution);

// PSNR of a against b over the region's pixels (all of them for an empty region), mean of three
// channels; 99 when they are equal there.
double psnrOver(const cv::Mat& a, const cv::Mat& b, const cv::Mat& region);

// One case per kind of damage, in the order scratches, dust, stroke, blob.
std::vector<Case> makeCases(const std::string& photo, const cv::Mat& original, unsigned seed);

// CImg's search is local, so it is given the painted area's bounding box plus this margin
// instead of the whole photo; our own repair crops with 32 or 64 pixels.
constexpr int kCimgMargin = 64;
constexpr unsigned kCimgPatchSize = 9;

// Runs a program (argument 0 its path) to its end with its output discarded; true when it
// exited with 0. `usage`, when given, receives the resources it used.
bool runQuietly(const std::vector<std::string>& args, struct rusage* usage = nullptr);

// CImg's patch inpainting of the damaged photo on the mask's bounding box plus the margin.
cv::Mat cimgRepair(const cv::Mat& bgr, const cv::Mat& mask);

}  // namespace bench
