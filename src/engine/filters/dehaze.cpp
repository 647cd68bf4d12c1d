#include "engine/filters/dehaze.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/log.h"

namespace pm {
namespace {

struct Quarter {
    int rowsStart, rowsEnd, colsStart, colsEnd;
};

// The four quarters around (rows / 2, cols / 2). With an odd size the lower and right quarters
// take the extra row and column, so every pixel belongs to exactly one quarter.
// Order: top left, bottom left, top right, bottom right.
std::array<Quarter, 4> quartersOf(const cv::Mat& m) {
    const int r = m.rows / 2;
    const int c = m.cols / 2;
    return {{{0, r, 0, c}, {r, m.rows, 0, c}, {0, r, c, m.cols}, {r, m.rows, c, m.cols}}};
}

}  // namespace

void makeTransmission(const cv::Mat& dark, cv::Mat& transmission, double w, float atmosphericLight,
                      int rowsStart, int rowsEnd, int colsStart, int colsEnd) {
    CV_Assert(dark.type() == CV_8UC1 && transmission.type() == CV_8UC1 && dark.size() == transmission.size());
    // The transmission depends on the dark value alone, so it is worked out once per value.
    std::array<uchar, 256> table{};
    for (int d = 0; d < 256; ++d) {
        const int t = static_cast<int>((1.0 - d * w / static_cast<double>(atmosphericLight)) * 255.0);
        table[d] = cv::saturate_cast<uchar>(t);
    }
    for (int i = rowsStart; i < rowsEnd; ++i) {
        const uchar* in = dark.ptr<uchar>(i);
        uchar* out = transmission.ptr<uchar>(i);
        for (int j = colsStart; j < colsEnd; ++j) out[j] = table[in[j]];
    }
}

void concurrentTransmission(cv::Mat& transmission, const cv::Mat& dark, double w, float atmosphericLight) {
    const auto quarters = quartersOf(dark);
    // Each quarter writes only its own rectangle, so they may run side by side.
    cv::parallel_for_(cv::Range(0, 4), [&](const cv::Range& range) {
        for (int q = range.start; q < range.end; ++q) {
            const Quarter& r = quarters[q];
            makeTransmission(dark, transmission, w, atmosphericLight, r.rowsStart, r.rowsEnd, r.colsStart,
                             r.colsEnd);
            logLine("TH %d", q + 1);
        }
    });
}

void performDehaze(cv::Mat& image, const cv::Mat& transmission, float atmosphericLight, int rowsStart,
                   int rowsEnd, int colsStart, int colsEnd, DehazeOutput output) {
    CV_Assert(image.type() == CV_8UC3 && transmission.type() == CV_8UC1 && image.size() == transmission.size());
    // The restored value depends only on the transmission and the channel value: a table of
    // all 256 x 256 pairs costs fewer divisions than a quarter of a photo and gives the same bytes.
    std::vector<uchar> table(256 * 256);
    const double a = atmosphericLight;
    for (int t = 0; t < 256; ++t) {
        const double tt = std::max(t / 255.0, kTransmissionFloor);
        for (int v = 0; v < 256; ++v) {
            const float diff = static_cast<float>(v) - atmosphericLight;
            // Folding a value below zero back up turns a dark channel bright: harmless once the
            // channels are mixed into grey, a wrong hue when they are kept.
            const double raw = diff / tt + a;
            const double restored = output == DehazeOutput::Grey ? std::min(std::fabs(raw), 255.0)
                                                                 : std::clamp(raw, 0.0, 255.0);
            table[t * 256 + v] = static_cast<uchar>(static_cast<int>(restored));
        }
    }
    for (int i = rowsStart; i < rowsEnd; ++i) {
        const uchar* t = transmission.ptr<uchar>(i);
        uchar* px = image.ptr<uchar>(i);
        for (int j = colsStart; j < colsEnd; ++j) {
            const uchar* row = &table[t[j] * 256];
            uchar* p = px + 3 * j;
            p[0] = row[p[0]];
            p[1] = row[p[1]];
            p[2] = row[p[2]];
        }
    }
}

void concurrentDehaze(cv::Mat& image, const cv::Mat& transmission, float atmosphericLight, DehazeOutput output) {
    const auto quarters = quartersOf(image);
    // Bottom left, bottom right, top right, top left. Every pixel's result depends on that
    // pixel only, so the quarters may run side by side as well.
    const std::array<int, 4> order{1, 3, 2, 0};
    cv::parallel_for_(cv::Range(0, 4), [&](const cv::Range& range) {
        for (int k = range.start; k < range.end; ++k) {
            const Quarter& r = quarters[order[k]];
            performDehaze(image, transmission, atmosphericLight, r.rowsStart, r.rowsEnd, r.colsStart, r.colsEnd,
                          output);
        }
    });
}

DehazeResult hazeRemovalFilter(const cv::Mat& image, int boxSize, int patchSize, double w, DehazeOutput output) {
    CV_Assert(image.type() == CV_8UC4 && boxSize > 0 && patchSize > 0);
    logLine("### Dehaze filter with w=%f size %dx%d", w, image.cols, image.rows);
    DehazeResult result;
    // From B, G, R, A this gives three channels in the order R, G, B, in a buffer of our own.
    cv::Mat restored;
    cv::cvtColor(image, restored, cv::COLOR_RGBA2BGR);
    const float a = kAtmosphericLight;
    result.atmosphericLight = a;
    logLine("### ATMOSPHERIC LIGHT %f", static_cast<double>(a));

    auto& m = result.hazeMats;
    cv::Mat channels[3];
    cv::split(restored, channels);
    cv::min(channels[0], channels[1], m[1]);
    cv::min(m[1], channels[2], m[1]);
    // The constant border is the erosion's neutral value: outside pixels never lower the minimum.
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(patchSize, patchSize));
    cv::erode(m[1], m[3], kernel, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

    cv::Mat raw = cv::Mat::zeros(image.size(), CV_8UC1);
    concurrentTransmission(raw, m[3], w, a);
    cv::boxFilter(raw, m[2], CV_8U, cv::Size(boxSize, boxSize));
    cv::boxFilter(m[2], m[0], CV_8U, cv::Size(boxSize, boxSize));

    concurrentDehaze(restored, m[0], a, output);
    if (output == DehazeOutput::Colour) {
        // The channels are in the order R, G, B; the picture goes back to B, G, R, A.
        cv::cvtColor(restored, result.image, cv::COLOR_RGB2BGRA);
        return result;
    }
    cv::cvtColor(restored, result.image, cv::COLOR_BGR2BGRA);
    cv::cvtColor(result.image, result.image, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(result.image, result.image, cv::COLOR_GRAY2BGRA);
    return result;
}

}  // namespace pm
