// Quality of the processing server's photo restoration, with its cost against a peer timed in the
// same run:
//  - damage: real photos with seeded scratches and dust; the damage mask's recall and precision
//    against the seeded damage, next to the editor's edge mask (Canny 140/420, contours 6 px);
//  - colourisation: grey copies of colour photos coloured from the gallery; mean CIELAB chroma
//    error against the original, next to leaving them grey and to one global average chroma;
//  - faces: photos with faces degraded (downscaled, JPEG quality 30, noise); PSNR of the face
//    region before and after the restoration;
//  - the learned damage detector's cost at 1024 and 2048 pixels: its time as a multiple of the
//    classical detector's and of one Telea fill of the same photo, and its peak memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/core/log.h"
#include "engine/restore/colorize.h"
#include "engine/restore/damage_detect.h"
#include "engine/restore/damage_model.h"
#include "engine/restore/face_finder.h"
#include "engine/restore/face_restore.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Photos under this folder and PHOTOMEND_TEST_DATA_DIR are optional: loadPhotos prints a skip line
// for any file it cannot read, and the section runs on the rest.
const std::string kSamples = "/usr/share/doc/opencv-doc/examples/data/";
const std::string kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";
// An upper bound only: loadPhoto shrinks larger photos to it and never enlarges smaller ones.
constexpr int kLongSide = 768;

// When PHOTOMEND_BENCH_OUT names a folder, the pictures behind the figures are written there.
void dump(const std::string& name, const cv::Mat& image) {
    // Nothing is written when the variable is unset; the folder is not created here, and a failed
    // write is ignored.
    if (const char* dir = std::getenv("PHOTOMEND_BENCH_OUT"))
        cv::imwrite(std::string(dir) + "/" + name + ".png", image);
}

// One wall-clock run, not a median, so each ratio in the tables rests on a single timing,
// including any first-call setup inside `work`.
double secondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Inclusive range by modulo; needs hi >= lo. For uniform(g, 1, 3), g() % 3 gives 0..2, and adding
// lo gives 1..3.
int uniform(std::mt19937& g, int lo, int hi) { return lo + static_cast<int>(g() % static_cast<unsigned>(hi - lo + 1)); }
// A value in [0, 1] in steps of one millionth: g() % 1000001 gives 0..1000000, which is then
// divided by 1000000.
double unit(std::mt19937& g) { return double(g() % 1000001u) / 1000000.0; }

// Returns an empty Mat for an unreadable file. A 1600x1200 photo at 768 gets scale 0.48 and
// becomes 768x576; a 640x480 one keeps its size.
cv::Mat loadPhoto(const std::string& path, int longSide) {
    cv::Mat photo = cv::imread(path, cv::IMREAD_COLOR);
    if (photo.empty())
        return photo;
    const double scale = double(longSide) / std::max(photo.cols, photo.rows);
    if (scale < 1.0)
        cv::resize(photo, photo, cv::Size(), scale, scale, cv::INTER_AREA);
    return photo;
}

// Photos keep the order of `paths` and are named by file name only, so two folders holding the
// same file name would share a table name and overwrite each other's dump files.
std::vector<std::pair<std::string, cv::Mat>> loadPhotos(const std::vector<std::string>& paths, int longSide) {
    std::vector<std::pair<std::string, cv::Mat>> photos;
    for (const std::string& path : paths) {
        cv::Mat photo = loadPhoto(path, longSide);
        if (photo.empty())
            std::printf("  (skipped %s: not readable)\n", path.c_str());
        else
            photos.emplace_back(fs::path(path).filename().string(), photo);
    }
    return photos;
}

// ---- damage ----

// Scratches are thin gently curved strokes across the print (1-3 units wide), dust is specks of
// radius 1-2 units, where a unit is unitPx pixels; both are bright or dark and only partly cover
// what is underneath, as on a scanned old print.
struct Seeded {
    // Binary masks (0 or 255) of seeded damage that visibly changed the photo; a pixel hit by both
    // a scratch and a speck is counted only in `scratches`.
    cv::Mat scratches, dust;
};

