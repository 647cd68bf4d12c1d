#include "engine/restore/colorize.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "engine/restore/face_finder.h"

namespace pm {

namespace {

// Gallery photos and the photo being coloured are compared at this size; colour varies slowly,
// so the chroma found there is enlarged to the photo's full size.
constexpr int kWorkLongSide = 384;
constexpr int kHistogramBins = 32;
constexpr int kMinWorkSide = 32;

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

// Superpixels of about this many pixels across at the working size.
constexpr int kRegionSize = 12;
// How many of the nearest gallery regions vote for a region's colour; averaging several keeps
// an uncertain match from painting a confident wrong colour.
constexpr int kVotes = 64;
// The edge-aware spreading: how far colour flows, and how large a grey step stops it.
constexpr double kSmoothness = 400.0;
constexpr double kSmoothColour = 12.0;
// The nearest references by luminance whose regions are matched.
constexpr std::size_t kPooledReferences = 8;
// Borrowed colours are applied at this strength: a grey photo does not say how saturated it was,
// and a milder colour is the safer guess.
constexpr float kChromaTrust = 0.6f;
// Columns of a region's features: mean lightness, its spread inside the region, fine texture
// (mean gradient magnitude around), the vertical position (0 top, 1 bottom), the lightness of the
// wider surroundings and a coarser texture.
enum Feature { kMeanL, kStdL, kTexture, kRow, kContextL, kCoarseTexture, kFeatureCount };
// Each feature's scale in the match: a difference of this much counts as one unit.
constexpr float kFeatureScale[kFeatureCount] = {6.0f, 4.0f, 3.0f, 0.6f, 5.0f, 3.0f};

struct Regions {
    cv::Mat labels;     // CV_32S superpixel index per pixel
    int count = 0;
    cv::Mat features;   // count x kFeatureCount
};

// Superpixels of a lightness image (CV_32F, 0..100) and their luminance and texture statistics.
Regions regionsOf(const cv::Mat& lightness) {
    cv::Mat l8;
    lightness.convertTo(l8, CV_8U, 2.55);
    auto slic = cv::ximgproc::createSuperpixelSLIC(l8, cv::ximgproc::SLICO, kRegionSize, 10.0f);
    slic->iterate(8);
    slic->enforceLabelConnectivity(25);
    Regions r;
    slic->getLabels(r.labels);
    r.count = slic->getNumberOfSuperpixels();

    cv::Mat gx, gy, grad;
    cv::Sobel(lightness, gx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(lightness, gy, CV_32F, 0, 1, 3, 0.25);
    cv::magnitude(gx, gy, grad);
    cv::blur(grad, grad, cv::Size(7, 7));
    // The surroundings tell sky from snow and skin from sand when the region alone cannot.
    cv::Mat context, coarse, cgx, cgy;
    cv::GaussianBlur(lightness, context, cv::Size(), std::max(lightness.cols, lightness.rows) / 12.0);
    cv::GaussianBlur(lightness, coarse, cv::Size(), 2.0);
    cv::Sobel(coarse, cgx, CV_32F, 1, 0, 3, 0.25);
    cv::Sobel(coarse, cgy, CV_32F, 0, 1, 3, 0.25);
    cv::magnitude(cgx, cgy, coarse);
    cv::blur(coarse, coarse, cv::Size(15, 15));

    std::vector<double> n(std::size_t(r.count), 0), sumL(n), sumL2(n), sumT(n), sumY(n), sumC(n), sumCT(n);
    for (int y = 0; y < lightness.rows; ++y) {
        const int* lab = r.labels.ptr<int>(y);
        const float* l = lightness.ptr<float>(y);
        const float* t = grad.ptr<float>(y);
        const float* c = context.ptr<float>(y);
        const float* ct = coarse.ptr<float>(y);
        for (int x = 0; x < lightness.cols; ++x) {
            const std::size_t i = std::size_t(lab[x]);
            n[i] += 1;
            sumL[i] += l[x];
            sumL2[i] += double(l[x]) * l[x];
            sumT[i] += t[x];
            sumC[i] += c[x];
            sumCT[i] += ct[x];
            sumY[i] += double(y) / std::max(1, lightness.rows - 1);
        }
    }
    r.features = cv::Mat(r.count, kFeatureCount, CV_32F, cv::Scalar(0));
    for (int i = 0; i < r.count; ++i) {
        const double count = std::max(1.0, n[std::size_t(i)]);
        const double mean = sumL[std::size_t(i)] / count;
        float* f = r.features.ptr<float>(i);
        f[kMeanL] = float(mean);
        f[kStdL] = float(std::sqrt(std::max(0.0, sumL2[std::size_t(i)] / count - mean * mean)));
        f[kTexture] = float(sumT[std::size_t(i)] / count);
        f[kRow] = float(sumY[std::size_t(i)] / count);
        f[kContextL] = float(sumC[std::size_t(i)] / count);
        f[kCoarseTexture] = float(sumCT[std::size_t(i)] / count);
    }
    return r;
}

// The mean chroma of each superpixel of a Lab image.
cv::Mat regionChromaOf(const cv::Mat& lab, const Regions& r) {
    cv::Mat sums(r.count, 3, CV_64F, cv::Scalar(0));
    for (int y = 0; y < lab.rows; ++y) {
        const int* labels = r.labels.ptr<int>(y);
        const cv::Vec3f* p = lab.ptr<cv::Vec3f>(y);
        for (int x = 0; x < lab.cols; ++x) {
            double* s = sums.ptr<double>(labels[x]);
            s[0] += 1;
            s[1] += p[x][1];
            s[2] += p[x][2];
        }
    }
    cv::Mat chroma(r.count, 2, CV_32F);
    for (int i = 0; i < r.count; ++i) {
        const double* s = sums.ptr<double>(i);
        chroma.at<float>(i, 0) = float(s[1] / std::max(1.0, s[0]));
        chroma.at<float>(i, 1) = float(s[2] / std::max(1.0, s[0]));
    }
    return chroma;
}

// The reference's features with its lightness remapped to the photo's mean and spread, so a
// darker or flatter gallery photo still matches by the shape of its tones.
cv::Mat remappedFeatures(const cv::Mat& refFeatures, const cv::Scalar& refStats, const cv::Scalar& photoStats) {
    const float gain = float(std::clamp(photoStats[1] / std::max(1e-3, refStats[1]), 0.5, 2.0));
    cv::Mat f = refFeatures.clone();
    for (int i = 0; i < f.rows; ++i) {
        float* row = f.ptr<float>(i);
        row[kMeanL] = float(photoStats[0]) + gain * (row[kMeanL] - float(refStats[0]));
        row[kStdL] *= gain;
        row[kTexture] *= gain;
        row[kContextL] = float(photoStats[0]) + gain * (row[kContextL] - float(refStats[0]));
        row[kCoarseTexture] *= gain;
    }
    return f;
}

cv::Scalar lightnessStats(const cv::Mat& lightness) {
    cv::Scalar mean, stddev;
    cv::meanStdDev(lightness, mean, stddev);
    return cv::Scalar(mean[0], stddev[0]);
}

float featureDistance(const float* a, const float* b) {
    float d = 0;
    for (int k = 0; k < kFeatureCount; ++k) {
        const float t = (a[k] - b[k]) / kFeatureScale[k];
        d += t * t;
    }
    return d;
}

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
        const Regions regions = regionsOf(l);
        ref.regionFeatures = regions.features;
        ref.regionChroma = regionChromaOf(ref.lab, regions);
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

namespace {

// Gallery indices ordered by the distance of their luminance histogram to the photo's, the
// nearest first; at most `count` of them.
std::vector<std::size_t> referencesByLuminance(const cv::Mat& gray, const ColorizeGallery& gallery, std::size_t count) {
    const cv::Mat hist = histogramOf(lightnessOfGray(reduced(gray, kWorkLongSide)));
    std::vector<std::pair<double, std::size_t>> ranked;
    for (std::size_t i = 0; i < gallery.size(); ++i)
        ranked.emplace_back(cv::compareHist(hist, gallery.references()[i].luminanceHist, cv::HISTCMP_BHATTACHARYYA), i);
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < ranked.size() && i < count; ++i)
        indices.push_back(ranked[i].second);
    return indices;
}

}  // namespace

std::size_t nearestColorizeReference(const cv::Mat& gray, const ColorizeGallery& gallery) {
    if (gallery.empty())
        throw std::invalid_argument("nearestColorizeReference: the gallery is empty");
    return referencesByLuminance(gray, gallery, 1).front();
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
    // The prediction above is OpenCV's scalar formula; its vectorised conversion can round a few
    // pixels the other way, so the conversion itself has the last word.
    for (int pass = 0; pass < 4; ++pass) {
        cv::Mat actual;
        cv::cvtColor(out, actual, cv::COLOR_BGR2GRAY);
        bool exact = true;
        for (int y = 0; y < gray.rows; ++y) {
            const uchar* g = gray.ptr<uchar>(y);
            const uchar* a = actual.ptr<uchar>(y);
            cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
            for (int x = 0; x < gray.cols; ++x) {
                if (a[x] == g[x])
                    continue;
                exact = false;
                const int shift = int(g[x]) - int(a[x]);
                cv::Vec3b moved;
                bool fits = pass < 3;
                for (int k = 0; k < 3 && fits; ++k) {
                    const int v = o[x][k] + shift;
                    fits = v >= 0 && v <= 255;
                    moved[k] = uchar(std::clamp(v, 0, 255));
                }
                o[x] = fits ? moved : cv::Vec3b(g[x], g[x], g[x]);
            }
        }
        if (exact)
            break;
    }
    return out;
}

cv::Mat colorizePhoto(const cv::Mat& bgr, const ColorizeGallery& gallery) {
    requireBgr8(bgr, "colorizePhoto");
    if (gallery.empty())
        throw std::invalid_argument("colorizePhoto: the colour gallery is empty");
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    cv::Mat smallGray = reduced(gray, kWorkLongSide);
    // Superpixels need room: a tiny photo is matched as an enlarged copy.
    if (std::min(smallGray.cols, smallGray.rows) < kMinWorkSide) {
        const double grow = double(kMinWorkSide) / std::min(smallGray.cols, smallGray.rows);
        cv::resize(smallGray, smallGray, cv::Size(cvCeil(smallGray.cols * grow), cvCeil(smallGray.rows * grow)), 0, 0,
                   cv::INTER_LINEAR);
    }
    const cv::Mat smallL = lightnessOfGray(smallGray);
    const Regions regions = regionsOf(smallL);
    const cv::Scalar photoStats = lightnessStats(smallL);

    // Every region borrows the chroma of its nearest regions in the references closest to the
    // photo's luminance, weighted by how well they match. Pooling a few references keeps one
    // unlucky choice from colouring the whole photo.
    cv::Mat poolFeatures, poolChroma;
    for (std::size_t index : referencesByLuminance(gray, gallery, kPooledReferences)) {
        const ColorizeReference& ref = gallery.references()[index];
        cv::Mat refL;
        cv::extractChannel(ref.lab, refL, 0);
        poolFeatures.push_back(remappedFeatures(ref.regionFeatures, lightnessStats(refL), photoStats));
        poolChroma.push_back(ref.regionChroma);
    }
    const int votes = std::min(kVotes, poolFeatures.rows);
    std::vector<cv::Vec2f> regionChroma(std::size_t(regions.count));
    std::vector<std::pair<float, int>> nearest(std::size_t(poolFeatures.rows));
    for (int i = 0; i < regions.count; ++i) {
        const float* f = regions.features.ptr<float>(i);
        for (int j = 0; j < poolFeatures.rows; ++j)
            nearest[std::size_t(j)] = {featureDistance(f, poolFeatures.ptr<float>(j)), j};
        std::partial_sort(nearest.begin(), nearest.begin() + votes, nearest.end());
        cv::Vec2f sum(0, 0);
        float weights = 0;
        for (int k = 0; k < votes; ++k) {
            const float w = std::exp(-0.5f * nearest[std::size_t(k)].first);
            const int j = nearest[std::size_t(k)].second;
            sum += w * cv::Vec2f(poolChroma.at<float>(j, 0), poolChroma.at<float>(j, 1));
            weights += w;
        }
        // Poor matches are trusted less: their colour fades toward grey.
        const float confidence = std::min(1.0f, weights / votes * 2.0f);
        regionChroma[std::size_t(i)] = weights > 0 ? sum * (confidence * kChromaTrust / weights) : cv::Vec2f(0, 0);
    }

    // Spread the region colours along the photo's own edges, at the working size and then, with
    // the full-size grey as guide, over the whole photo.
    cv::Mat a(smallGray.size(), CV_32F), b(smallGray.size(), CV_32F);
    for (int y = 0; y < a.rows; ++y)
        for (int x = 0; x < a.cols; ++x) {
            const cv::Vec2f& c = regionChroma[std::size_t(regions.labels.at<int>(y, x))];
            a.at<float>(y, x) = c[0];
            b.at<float>(y, x) = c[1];
        }
    cv::ximgproc::fastGlobalSmootherFilter(smallGray, a, a, kSmoothness, kSmoothColour);
    cv::ximgproc::fastGlobalSmootherFilter(smallGray, b, b, kSmoothness, kSmoothColour);
    if (a.size() != gray.size()) {
        const int interpolation = a.cols < gray.cols ? cv::INTER_LINEAR : cv::INTER_AREA;
        cv::resize(a, a, gray.size(), 0, 0, interpolation);
        cv::resize(b, b, gray.size(), 0, 0, interpolation);
        const int radius = std::max(2, std::max(gray.cols, gray.rows) / 256);
        cv::ximgproc::guidedFilter(gray, a, a, radius, 40.0);
        cv::ximgproc::guidedFilter(gray, b, b, radius, 40.0);
    }

    const cv::Mat l = lightnessOfGray(gray);
    cv::Mat lab;
    cv::merge(std::vector<cv::Mat>{l, a, b}, lab);
    cv::Mat colourF, colour8;
    cv::cvtColor(lab, colourF, cv::COLOR_Lab2BGR);
    colourF.convertTo(colour8, CV_8U, 255.0);
    return combineLuminanceWithChroma(gray, colour8);
}

}  // namespace pm
