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
#include "engine/restore/colorize.h"

namespace pm {
namespace {

using Cancelled = std::function<bool()>;

// How many photo pixels one working pixel spans, along each axis (a photo whose working size
// was rounded has slightly different ratios).
struct Ratio {
    double x = 1;
    double y = 1;
    double mean() const { return 0.5 * (x + y); }
};

Ratio ratioOf(const cv::Mat& full, cv::Size working) {
    CV_Assert(working.width > 0 && working.height > 0);
    return {static_cast<double>(full.cols) / working.width, static_cast<double>(full.rows) / working.height};
}

// A kernel side or window grown with the photo: at least 1, odd.
int oddSide(double v) {
    const int n = std::max(1, static_cast<int>(std::lround(v)));
    return n % 2 == 0 ? n + 1 : n;
}

cv::Rect boundsOf(const cv::Mat& m) { return {0, 0, m.cols, m.rows}; }

cv::Rect unite(const cv::Rect& a, const cv::Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return a | b;
}

cv::Rect grow(const cv::Rect& r, int by, const cv::Rect& bounds) {
    return cv::Rect(r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by) & bounds;
}

// The photo pixels whose centres lie inside a rectangle of working-pixel area: photo pixel X
// covers [X, X + 1) in photo units, so its centre sits at (X + 0.5) / k working units.
cv::Rect footprintOf(const cv::Rect2d& t, Ratio k, const cv::Rect& bounds) {
    const int x0 = static_cast<int>(std::ceil(t.x * k.x - 0.5));
    const int y0 = static_cast<int>(std::ceil(t.y * k.y - 0.5));
    const int x1 = static_cast<int>(std::ceil((t.x + t.width) * k.x - 0.5));
    const int y1 = static_cast<int>(std::ceil((t.y + t.height) * k.y - 0.5));
    return cv::Rect(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)) & bounds;
}

// Remap coordinates into a grid of `grid` samples spread over the working rectangle `area`,
// for the photo pixels of `roi`: the sample centres and the photo pixel centres line up as
// cv::resize lines them up.
void gridMaps(const cv::Rect2d& area, cv::Size grid, const cv::Rect& roi, Ratio k, cv::Mat& mx, cv::Mat& my) {
    const double sx = grid.width / area.width;
    const double sy = grid.height / area.height;
    mx.create(roi.size(), CV_32F);
    my.create(roi.size(), CV_32F);
    std::vector<float> xs(static_cast<size_t>(roi.width));
    for (int c = 0; c < roi.width; ++c)
        xs[static_cast<size_t>(c)] = static_cast<float>(((roi.x + c + 0.5) / k.x - area.x) * sx - 0.5);
    for (int r = 0; r < roi.height; ++r) {
        const float y = static_cast<float>(((roi.y + r + 0.5) / k.y - area.y) * sy - 0.5);
        std::copy(xs.begin(), xs.end(), mx.ptr<float>(r));
        std::fill(my.ptr<float>(r), my.ptr<float>(r) + roi.width, y);
    }
}

// A working-size map sampled (bilinear) at the photo pixels of `roi`.
cv::Mat sampleOver(const cv::Mat& map, const cv::Rect& roi, Ratio k) {
    cv::Mat mx, my, out;
    gridMaps(cv::Rect2d(0, 0, map.cols, map.rows), map.size(), roi, k, mx, my);
    cv::remap(map, out, mx, my, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

// The photo pixels a working mask can reach once it is brought to the photo's size.
cv::Rect maskFootprint(const cv::Mat& mask, Ratio k, const cv::Rect& bounds) {
    const cv::Mat marked = mask != 0;
    const cv::Rect box = cv::boundingRect(marked);
    if (box.empty()) return {};
    // One working pixel more on each side holds everything bilinear sampling lets through.
    return footprintOf(cv::Rect2d(box.x - 1, box.y - 1, box.width + 2, box.height + 2), k, bounds);
}

// A working mask at the photo pixels of `roi`: every photo pixel that a marked working pixel
// reaches, also partly, is marked (255), so a repair covers the soft edge of the damage too.
cv::Mat maskOver(const cv::Mat& mask, const cv::Rect& roi, Ratio k) {
    const cv::Mat binary = mask != 0;
    return sampleOver(binary, roi, k) != 0;
}

// Writes the colour channels of `colour` (3 or 4 channels of roi's size, 8-bit) into full(roi)
// where `mask` is non-zero (everywhere when it is empty). The photo's alpha is kept.
void writeColour(cv::Mat& full, const cv::Rect& roi, const cv::Mat& colour, const cv::Mat& mask) {
    CV_Assert(colour.depth() == CV_8U && colour.size() == roi.size() && colour.channels() >= 3);
    cv::Mat target = full(roi);
    cv::Mat merged = target.clone();
    const int pairs[] = {0, 0, 1, 1, 2, 2};
    cv::mixChannels(&colour, 1, &merged, 1, pairs, 3);
    if (mask.empty()) {
        merged.copyTo(target);
    } else {
        merged.copyTo(target, mask);
    }
}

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
bool replayFill(cv::Mat& full, const ExemplarFillEdit& e, Ratio k, const Cancelled& cancelled) {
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
        if (cancelled && i % 64 == 0 && cancelled()) return false;
        applyBlend(canvas, area.tl(), canvas, area.tl(), e.blends[i], k);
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

// The diffusion fills' reach grows with the photo up to this many pixels (or the working
// radius, when that was larger). Navier-Stokes costs the square of its radius per filled pixel,
// so 80 pixels at four times the size took a minute for one scratch, while beyond the width of
// a scratch a longer reach moved the fill by two tenths of a dB (PSNR against the working fill).
constexpr double kMaxDiffusionRadius = 24.0;

void replayMaskFill(cv::Mat& full, const MaskFillEdit& e, Ratio k) {
    const double radius = std::min(e.radius * k.mean(), std::max(e.radius, kMaxDiffusionRadius));
    const cv::Rect reach = maskFootprint(e.mask, k, boundsOf(full));
    if (reach.empty()) return;
    // The diffusion reads no further than its radius from the mask.
    const cv::Rect roi = grow(reach, static_cast<int>(std::ceil(radius)) + 2, boundsOf(full));
    const cv::Mat mask = maskOver(e.mask, roi, k);
    if (cv::countNonZero(mask) == 0) return;
    // The colour planes only: the photo's alpha is not the fill's to change.
    std::vector<cv::Mat> planes;
    cv::split(full(roi), planes);
    planes.resize(3);
    if (e.method == cv::INPAINT_TELEA) {
        cv::parallel_for_(cv::Range(0, 3), [&](const cv::Range& r) {
            for (int i = r.start; i < r.end; ++i) {
                cv::Mat out;
                cv::inpaint(planes[size_t(i)], mask, out, radius, cv::INPAINT_TELEA);
                planes[size_t(i)] = out;
            }
        }, 3.0);
    } else {
        fillPlanes(planes, mask, radius);
    }
    cv::Mat filled;
    cv::merge(planes, filled);
    writeColour(full, roi, filled, mask);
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
bool replayDenoise(cv::Mat& full, const DenoiseEdit& e, Ratio k, const Cancelled& cancelled) {
    const double scale = k.mean();
    const DenoiseWindows win = scale == 1.0 ? denoiseWindows(e.n) : denoiseWindowsAtScale(e.n, scale);
    const int margin = win.searchWindowSize / 2 + win.templateWindowSize / 2 + 1;
    constexpr int kBandRows = 256;
    cv::Mat out(full.size(), full.type());
    for (int y0 = 0; y0 < full.rows; y0 += kBandRows) {
        if (cancelled && cancelled()) return false;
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

// One step; false when it was cancelled half-way (the picture is then of no use).
bool applyStep(cv::Mat& full, const cv::Mat& original, const EditStep& step, const Cancelled& cancelled) {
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
                    return replayFill(full, a, k, cancelled);
                } else if constexpr (std::is_same_v<T, ClonePatchEdit>) {
                    replayClone(full, a, k);
                } else if constexpr (std::is_same_v<T, MaskFillEdit>) {
                    replayMaskFill(full, a, k);
                } else if constexpr (std::is_same_v<T, SmoothEdit>) {
                    replaySmooth(full, a, k);
                } else if constexpr (std::is_same_v<T, DehazeEdit>) {
                    const DehazeResult r = hazeRemovalFilter(
                        full, std::max(1, static_cast<int>(std::lround(a.boxSize * k.mean()))),
                        std::max(1, static_cast<int>(std::lround(a.patchSize * k.mean()))), a.w,
                        a.colour ? DehazeOutput::Colour : DehazeOutput::Grey);
                    writeColour(full, boundsOf(full), r.image, {});
                } else if constexpr (std::is_same_v<T, SharpenEdit>) {
                    writeColour(full, boundsOf(full), sharpenImgAtScale(full, a.s, k.mean()), {});
                } else if constexpr (std::is_same_v<T, DenoiseEdit>) {
                    return replayDenoise(full, a, k, cancelled);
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
    applyStep(full, original, step, {});
}

std::optional<cv::Mat> replayEdits(const cv::Mat& original, const std::vector<EditStep>& steps,
                                   const ReplayControl& control) {
    CV_Assert(original.type() == CV_8UC4);
    const auto cancelled = [&] { return control.cancelled && control.cancelled(); };
    // Everything before the last restart is undone by it.
    size_t first = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (std::holds_alternative<RestartEdit>(steps[i].action)) first = i + 1;
    }
    const int total = static_cast<int>(steps.size());
    if (control.progress) control.progress(static_cast<int>(first), total);
    cv::Mat full = original.clone();
    for (size_t i = first; i < steps.size(); ++i) {
        if (cancelled()) return std::nullopt;
        if (!applyStep(full, original, steps[i], control.cancelled)) return std::nullopt;
        if (control.progress) control.progress(static_cast<int>(i + 1), total);
    }
    if (cancelled()) return std::nullopt;
    return full;
}

}  // namespace pm