// Changes `photo` in place and draws from `g`, so the damage depends on how many draws earlier
// calls on the same generator used. Six scratches are drawn first, then forty specks.
Seeded seedDamage(cv::Mat& photo, std::mt19937& g, double unitPx) {
    cv::Mat truth(photo.size(), CV_8UC1, cv::Scalar(0));
    const int side = std::min(photo.cols, photo.rows);
    // Each shape is drawn into a fresh mask, then its pixels are blended toward the tone. With a
    // dark tone, p = 100 and strength 0.75, the result is 100 + 0.75 * (20 - 100) = 40. Later
    // stamps blend over earlier ones.
    auto stamp = [&](const std::function<void(cv::Mat&)>& draw) {
        cv::Mat one(photo.size(), CV_8UC1, cv::Scalar(0));
        draw(one);
        const bool bright = g() % 2 == 0;
        const double strength = 0.55 + 0.4 * unit(g);
        const cv::Vec3b tone = bright ? cv::Vec3b(235, 240, 240) : cv::Vec3b(20, 18, 15);
        for (int y = 0; y < photo.rows; ++y)
            for (int x = 0; x < photo.cols; ++x)
                if (one.at<uchar>(y, x)) {
                    cv::Vec3b& p = photo.at<cv::Vec3b>(y, x);
                    for (int k = 0; k < 3; ++k)
                        p[k] = cv::saturate_cast<uchar>(p[k] + strength * (tone[k] - p[k]));
                }
        // `truth` gathers every stamped pixel; visibility is only applied at the end.
        truth |= one;
    };
    const cv::Mat before = photo.clone();
    // A scratch starts anywhere and has a direction in [0, pi] and a length of 30-80% of the
    // shorter side, so it may run past the border, where drawing clips it.
    for (int i = 0; i < 6; ++i) {
        const cv::Point2d a(uniform(g, 0, photo.cols - 1), uniform(g, 0, photo.rows - 1));
        const double angle = unit(g) * CV_PI;
        const double length = side * (0.3 + 0.5 * unit(g));
        const cv::Point2d dir(std::cos(angle), std::sin(angle));
        const cv::Point2d normal(-dir.y, dir.x);
        // The offset along the normal is scaled by 4t(1-t), which is 0 at both ends and 1 at t =
        // 0.5. So `bend` is the midpoint's offset: with length 400 and unit 0.9, it is 0.4 * 0.2 *
        // 400 = 32 px.
        const double bend = (unit(g) - 0.5) * 0.2 * length;
        std::vector<cv::Point> curve;
        for (int s = 0; s <= 40; ++s) {
            const double t = s / 40.0;
            const cv::Point2d p = a + dir * (t * length) + normal * (4 * t * (1 - t) * bend);
            curve.emplace_back(cvRound(p.x), cvRound(p.y));
        }
        // One to three units: at unitPx 2 the widths are 2, 4 or 6 px, and never less than 1 px.
        const int width = std::max(1, int(std::lround(uniform(g, 1, 3) * unitPx)));
        stamp([&](cv::Mat& m) { cv::polylines(m, curve, false, cv::Scalar(255), width, cv::LINE_8); });
    }
    // Taken before any speck is drawn, so `truth` minus this snapshot is the dust.
    const cv::Mat scratches = truth.clone();
    for (int i = 0; i < 40; ++i) {
        const cv::Point c(uniform(g, 0, photo.cols - 1), uniform(g, 0, photo.rows - 1));
        // At unitPx 2 the radius is 2 or 4 px.
        const int radius = std::max(1, int(std::lround(uniform(g, 1, 2) * unitPx)));
        stamp([&](cv::Mat& m) { cv::circle(m, c, radius, cv::Scalar(255), cv::FILLED, cv::LINE_8); });
    }
    // Damage that left a pixel as it was (a white speck on a white shirt) is no damage to find.
    cv::Mat diff, grayDiff;
    cv::absdiff(photo, before, diff);
    cv::cvtColor(diff, grayDiff, cv::COLOR_BGR2GRAY);
    // The final photo is compared with the undamaged copy, so a pixel whose stamps cancel out, or
    // that changed by less than 12 grey levels, drops out of both masks.
    const cv::Mat visible = grayDiff >= 12;
    return {scratches & visible, truth & ~scratches & visible};
}

// The mask panel's edge drawing with its defaults (Canny 140/420 without blur, contours 6 px).
cv::Mat editorEdgeMask(const cv::Mat& bgr) {
    // Any non-zero pixel of the colour drawing counts as marked (255).
    cv::Mat drawing = pm::edgeMask(bgr, pm::EdgeMaskSettings{});
    cv::cvtColor(drawing, drawing, cv::COLOR_BGR2GRAY);
    return drawing > 0;
}

