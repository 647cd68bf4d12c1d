#include "engine/restore/colorize.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

// Gallery photos and the photo being coloured are compared at this size; colour varies slowly,
// so the chroma found there is enlarged to the photo's full size.
constexpr int kWorkLongSide = 384;
constexpr int kHistogramBins = 32;

cv::Mat reduced(const cv::Mat& image, int longSide) {
    const int side = std::max(image.cols, image.rows);
    if (side <= longSide)
        return image.clone();
    const double scale = double(longSide) / side;
    cv::Mat out;
    cv::resize(image, out, cv::Size(std::max(1, cvRound(image.cols * scale)), std::max(1, cvRound(image.rows * scale))),
               0, 0, cv::INTER_AREA);
    return out;
}

cv::Mat labOf(const cv::Mat& bgr8) {
    cv::Mat f, lab;
    bgr8.convertTo(f, CV_32F, 1.0 / 255.0);
    cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    return lab;
}

// The CIELAB lightness of a grey image, as the colour conversion computes it for R = G = B.
cv::Mat lightnessOfGray(const cv::Mat& gray8) {
    cv::Mat bgr;
    cv::cvtColor(gray8, bgr, cv::COLOR_GRAY2BGR);
    cv::Mat lab = labOf(bgr);
    cv::Mat l;
    cv::extractChannel(lab, l, 0);
    return l;
}

cv::Mat histogramOf(const cv::Mat& lightness) {
    cv::Mat hist;
    const int channels[] = {0};
    const int bins[] = {kHistogramBins};
    const float range[] = {0.0f, 100.0001f};
    const float* ranges[] = {range};
    cv::calcHist(&lightness, 1, channels, cv::Mat(), hist, 1, bins, ranges);
    hist /= std::max(1.0, cv::sum(hist)[0]);
    return hist;
}

bool isColourful(const cv::Mat& bgr8) {
    cv::Mat lab = labOf(bgr8);
    std::vector<cv::Mat> planes;
    cv::split(lab, planes);
    cv::Mat chroma;
    cv::magnitude(planes[1], planes[2], chroma);
    return cv::mean(chroma)[0] > 3.0;
}

// OpenCV's fixed-point BGR to grey conversion for 8-bit pixels, so the exact grey of a colour can
// be predicted without converting it.
inline int exactGray(int b, int g, int r) { return (1868 * b + 9617 * g + 4899 * r + 8192) >> 14; }

}  // namespace

ColorizeGallery ColorizeGallery::fromImages(const std::vector<std::pair<std::string, cv::Mat>>& images) {
    ColorizeGallery gallery;
    for (const auto& [name, image] : images) {
        if (image.empty() || image.type() != CV_8UC3 || !isColourful(image))
            continue;
        ColorizeReference ref;
        ref.name = name;
        ref.lab = labOf(reduced(image, kWorkLongSide));
        cv::Mat l;
        cv::extractChannel(ref.lab, l, 0);
        ref.luminanceHist = histogramOf(l);
        gallery.references_.push_back(std::move(ref));
    }
    return gallery;
}

ColorizeGallery ColorizeGallery::load(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (it->is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png"))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, cv::Mat>> images;
    for (const fs::path& file : files)
        images.emplace_back(file.filename().string(), cv::imread(file.string(), cv::IMREAD_COLOR));
    return fromImages(images);
}

std::size_t nearestColorizeReference(const cv::Mat& gray, const ColorizeGallery& gallery) {
    if (gallery.empty())
        throw std::invalid_argument("nearestColorizeReference: the gallery is empty");
    const cv::Mat hist = histogramOf(lightnessOfGray(reduced(gray, kWorkLongSide)));
    std::size_t best = 0;
    double bestDistance = 1e300;
    for (std::size_t i = 0; i < gallery.size(); ++i) {
        const double d = cv::compareHist(hist, gallery.references()[i].luminanceHist, cv::HISTCMP_BHATTACHARYYA);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

cv::Mat combineLuminanceWithChroma(const cv::Mat& gray, const cv::Mat& colour) {
    CV_Assert(gray.type() == CV_8UC1 && colour.type() == CV_8UC3 && gray.size() == colour.size());
    cv::Mat out(gray.size(), CV_8UC3);
    for (int y = 0; y < gray.rows; ++y) {
        const uchar* g = gray.ptr<uchar>(y);
        const cv::Vec3b* c = colour.ptr<cv::Vec3b>(y);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < gray.cols; ++x) {
            const int target = g[x];
            const int own = exactGray(c[x][0], c[x][1], c[x][2]);
            // The colour's offsets from its own grey; adding the same amount to all three
            // channels moves the fixed-point grey by exactly that amount.
            const int v[3] = {c[x][0] - own, c[x][1] - own, c[x][2] - own};
            double alpha = 1.0;
            for (int k = 0; k < 3; ++k) {
                if (target + v[k] > 255)
                    alpha = std::min(alpha, double(255 - target) / v[k]);
                else if (target + v[k] < 0)
                    alpha = std::min(alpha, double(target) / -v[k]);
            }
            const uchar t8 = uchar(target);
            cv::Vec3b result{t8, t8, t8};
            for (; alpha > 0.0; alpha -= 0.125) {
                int p[3];
                for (int k = 0; k < 3; ++k)
                    p[k] = target + int(std::lround(alpha * v[k]));
                const int shift = target - exactGray(p[0], p[1], p[2]);
                bool fits = true;
                for (int k = 0; k < 3; ++k) {
                    p[k] += shift;
                    fits = fits && p[k] >= 0 && p[k] <= 255;
                }
                if (fits && exactGray(p[0], p[1], p[2]) == target) {
                    result = cv::Vec3b(uchar(p[0]), uchar(p[1]), uchar(p[2]));
                    break;
                }
            }
            o[x] = result;
        }
    }
    return out;
}

cv::Mat colorizePhoto(const cv::Mat& bgr, const ColorizeGallery& gallery) {
    requireBgr8(bgr, "colorizePhoto");
    if (gallery.empty())
        throw std::invalid_argument("colorizePhoto: the colour gallery is empty");
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    const ColorizeReference& ref = gallery.references()[nearestColorizeReference(gray, gallery)];
    const cv::Scalar meanLab = cv::mean(ref.lab);

    cv::Mat lab(gray.size(), CV_32FC3);
    const cv::Mat l = lightnessOfGray(gray);
    for (int y = 0; y < lab.rows; ++y)
        for (int x = 0; x < lab.cols; ++x)
            lab.at<cv::Vec3f>(y, x) = cv::Vec3f(l.at<float>(y, x), float(meanLab[1]), float(meanLab[2]));
    cv::Mat colourF, colour8;
    cv::cvtColor(lab, colourF, cv::COLOR_Lab2BGR);
    colourF.convertTo(colour8, CV_8U, 255.0);
    return combineLuminanceWithChroma(gray, colour8);
}

}  // namespace pm
