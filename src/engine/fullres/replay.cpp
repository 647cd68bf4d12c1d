#include "engine/fullres/replay.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/automask/mask_fill.h"
#include "engine/brushes/smoothing.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"
#include "engine/fullres/fill_replay.h"
#include "engine/fullres/replay_geometry.h"
#include "engine/restore/colorize.h"

namespace pm {
namespace {

using namespace replay;

// One patch blend on `canvas` (CV_32FC3 holding the photo pixels from `canvasOrigin` on). The
// source is sampled from `source` (the canvas itself, or the 8-bit photo) at the blend's
// source positions scaled to the photo, before anything is written.
void applyBlend(cv::Mat& canvas, cv::Point canvasOrigin, const cv::Mat& source, cv::Point sourceOrigin,
                const PatchBlend& b, Ratio k) {
    const cv::Rect fp = footprintOf(b.target, k, cv::Rect(canvasOrigin, canvas.size()));
    if (fp.empty() || b.weight.empty() || b.target.width <= 0 || b.target.height <= 0) return;
    cv::Mat mx, my, w;
    gridMaps(b.target, b.weight.size(), fp, k, mx, my);
    cv::remap(b.weight, w, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);

    cv::Mat sx(fp.size(), CV_32F), sy(fp.size(), CV_32F);
    if (b.sourceXY.empty()) {
        const double dx = b.shift.x * k.x - sourceOrigin.x;
        const double dy = b.shift.y * k.y - sourceOrigin.y;
        for (int r = 0; r < fp.height; ++r) {
            float* px = sx.ptr<float>(r);
            float* py = sy.ptr<float>(r);
            for (int c = 0; c < fp.width; ++c) {
                px[c] = static_cast<float>(fp.x + c + dx);
                py[c] = static_cast<float>(fp.y + r + dy);
            }
        }
    } else {
        cv::Mat gx, gy, xy;
        gridMaps(b.target, b.sourceXY.size(), fp, k, gx, gy);
        cv::remap(b.sourceXY, xy, gx, gy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        for (int r = 0; r < fp.height; ++r) {
            const cv::Vec2f* q = xy.ptr<cv::Vec2f>(r);
            float* px = sx.ptr<float>(r);
            float* py = sy.ptr<float>(r);
            for (int c = 0; c < fp.width; ++c) {
                px[c] = static_cast<float>((q[c][0] + 0.5) * k.x - 0.5 - sourceOrigin.x);
                py[c] = static_cast<float>((q[c][1] + 0.5) * k.y - 0.5 - sourceOrigin.y);
            }
        }
    }
    cv::Mat sampled;
    cv::remap(source, sampled, sx, sy, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (sampled.channels() == 4) cv::cvtColor(sampled, sampled, cv::COLOR_BGRA2BGR);
    if (sampled.depth() != CV_32F) sampled.convertTo(sampled, CV_32F);

    cv::Mat dst = canvas(fp - canvasOrigin);
    for (int r = 0; r < fp.height; ++r) {
        const float* wr = w.ptr<float>(r);
        const cv::Vec3f* s = sampled.ptr<cv::Vec3f>(r);
        cv::Vec3f* d = dst.ptr<cv::Vec3f>(r);
        for (int c = 0; c < fp.width; ++c) {
            const float a = std::clamp(wr[c], 0.0f, 1.0f);
            if (a <= 0.0f) continue;
            d[c] = s[c] * a + d[c] * (1.0f - a);
        }
    }
}

// The photo pixels a blend's source is taken from (with a pixel to spare for the bilinear taps).
cv::Rect sourceFootprint(const PatchBlend& b, const cv::Rect& target, Ratio k, const cv::Rect& bounds) {
    if (b.sourceXY.empty()) {
        const cv::Point shift(static_cast<int>(std::floor(b.shift.x * k.x)), static_cast<int>(std::floor(b.shift.y * k.y)));
        return grow(target + shift, 2, bounds);
    }
    std::vector<cv::Mat> xy;
    cv::split(b.sourceXY, xy);
    double x0, x1, y0, y1;
    cv::minMaxLoc(xy[0], &x0, &x1);
    cv::minMaxLoc(xy[1], &y0, &y1);
    return footprintOf(cv::Rect2d(x0 - 1, y0 - 1, x1 - x0 + 3, y1 - y0 + 3), k, bounds);
}

// The fill's blends in the order they were made, in single precision over the area they
// reach, so later blends take their source from what earlier ones wrote, as the fill did.
bool replayFill(cv::Mat& full, const ExemplarFillEdit& e, Ratio k, const StepControl& control) {
    const cv::Rect bounds = boundsOf(full);
    cv::Rect area;
    for (const PatchBlend& b : e.blends) {
        const cv::Rect fp = footprintOf(b.target, k, bounds);
        if (fp.empty()) continue;
        area = unite(area, unite(fp, sourceFootprint(b, fp, k, bounds)));
    }
    if (area.empty()) return true;
    cv::Mat canvas;
    cv::cvtColor(full(area), canvas, cv::COLOR_BGRA2BGR);
    canvas.convertTo(canvas, CV_32F);
    for (size_t i = 0; i < e.blends.size(); ++i) {
        if (control.stop()) return false;
        applyBlend(canvas, area.tl(), canvas, area.tl(), e.blends[i], k);
        control.report(double(i + 1) / double(e.blends.size()));
    }
    // Pixels no blend reached go back as the integers they came in as.
    cv::Mat out;
    canvas.convertTo(out, CV_8U);
    writeColour(full, area, out, {});
    return true;
}

void replayClone(cv::Mat& full, const ClonePatchEdit& e, Ratio k) {
    const cv::Rect fp = footprintOf(e.blend.target, k, boundsOf(full));
    if (fp.empty()) return;
    cv::Mat canvas;
    cv::cvtColor(full(fp), canvas, cv::COLOR_BGRA2BGR);
    canvas.convertTo(canvas, CV_32F);
    applyBlend(canvas, fp.tl(), full, cv::Point(0, 0), e.blend, k);
    cv::Mat out;
    canvas.convertTo(out, CV_8U);
    writeColour(full, fp, out, {});
}

void replaySmooth(cv::Mat& full, const SmoothEdit& e, Ratio k) {
    const cv::Rect reach = maskFootprint(e.mask, k, boundsOf(full));
    if (reach.empty()) return;
    const int feather = oddSide(e.featherKernel * k.mean());
    const int blur = oddSide(e.blurKernel * k.mean());
    // The mask is feathered four times and then reflected at the area's edge; with this margin
    // both stay inside pixels where the feathered mask is still 0, so the area's border
    // changes nothing the whole photo would not.
    const cv::Rect roi = grow(reach, 5 * (feather / 2) + blur / 2 + 2, boundsOf(full));
    cv::Mat mask = sampleOver(e.mask, roi, k);
    const cv::Mat out = applyGaussianBlur(mask, full(roi), feather, blur);
    writeColour(full, roi, out, {});
}

void replayColorize(cv::Mat& full, const ColorizeEdit& e) {
    if (e.result.empty()) return;
    cv::Mat colour;
    cv::resize(e.result, colour, full.size(), 0, 0, cv::INTER_LINEAR);
    if (colour.channels() == 4) cv::cvtColor(colour, colour, cv::COLOR_BGRA2BGR);
    cv::Mat gray;
    cv::cvtColor(full, gray, cv::COLOR_BGRA2GRAY);
    writeColour(full, boundsOf(full), combineLuminanceWithChroma(gray, colour), {});
}

void replayDelta(cv::Mat& full, const DeltaEdit& e, Ratio k) {
    CV_Assert(e.before.size() == e.after.size() && e.before.type() == e.after.type());
    cv::Mat weight = e.weight;
    if (weight.empty()) {
        cv::Mat diff, channels[4];
        cv::absdiff(e.before, e.after, diff);
        cv::split(diff, channels);
        cv::Mat any = channels[0] | channels[1] | channels[2];
        any.convertTo(weight, CV_32F);
        cv::threshold(weight, weight, 0, 1.0, cv::THRESH_BINARY);
    }
    const cv::Rect roi = maskFootprint(weight > 0, k, boundsOf(full));
    if (roi.empty()) return;
    cv::Mat change;
    cv::subtract(e.after, e.before, change, cv::noArray(), CV_32F);
    const cv::Mat w = sampleOver(weight, roi, k);
    const cv::Mat d = sampleOver(change, roi, k);
    cv::Mat part = full(roi);
    for (int r = 0; r < roi.height; ++r) {
        const float* wr = w.ptr<float>(r);
        const float* dr = d.ptr<float>(r);
        uchar* p = part.ptr<uchar>(r);
        const int dc = d.channels();
        for (int c = 0; c < roi.width; ++c) {
            const float a = std::clamp(wr[c], 0.0f, 1.0f);
            if (a <= 0.0f) continue;
            for (int ch = 0; ch < 3; ++ch) {
                uchar& v = p[c * 4 + ch];
                v = cv::saturate_cast<uchar>(v + a * dr[c * dc + ch]);
            }
        }
    }
}

// Non-local means costs minutes on a large photo, so it runs in bands of rows, each with
// enough rows around it for every window its pixels use (the result is the same as one run
// over the whole photo), and the replay can stop between bands.
bool replayDenoise(cv::Mat& full, const DenoiseEdit& e, Ratio k, const StepControl& control) {
    const double scale = k.mean();
    const DenoiseWindows win = scale == 1.0 ? denoiseWindows(e.n) : denoiseWindowsAtScale(e.n, scale);
    const int margin = win.searchWindowSize / 2 + win.templateWindowSize / 2 + 1;
    // A band of a 3000-pixel-wide photo takes a few seconds, which is how late a stop can come;
    // the rows read around each band make smaller bands dearer (96 rows cost a tenth more
    // than 256 on such a photo).
    constexpr int kBandRows = 96;
    cv::Mat out(full.size(), full.type());
    for (int y0 = 0; y0 < full.rows; y0 += kBandRows) {
        if (control.stop()) return false;
        control.report(double(y0) / double(full.rows));
        const int y1 = std::min(full.rows, y0 + kBandRows);
        const int a = std::max(0, y0 - margin);
        const int b = std::min(full.rows, y1 + margin);
        cv::Mat part;
        cv::fastNlMeansDenoisingColored(full.rowRange(a, b).clone(), part, static_cast<float>(win.h),
                                        static_cast<float>(win.h), win.templateWindowSize, win.searchWindowSize);
        part.rowRange(y0 - a, y1 - a).copyTo(out.rowRange(y0, y1));
    }
    writeColour(full, boundsOf(full), out, {});
    return true;
}

// The transmission is a property of the scene, but its estimate is not: the dark channel of
// the photo's own pixels is darker than that of their averages, so estimated again at the
// photo's size it lets more light through and the export comes out brighter, its halos weaker.
// It is estimated where the user saw it, on the photo brought down to the working size, and
// enlarged; only the restoring step, which works pixel by pixel, runs on the photo's pixels.
void replayDehaze(cv::Mat& full, const DehazeEdit& e, cv::Size working) {
    cv::Mat down;
    cv::cvtColor(workingColourOf(full, working), down, cv::COLOR_BGR2BGRA);
    const DehazeOutput output = e.colour ? DehazeOutput::Colour : DehazeOutput::Grey;
    const DehazeResult atWorkingSize = hazeRemovalFilter(down, e.boxSize, e.patchSize, e.w, output);
    cv::Mat transmission;
    cv::resize(atWorkingSize.hazeMats[0], transmission, full.size(), 0, 0, cv::INTER_LINEAR);
    // The filter's own channel order and endings (see hazeRemovalFilter).
    cv::Mat restored;
    cv::cvtColor(full, restored, cv::COLOR_RGBA2BGR);
    concurrentDehaze(restored, transmission, atWorkingSize.atmosphericLight, output);
    cv::Mat out;
    if (output == DehazeOutput::Colour) {
        cv::cvtColor(restored, out, cv::COLOR_RGB2BGR);
    } else {
        cv::Mat grey;
        cv::cvtColor(restored, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, out, cv::COLOR_GRAY2BGR);
    }
    writeColour(full, boundsOf(full), out, {});
}

// One step; false when it was cancelled half-way (the picture is then of no use).
bool applyStep(cv::Mat& full, const cv::Mat& original, const EditStep& step, const StepControl& control) {
    CV_Assert(full.type() == CV_8UC4);
    return std::visit(
        [&](const auto& a) -> bool {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, RestartEdit>) {
                CV_Assert(original.size() == full.size() && original.type() == full.type());
                original.copyTo(full);
                return true;
            } else {
                const Ratio k = ratioOf(full, step.workingSize);
                if constexpr (std::is_same_v<T, ExemplarFillEdit>) {
                    return replayFill(full, a, k, control);
                } else if constexpr (std::is_same_v<T, ClonePatchEdit>) {
                    replayClone(full, a, k);
                } else if constexpr (std::is_same_v<T, MaskFillEdit>) {
                    return replayDiffusionFill(full, a, step.workingSize, control);
                } else if constexpr (std::is_same_v<T, SmoothEdit>) {
                    replaySmooth(full, a, k);
                } else if constexpr (std::is_same_v<T, DehazeEdit>) {
                    replayDehaze(full, a, step.workingSize);
                } else if constexpr (std::is_same_v<T, SharpenEdit>) {
                    writeColour(full, boundsOf(full), sharpenImgAtScale(full, a.s, k.mean()), {});
                } else if constexpr (std::is_same_v<T, DenoiseEdit>) {
                    return replayDenoise(full, a, k, control);
                } else if constexpr (std::is_same_v<T, ColorizeEdit>) {
                    replayColorize(full, a);
                } else if constexpr (std::is_same_v<T, DeltaEdit>) {
                    replayDelta(full, a, k);
                }
                return true;
            }
        },
        step.action);
}

}  // namespace

void replayStep(cv::Mat& full, const cv::Mat& original, const EditStep& step) {
    applyStep(full, original, step, StepControl{});
}

std::optional<cv::Mat> replayEdits(const cv::Mat& original, const std::vector<EditStep>& steps,
                                   const ReplayControl& control) {
    CV_Assert(original.type() == CV_8UC4);
    // Everything before the last restart is undone by it.
    size_t first = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (std::holds_alternative<RestartEdit>(steps[i].action)) first = i + 1;
    }
    const int total = static_cast<int>(steps.size());
    const auto report = [&](double done) {
        if (control.progress) control.progress(done, total);
    };
    report(static_cast<double>(first));
    cv::Mat full = original.clone();
    for (size_t i = first; i < steps.size(); ++i) {
        const StepControl step{control.cancelled, [&](double part) { report(static_cast<double>(i) + std::clamp(part, 0.0, 1.0)); }};
        if (step.stop()) return std::nullopt;
        if (!applyStep(full, original, steps[i], step)) return std::nullopt;
        report(static_cast<double>(i + 1));
    }
    if (control.cancelled && control.cancelled()) return std::nullopt;
    return full;
}

}  // namespace pm