// Counts add up over calls, so a Score fed several photos pools their pixels (larger damage weighs
// more) instead of averaging per-photo ratios.
struct Score {
    double hit = 0, truth = 0, marked = 0, markedNearTruth = 0;
    void add(const cv::Mat& mask, const cv::Mat& truthMask) {
        cv::Mat near;
        // A marked pixel counts as right within 2 px of seeded damage: the fill needs the rim.
        cv::dilate(truthMask, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
        const cv::Mat m = mask > 0;
        // Recall uses the exact seeded pixels; only precision gets the 2 px allowance.
        hit += cv::countNonZero(m & truthMask);
        truth += cv::countNonZero(truthMask);
        marked += cv::countNonZero(m);
        markedNearTruth += cv::countNonZero(m & near);
    }
    // Returns 0, not a division by zero, when nothing was seeded or nothing was marked.
    double recall() const { return truth > 0 ? hit / truth : 0; }
    double precision() const { return marked > 0 ? markedNearTruth / marked : 0; }
};

void benchDamage(const std::vector<std::pair<std::string, cv::Mat>>& photos, double unitPx) {
    std::printf("\nDamage mask on seeded scratches and dust, %gx size (recall / precision; time vs Telea fill)\n",
                unitPx);
    std::printf("  %-16s %22s %22s %16s %10s\n", "photo", "damage mask", "edge mask", "recall scr/dust",
                "time ratio");
    // A fixed seed gives the same damage on every run for the same photos in the same order; each
    // call starts a new generator, so the large pass replays the same draws.
    std::mt19937 g(20240611);
    Score oursTotal, edgesTotal, scratchTotal, dustTotal;
    double oursTime = 0, peerTime = 0;
    for (const auto& [name, original] : photos) {
        cv::Mat damaged = original.clone();
        const Seeded seeded = seedDamage(damaged, g, unitPx);
        const cv::Mat truth = seeded.scratches | seeded.dust;
        cv::Mat mask, edges, filled;
        const double t = secondsOf([&] { mask = pm::detectPhotoDamage(damaged, kCascade); });
        // Fills the seeded truth, not the detected mask, so the yardstick's cost does not depend
        // on the detector.
        const double peer = secondsOf([&] { cv::inpaint(damaged, truth, filled, 5.0, cv::INPAINT_TELEA); });
        edges = editorEdgeMask(damaged);
        dump("damage-" + name + "-input", damaged);
        dump("damage-" + name + "-truth", truth);
        dump("damage-" + name + "-mask", mask);
        Score ours, edge, scratch, dust;
        ours.add(mask, truth);
        scratch.add(mask, seeded.scratches);
        dust.add(mask, seeded.dust);
        scratchTotal.add(mask, seeded.scratches);
        dustTotal.add(mask, seeded.dust);
        edge.add(edges, truth);
        oursTotal.add(mask, truth);
        edgesTotal.add(edges, truth);
        oursTime += t;
        peerTime += peer;
        // The per-photo ratio is t / peer; the "all" row below divides summed times, not the mean
        // of these ratios.
        std::printf("  %-16s %10.3f / %-9.3f %10.3f / %-9.3f %7.3f / %-6.3f %9.2fx\n", name.c_str(), ours.recall(),
                    ours.precision(), edge.recall(), edge.precision(), scratch.recall(), dust.recall(), t / peer);
    }
    std::printf("  %-16s %10.3f / %-9.3f %10.3f / %-9.3f %7.3f / %-6.3f %9.2fx\n", "all", oursTotal.recall(),
                oursTotal.precision(), edgesTotal.recall(), edgesTotal.precision(), scratchTotal.recall(),
                dustTotal.recall(), oursTime / peerTime);
}

// ---- the learned detector's cost ----

long statusKiB(const std::string& key) {
    // Lines look like "VmRSS:   123456 kB"; std::stol skips the spaces and stops at " kB". Returns
    // -1 when the key is missing.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// The most memory (MiB) the work held above what the process held before it. Memory freed by
// earlier work goes back to the system first, or the work would reuse it unseen, and the
// kernel's high-water mark is reset ("5" to clear_refs), so earlier peaks do not count.
double peakMiBOf(const std::function<void()>& work) {
    // glibc hands freed heap pages back to the system, so the peak below is not hidden by reused
    // memory.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS");
    work();
    // Both figures are in KiB; dividing by 1024 gives MiB.
    return double(statusKiB("VmHWM") - before) / 1024.0;
}

// Unlike loadPhoto, this also enlarges (cubic). A 2048 photo taken to 1024 gets scale 0.5.
cv::Mat atLongSide(const cv::Mat& photo, int longSide) {
    const double scale = double(longSide) / std::max(photo.cols, photo.rows);
    cv::Mat resized;
    cv::resize(photo, resized, cv::Size(), scale, scale, scale < 1 ? cv::INTER_AREA : cv::INTER_CUBIC);
    return resized;
}

void benchLearnedCost(const std::vector<std::pair<std::string, cv::Mat>>& photos) {
    // One model for every photo and both sizes; its tile settings go into the heading.
    const pm::DamageModel model(PHOTOMEND_DAMAGE_MODEL);
    std::printf("\nLearned damage detector (%d-px tiles, overlap %d) on seeded photos: its time as a multiple of the\n"
                "classical detector's and of one Telea fill (radius 5) of its mask; its peak memory, also as a multiple of the\n"
                "photo's own bytes and of the classical detector's peak\n",
                model.settings().tile, model.settings().overlap);
    std::printf("  %-16s %11s %12s %10s %9s %12s %12s\n", "photo", "size", "vs classical", "vs Telea", "peak MiB",
                "vs photo", "vs classical");
    std::mt19937 g(11);
    // Needs at least one photo, since front() is taken. This untimed run keeps setup cost out of
    // the first row.
    model.detect(photos.front().second, "");  // the first run sets the network up
    // Photos come in at a long side of at most 2048, so the 1024 pass shrinks them and the 2048
    // pass keeps them, or enlarges smaller ones.
    for (const int longSide : {1024, 2048}) {
        for (const auto& [name, original] : photos) {
            cv::Mat damaged = atLongSide(original, longSide);
            // Damage width scales with size (unit 1 px at 1024, 2 px at 2048); the returned truth
            // masks are not needed here.
            seedDamage(damaged, g, longSide / 1024.0);
            cv::Mat mask, classical, filled;
            const double learned = secondsOf([&] { mask = model.detect(damaged, ""); });
            const double peer = secondsOf([&] { classical = pm::detectPhotoDamage(damaged, ""); });
            // Fills the learned mask, so this yardstick grows with how much the detector marked.
            const double telea = secondsOf([&] { cv::inpaint(damaged, mask, filled, 5.0, cv::INPAINT_TELEA); });
            // Memory is measured on separate runs after the timings, so peakMiBOf's trimming and
            // reset do not affect the times.
            const double peak = peakMiBOf([&] { model.detect(damaged, ""); });
            const double peerPeak = peakMiBOf([&] { pm::detectPhotoDamage(damaged, ""); });
            // For example, a 2048x1536 8-bit BGR photo holds 9,437,184 bytes, which is 9 MiB.
            const double photoMiB = double(damaged.total() * damaged.elemSize()) / (1 << 20);
            std::printf("  %-16s %5dx%-5d %11.2fx %9.2fx %9.1f %11.2fx %11.2fx\n", name.c_str(), damaged.cols,
                        damaged.rows, learned / peer, learned / telea, peak, peak / photoMiB, peak / peerPeak);
        }
    }
}

// ---- colourisation ----

cv::Mat labOf(const cv::Mat& bgr) {
    // Float input in 0..1 makes cvtColor return L in 0..100 and a, b in CIELAB units.
    cv::Mat f, lab;
    bgr.convertTo(f, CV_32F, 1.0 / 255.0);
    cv::cvtColor(f, lab, cv::COLOR_BGR2Lab);
    return lab;
}

// Per pixel, only the a-b distance counts; lightness is ignored. A grey pixel against one with a =
// 3, b = 4 adds 5. Both images must be the same size.
double meanChromaError(const cv::Mat& a, const cv::Mat& b) {
    const cv::Mat la = labOf(a), lb = labOf(b);
    double sum = 0;
    for (int y = 0; y < la.rows; ++y)
        for (int x = 0; x < la.cols; ++x) {
            const cv::Vec3f p = la.at<cv::Vec3f>(y, x), q = lb.at<cv::Vec3f>(y, x);
            sum += std::hypot(p[1] - q[1], p[2] - q[2]);
        }
    return sum / double(la.total());
}

// The grey photo given one chroma everywhere, with its grey values kept.
cv::Mat withGlobalChroma(const cv::Mat& gray, cv::Vec2f ab) {
    // The grey values go through Lab so that only a and b are replaced before the conversion back.
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    cv::Mat lab = labOf(bgr);
    for (auto it = lab.begin<cv::Vec3f>(); it != lab.end<cv::Vec3f>(); ++it) {
        (*it)[1] = ab[0];
        (*it)[2] = ab[1];
    }
    cv::Mat f, colour;
    cv::cvtColor(lab, f, cv::COLOR_Lab2BGR);
    f.convertTo(colour, CV_8U, 255.0);
    return pm::combineLuminanceWithChroma(gray, colour);
}

void benchColorize(const std::vector<std::pair<std::string, cv::Mat>>& photos) {
    std::printf("\nColourisation of grey copies (mean CIELAB chroma error, lower is better; time vs 15x15 blur)\n");
    const pm::ColorizeGallery gallery = pm::ColorizeGallery::load(PHOTOMEND_GALLERY_DIR);
    if (gallery.empty()) {
        std::printf("  gallery %s is empty: skipped\n", PHOTOMEND_GALLERY_DIR);
        return;
    }
    // Each reference's mean a, b counts equally, whatever its size.
    cv::Vec2d average(0, 0);
    for (const auto& ref : gallery.references()) {
        const cv::Scalar m = cv::mean(ref.lab);
        average += cv::Vec2d(m[1], m[2]) / double(gallery.size());
    }
    std::printf("  %-16s %-18s %8s %10s %8s %10s\n", "photo", "reference", "grey", "avg chroma", "ours", "time ratio");
    // `sums` holds means: each error is divided by the photo count as it is added.
    double sums[3] = {0, 0, 0}, oursTime = 0, peerTime = 0;
    for (const auto& [name, original] : photos) {
        cv::Mat gray, greyBgr, coloured, blurred;
        cv::cvtColor(original, gray, cv::COLOR_BGR2GRAY);
        // Three equal channels carry no chroma, so the "grey" column is about the original's own
        // mean chroma.
        cv::cvtColor(gray, greyBgr, cv::COLOR_GRAY2BGR);
        const double t = secondsOf([&] { coloured = pm::colorizePhoto(greyBgr, gallery); });
        const double peer = secondsOf([&] { cv::GaussianBlur(greyBgr, blurred, cv::Size(15, 15), 0); });
        // Order: leaving the photo grey, one global chroma, the colorizer, which matches the
        // columns.
        const double e[3] = {meanChromaError(greyBgr, original),
                             meanChromaError(withGlobalChroma(gray, cv::Vec2f(float(average[0]), float(average[1]))), original),
                             meanChromaError(coloured, original)};
        dump("colour-" + name, coloured);
        for (int k = 0; k < 3; ++k)
            sums[k] += e[k] / double(photos.size());
        oursTime += t;
        peerTime += peer;
        // Only the reference's name is shown; colorizePhoto chooses its own.
        const std::string& ref = gallery.references()[pm::nearestColorizeReference(gray, gallery)].name;
        std::printf("  %-16s %-18s %8.2f %10.2f %8.2f %9.1fx\n", name.c_str(), ref.c_str(), e[0], e[1], e[2], t / peer);
    }
    std::printf("  %-16s %-18s %8.2f %10.2f %8.2f %9.1fx\n", "mean", "", sums[0], sums[1], sums[2], oursTime / peerTime);
}

// ---- faces ----

cv::Mat degradeFace(const cv::Mat& photo, std::mt19937& g) {
    // Degrades the whole photo, not only the faces: halved and re-enlarged, JPEG quality 30, then
    // Gaussian noise with sigma 6 grey levels, clipped to 0..255 by convertTo.
    cv::Mat small, blurry;
    cv::resize(photo, small, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
    cv::resize(small, blurry, photo.size(), 0, 0, cv::INTER_CUBIC);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", blurry, jpeg, {cv::IMWRITE_JPEG_QUALITY, 30});
    cv::Mat degraded = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    cv::Mat noise(degraded.size(), CV_32FC3);
    // Seeded from `g`, so the noise repeats from run to run.
    cv::RNG rng(g());
    rng.fill(noise, cv::RNG::NORMAL, 0.0, 6.0);
    cv::Mat f;
    degraded.convertTo(f, CV_32F);
    f += noise;
    f.convertTo(degraded, CV_8U);
    return degraded;
}

// Squared errors are averaged over `region` in each channel, then across the three channels. With
// an mse of 25 this gives 10 log10(65025 / 25), about 34.15 dB; identical pixels give 99.
double regionPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& region) {
    cv::Mat fa, fb, d;
    a.convertTo(fa, CV_32F);
    b.convertTo(fb, CV_32F);
    cv::subtract(fa, fb, d);
    d = d.mul(d);
    const double mse = cv::mean(d, region)[0] / 3 + cv::mean(d, region)[1] / 3 + cv::mean(d, region)[2] / 3;
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

void benchFaces(const std::vector<std::pair<std::string, cv::Mat>>& photos) {
    std::printf("\nFace restoration of degraded faces (PSNR of the face region in dB; time vs 15x15 blur)\n");
    std::printf("  %-16s %6s %10s %10s %10s %10s\n", "photo", "faces", "degraded", "restored", "unchanged", "time ratio");
    std::mt19937 g(7);
    for (const auto& [name, original] : photos) {
        // Faces are found on the sharp original, so the scored region does not depend on what the
        // restorer finds in the degraded copy.
        const std::vector<cv::Rect> faces = pm::findFrontalFaces(original, kCascade);
        if (faces.empty()) {
            std::printf("  %-16s no face found in the original: skipped\n", name.c_str());
            continue;
        }
        // The core of each face (weight above 0.5) is scored.
        const cv::Mat region = pm::faceRestoreWeights(original.size(), faces) > 0.5f;
        const cv::Mat degraded = degradeFace(original, g);
        cv::Mat restored, blurred;
        const double t = secondsOf([&] { restored = pm::restorePhotoFaces(degraded, kCascade); });
        const double peer = secondsOf([&] { cv::GaussianBlur(degraded, blurred, cv::Size(15, 15), 0); });
        dump("face-" + name + "-degraded", degraded);
        dump("face-" + name + "-restored", restored);
        cv::Mat away;
        // Any non-zero weight, grown by 20 px on each side (41x41). "unchanged" means no pixel
        // outside this zone differs from the degraded input.
        cv::dilate(pm::faceRestoreWeights(original.size(), faces) > 0.0f, away,
                   cv::getStructuringElement(cv::MORPH_RECT, cv::Size(41, 41)));
        cv::Mat diff;
        cv::absdiff(restored, degraded, diff);
        cv::cvtColor(diff, diff, cv::COLOR_BGR2GRAY);
        const bool unchanged = cv::countNonZero((diff > 0) & ~away) == 0;
        std::printf("  %-16s %6zu %10.2f %10.2f %10s %9.1fx\n", name.c_str(), faces.size(),
                    regionPsnr(original, degraded, region), regionPsnr(original, restored, region),
                    unchanged ? "yes" : "NO", t / peer);
    }
}

}  // namespace

// Without arguments every section runs; naming sections (damage, colour, faces, learned) runs
// only those.
int main(int argc, char** argv) {
    // Unknown section names select nothing, so such a call runs no section.
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    const auto runs = [&](const char* section) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), section) != chosen.end();
    };
    // The detectors' diagnostic lines would bury the tables.
    pm::setLogSink([](const std::string&) {});
    const std::string data = PHOTOMEND_TEST_DATA_DIR "/";
    std::printf("photomend-bench-restore: photos at a long side of %d px\n", kLongSide);
    const std::vector<std::string> damagePhotos = {data + "fruits.jpg", data + "building.jpg", data + "baboon.jpg",
                                                   kSamples + "messi5.jpg", kSamples + "stuff.jpg"};
    if (runs("damage")) {
        // At unitPx 1, damage widths are 1-3 px on photos of at most 768 px.
        benchDamage(loadPhotos(damagePhotos, kLongSide), 1.0);
        // Above its working size the detector looks at a reduced copy; seeded at twice the size,
        // the damage is twice as wide.
        std::vector<std::pair<std::string, cv::Mat>> large = loadPhotos(damagePhotos, kLongSide);
        for (auto& [name, photo] : large)
            cv::resize(photo, photo, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
        benchDamage(large, 2.0);
    }
    if (runs("colour"))
        benchColorize(loadPhotos({data + "fruits.jpg", data + "building.jpg", data + "baboon.jpg",
                                  kSamples + "messi5.jpg", kSamples + "stuff.jpg", kSamples + "rubberwhale1.png"},
                                 kLongSide));
    // One photo with faces, at a long side of up to 1024.
    if (runs("faces")) benchFaces(loadPhotos({kSamples + "messi5.jpg"}, 1024));
    if (runs("learned"))
        benchLearnedCost(loadPhotos({data + "fruits.jpg", data + "building.jpg", data + "baboon.jpg"}, 2048));
    return 0;
}
