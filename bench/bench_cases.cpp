/*
 * Builds the eraser benchmarks' cases and the helpers they share. A photo is brought to its
 * working size, then makeCases seeds one generator per kind of damage. Each kind first draws its
 * geometry from that generator and returns a closure; paintDamage calls the closure twice, once
 * into an alpha plane that blends near-white grain into a copy of the photo, and once into the
 * mask with wider, hard-edged shapes. The other helpers run CImg on a crop, run a child process
 * and read its resource use, and score a result by PSNR inside a region.
 */
#include "bench_cases.h"

#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "cimg_peer.h"
#include "engine/core/codec.h"
#include "engine/core/conversions.h"

namespace bench {
namespace {

// Damage is painted near-white with a little grain, as dust and scratches on a scanned print
// look; the mask covers it with the slack a brush gives (the damage drawn 1-2 px wider).
void paintDamage(Case& c, const std::function<void(cv::Mat& target, bool isMask)>& draw, std::mt19937& g) {
    // An alpha plane: the closure draws anti-aliased shapes here, so edge pixels between 0 and 255
    // become blend weights.
    cv::Mat paint(c.original.size(), CV_8UC1, cv::Scalar(0));
    draw(paint, false);
    cv::Mat white(c.original.size(), CV_8UC3);
    // Seeded from the case's generator, so the grain repeats whenever the seed does.
    cv::RNG rng(g());
    const int level = uniform(g, 232, 248);
    // The grain spans level-6 to level+7, capped at 255: level 248 asks for 242 to 255.
    rng.fill(white, cv::RNG::UNIFORM, cv::Scalar::all(level - 6), cv::Scalar::all(std::min(255, level + 7)));
    // Anti-aliased edges blend the paint into the photo.
    c.damaged = c.original.clone();
    for (int y = 0; y < paint.rows; ++y) {
        const uchar* a = paint.ptr<uchar>(y);
        const cv::Vec3b* w = white.ptr<cv::Vec3b>(y);
        cv::Vec3b* d = c.damaged.ptr<cv::Vec3b>(y);
        for (int x = 0; x < paint.cols; ++x) {
            if (!a[x]) continue;
            // Coverage as a weight: a = 128 gives t ≈ 0.50, so the pixel ends up about half grain
            // and half photo.
            const float t = a[x] / 255.0f;
            for (int k = 0; k < 3; ++k) d[x][k] = cv::saturate_cast<uchar>(w[x][k] * t + d[x][k] * (1 - t));
        }
    }
    c.mask = cv::Mat(c.original.size(), CV_8UC1, cv::Scalar(0));
    // The same closure with isMask true draws wider, hard-edged shapes into a zeroed plane, so the
    // mask holds only 0 and 255.
    draw(c.mask, true);
}

// A random walk: each vertex moves up to `step` pixels on each axis from the last and is clamped
// to stay `border` pixels inside the image, which must be wider and taller than twice `border`.
std::vector<cv::Point> randomPolyline(std::mt19937& g, cv::Size size, int vertices, int step, int border) {
    std::vector<cv::Point> pts;
    cv::Point p(uniform(g, border, size.width - border), uniform(g, border, size.height - border));
    pts.push_back(p);
    for (int i = 1; i < vertices; ++i) {
        p.x = std::clamp(p.x + uniform(g, -step, step), border, size.width - border);
        p.y = std::clamp(p.y + uniform(g, -step, step), border, size.height - border);
        pts.push_back(p);
    }
    return pts;
}

}  // namespace

// Both ends are inclusive and hi must not be below lo: uniform(g, 1, 5) returns 1 to 5.
int uniform(std::mt19937& g, int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); }

