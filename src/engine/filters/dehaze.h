#pragma once
// Haze removal with a dark-channel model: a per-pixel transmission estimated from the darkest
// colour channel, smoothed, and every pixel restored as (I - A) / t + A against a fixed
// atmospheric light A. The result is a grey picture, or on request the restored colour.
//
// The functions keep no state: what a caller may want to keep (the intermediate matrices and
// the atmospheric light) comes back in the result.
#include <array>
#include <opencv2/core.hpp>

namespace pm {

// The range and the starting value of a filter's strength slider, shared by the editor and the
// command line.
struct StrengthRange {
    float minimum, maximum, initial;
    bool contains(double v) const {
        // As the slider holds it: 0.9 given as a double is the slider's 0.9f.
        const float f = static_cast<float>(v);
        return f >= minimum && f <= maximum;
    }
};

// The haze weight w.
constexpr StrengthRange kHazeStrength{0.2f, 0.9f, 0.7f};

// Every run uses this atmospheric light.
constexpr float kAtmosphericLight = 250.0f;
// The editor's smoothing box and erosion square.
constexpr int kDehazeBoxSize = 20;
constexpr int kDehazePatchSize = 3;
// The restoring step never divides by less than this transmission.
constexpr double kTransmissionFloor = 0.1;

// What a run gives back. Grey mixes the restored channels into one grey value, and a restored
// value below zero comes back folded, |(I - A) / t + A|. Colour keeps each restored channel,
// (I_c - A) / t + A clamped to 0 .. 255, with the same transmission and atmospheric light.
enum class DehazeOutput { Grey, Colour };

struct DehazeResult {
    cv::Mat image;  // 8-bit B, G, R, A, alpha 255: grey in all three colour channels, or colour
    // [0] the smoothed transmission (0..255 for 0..1), [1] the per-pixel minimum of the three
    // channels, [2] unused, [3] the dark channel ([1] eroded).
    std::array<cv::Mat, 4> hazeMats;
    float atmosphericLight = kAtmosphericLight;
};

// image: 8-bit B, G, R, A; it is not written. boxSize is the smoothing box, patchSize the
// erosion square, w the haze weight (0.2 .. 0.9).
DehazeResult hazeRemovalFilter(const cv::Mat& image, int boxSize, int patchSize, double w,
                               DehazeOutput output = DehazeOutput::Grey);

// Rectangles are half-open: rows [rowsStart, rowsEnd), columns [colsStart, colsEnd).
// t(i, j) = (int)((1 - dark(i, j) * w / A) * 255) for every pixel of the rectangle.
void makeTransmission(const cv::Mat& dark, cv::Mat& transmission, double w, float atmosphericLight,
                      int rowsStart, int rowsEnd, int colsStart, int colsEnd);
// Fills an allocated 8-bit transmission in four quarters split at rows / 2 and cols / 2,
// logging "TH 1" .. "TH 4" as each quarter finishes.
void concurrentTransmission(cv::Mat& transmission, const cv::Mat& dark, double w, float atmosphericLight);

// Restores the three channels of every pixel of the rectangle in place:
// v = |(I - A) / max(t / 255, 0.1) + A|, clamped to 255 and truncated; for Colour the value is
// not folded but clamped to 0 .. 255.
void performDehaze(cv::Mat& image, const cv::Mat& transmission, float atmosphericLight, int rowsStart,
                   int rowsEnd, int colsStart, int colsEnd, DehazeOutput output = DehazeOutput::Grey);
// performDehaze over the same four quarters.
void concurrentDehaze(cv::Mat& image, const cv::Mat& transmission, float atmosphericLight,
                      DehazeOutput output = DehazeOutput::Grey);

}  // namespace pm
