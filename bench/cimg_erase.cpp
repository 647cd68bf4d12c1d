// The CImg peer as a command of its own, for the benchmark of whole processes: it reads a photo
// and a mask, fills the mask with CImg's patch inpainting on its bounding box plus the margin,
// and writes the result, as `photomend-cli erase` does around its own fill.
//
//   photomend-bench-cimg-erase PHOTO MASK OUTPUT.png
#include <cstdio>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_cases.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: photomend-bench-cimg-erase PHOTO MASK OUTPUT.png\n");
        return 2;
    }
    const cv::Mat photo = cv::imread(argv[1], cv::IMREAD_COLOR);
    cv::Mat mask = cv::imread(argv[2], cv::IMREAD_GRAYSCALE);
    if (photo.empty() || mask.empty()) {
        std::fprintf(stderr, "photomend-bench-cimg-erase: cannot read the photo or the mask\n");
        return 1;
    }
    if (mask.size() != photo.size()) cv::resize(mask, mask, photo.size(), 0, 0, cv::INTER_NEAREST);
    mask = mask > 127;
    return cv::imwrite(argv[3], bench::cimgRepair(photo, mask)) ? 0 : 1;
}