// The working matrix of a photo at a given long side, as the editor makes it; B, G, R.
cv::Mat workingPhoto(const std::string& file, int resolution) {
    std::string why;
    const auto picture = pm::readPicture(file, &why);
    if (!picture) {
        std::fprintf(stderr, "photomend-bench: %s\n", why.c_str());
        std::exit(1);
    }
    const float longer = static_cast<float>(std::max(picture->width, picture->height));
    // f is the shrink factor: a 2000x1500 photo at 1024 gives f ≈ 1.953 and a 1024x768 result; a
    // smaller photo gives f < 1 and is enlarged.
    const float f = longer / static_cast<float>(resolution);
    const cv::Mat bgra = pm::imageMatFromPicture(
        pm::imageWithImage(*picture, static_cast<float>(picture->width) / f, static_cast<float>(picture->height) / f));
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

std::vector<Case> makeCases(const std::string& photo, const cv::Mat& original, unsigned seed) {
    std::vector<Case> cases;
    auto add = [&](const std::string& damage, auto&& drawFactory) {
        Case c{photo, damage, original, {}, {}};
        // Each case's generator depends on its index in the list: with seed 20240601 the blob,
        // fourth, gets 20240601 + 3 × 7919, so reordering the kinds changes every later case.
        std::mt19937 g(seed + static_cast<unsigned>(cases.size()) * 7919u);
        // The factory consumes g for its geometry before paintDamage draws the grain seed from the
        // same g, so grain and geometry stay tied to one stream.
        paintDamage(c, drawFactory(g), g);
        cases.push_back(std::move(c));
    };
    const cv::Size size = original.size();

    add("scratches 1-5 px", [&](std::mt19937& g) {
        struct Scratch { std::vector<cv::Point> line; int width; };
        std::vector<Scratch> scratches;
        // Four scratches of 3 to 5 vertices, steps of up to 60 px, 20 px from the edges, 1 to 5 px
        // wide.
        for (int i = 0; i < 4; ++i) scratches.push_back({randomPolyline(g, size, uniform(g, 3, 5), 60, 20), uniform(g, 1, 5)});
        return [scratches](cv::Mat& m, bool isMask) {
            for (const Scratch& s : scratches) {
                // The mask line is 2 px wider and not anti-aliased: a 3 px scratch gets a 5 px
                // mask.
                cv::polylines(m, s.line, false, cv::Scalar(255), isMask ? s.width + 2 : s.width,
                              isMask ? cv::LINE_8 : cv::LINE_AA);
            }
        };
    });
    add("dust specks", [&](std::mt19937& g) {
        std::vector<cv::Vec3i> specks;
        for (int i = 0; i < 60; ++i) {
            // x, y and a radius of 1 to 3, kept 8 px from the edges.
            specks.push_back({uniform(g, 8, size.width - 8), uniform(g, 8, size.height - 8), uniform(g, 1, 3)});
        }
        return [specks](cv::Mat& m, bool isMask) {
            for (const cv::Vec3i& s : specks) {
                cv::circle(m, {s[0], s[1]}, isMask ? s[2] + 1 : s[2], cv::Scalar(255), cv::FILLED,
                           isMask ? cv::LINE_8 : cv::LINE_AA);
            }
        };
    });
    add("30 px stroke", [&](std::mt19937& g) {
        const auto line = randomPolyline(g, size, 3, 90, 50);
        // The damage is a wide streak; the brush that marks it is 30 px wide.
        return [line](cv::Mat& m, bool isMask) {
            cv::polylines(m, line, false, cv::Scalar(255), isMask ? 30 : 26, isMask ? cv::LINE_8 : cv::LINE_AA);
        };
    });
    add("60-90 px blob", [&](std::mt19937& g) {
        // 70 px from the edges leaves room for the largest radius, 45, plus the mask's dilation.
        const cv::Point centre(uniform(g, 70, size.width - 70), uniform(g, 70, size.height - 70));
        std::vector<cv::Point> outline;
        const int corners = 14;
        for (int i = 0; i < corners; ++i) {
            const double a = 2 * CV_PI * i / corners;
            // Each corner has its own radius of 30 to 45, so the blob spans about 60 to 90 px.
            const int r = uniform(g, 30, 45);
            outline.emplace_back(centre.x + static_cast<int>(r * std::cos(a)), centre.y + static_cast<int>(r * std::sin(a)));
        }
        return [outline](cv::Mat& m, bool isMask) {
            cv::fillPoly(m, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255), isMask ? cv::LINE_8 : cv::LINE_AA);
            // The 5x5 ellipse grows the mask's polygon by about 2 px on each side.
            if (isMask) cv::dilate(m, m, cv::getStructuringElement(cv::MORPH_ELLIPSE, {5, 5}));
        };
    });
    return cases;
}

cv::Mat cimgRepair(const cv::Mat& bgr, const cv::Mat& mask) {
    const cv::Rect box = cv::boundingRect(mask);
    // The bounding box grown by the margin on every side, then clipped to the image: box (10, 20,
    // 30, 30) with margin 64 becomes (0, 0, 104, 114).
    const cv::Rect crop = cv::Rect(box.x - kCimgMargin, box.y - kCimgMargin, box.width + 2 * kCimgMargin,
                                   box.height + 2 * kCimgMargin) &
                          cv::Rect({0, 0}, bgr.size());
    cv::Mat out = bgr.clone();
    // Only the crop changes; every pixel outside it is copied from the input.
    bench::cimgInpaintPatch(bgr(crop), mask(crop), kCimgPatchSize).copyTo(out(crop));
    return out;
}

bool runQuietly(const std::vector<std::string>& args, struct rusage* usage) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null-terminated array; its pointers stay valid because `args` outlives the
    // call.
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, STDOUT_FILENO);
        ::dup2(devnull, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return false;
    int status = 0;
    struct rusage ignored {};
    // wait4 blocks until this child ends and fills in its resource use; a local struct takes it
    // when the caller asked for none.
    if (::wait4(pid, &status, 0, usage ? usage : &ignored) != pid) return false;
    // A signal, a non-zero code or a failed exec (127) all count as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

cv::Mat workingImageOf(const cv::Mat& bgra, int resolution) {
    cv::Mat rgba;
    // The raster is handed to pm::Picture::fromRaster in R, G, B, A order.
    cv::cvtColor(bgra, rgba, cv::COLOR_BGRA2RGBA);
    const pm::Picture photo = pm::Picture::fromRaster(rgba);
    const cv::Size2d size = pm::workingSizeFor(photo, resolution);
    return pm::imageMatFromPicture(pm::imageWithImage(photo, size.width, size.height));
}

double psnrOver(const cv::Mat& a, const cv::Mat& b, const cv::Mat& region) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_64F);
    diff = diff.mul(diff);
    const cv::Scalar perChannel = cv::mean(diff, region);
    const double mse = (perChannel[0] + perChannel[1] + perChannel[2]) / 3.0;
    // Mean squared error over the region, averaged over three channels: an MSE of 65.025 gives 10
    // log10(65025 / 65.025) = 30 dB; zero error is capped at 99 rather than infinity.
    return mse <= 1e-12 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace bench
