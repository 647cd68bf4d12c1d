// Each tool's edit exported at the photo's own size: made at the working size by the engine
// function the tool calls, recorded as the tool records it, replayed on the photo, written as a
// PNG and read back. Scaled down, the export must show what the user saw inside the edit, and
// every pixel outside it must be the photo's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"
#include "engine/fullres/fill_replay.h"
#include "engine/restore/colorize.h"
#include "fullres_fixtures.h"

namespace pm {
namespace {

Made filterOf(const cv::Mat& working, const cv::Mat& result, EditAction action) {
    return {result, {working.size(), std::move(action)}};
}

// Colourisation of a grey photo: the answer keeps the working image's lightness and takes the
// chroma of a tinted copy, as the server's answer does.
Made colourOf(const cv::Mat& greyWorking, const cv::Mat& tint) {
    cv::Mat grey;
    cv::cvtColor(greyWorking, grey, cv::COLOR_BGRA2GRAY);
    const cv::Mat answer = combineLuminanceWithChroma(grey, bgrOf(tint));
    cv::Mat shown;
    cv::cvtColor(answer, shown, cv::COLOR_BGR2BGRA);
    return {shown, {greyWorking.size(), ColorizeEdit{answer}}};
}

cv::Mat greyOf(const cv::Mat& bgra) {
    cv::Mat grey, out;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    cv::cvtColor(grey, out, cv::COLOR_GRAY2BGRA);
    return out;
}

TEST(FullResolutionExportPerTool, InsideTheEditItShowsTheWorkingResultAndOutsideItThePhoto) {
    LogCapture quiet;
    const cv::Mat colourPhoto = scaledTo(texturedPhoto(), {512, 512});
    const cv::Mat greyPhoto = greyOf(colourPhoto);
    struct Case {
        const char* tool;
        const cv::Mat& photo;
        std::function<Made(const cv::Mat& working)> make;
        double minPsnr;  // inside the edit, the export scaled down against the working result
    };
    // Each threshold is what the replay reached on this photo, less 3 to 4 dB. Inside the edit
    // the export is neither brighter nor darker than the working result by a level or more.
    const std::vector<Case> cases = {
        {"eraser", colourPhoto, [](const cv::Mat& w) { return eraserRepairOf(w, scratchMask(w.size())); }, 48.0},
        {"clone", colourPhoto, [](const cv::Mat& w) { return clonePatchOf(w); }, 45.0},
        {"smoothing", colourPhoto, [](const cv::Mat& w) { return smoothingOf(w); }, 50.0},
        {"mask fill", colourPhoto, [](const cv::Mat& w) { return diffusionFillOf(w, cv::INPAINT_NS); }, 37.0},
        {"auto repair's fill", colourPhoto, [](const cv::Mat& w) { return diffusionFillOf(w, cv::INPAINT_TELEA); }, 37.0},
        {"dehaze", colourPhoto,
         [](const cv::Mat& w) {
             return filterOf(w, hazeRemovalFilter(w, kDehazeBoxSize, kDehazePatchSize, 0.7).image,
                             DehazeEdit{kDehazeBoxSize, kDehazePatchSize, 0.7});
         }, 40.0},
        {"dehaze in colour", colourPhoto,
         [](const cv::Mat& w) {
             return filterOf(w, hazeRemovalFilter(w, kDehazeBoxSize, kDehazePatchSize, 0.7, DehazeOutput::Colour).image,
                             DehazeEdit{kDehazeBoxSize, kDehazePatchSize, 0.7, true});
         }, 43.0},
        {"sharpen", colourPhoto, [](const cv::Mat& w) { return filterOf(w, sharpenImg(w, 3.0), SharpenEdit{3.0}); }, 36.0},
        {"denoise", colourPhoto, [](const cv::Mat& w) { return filterOf(w, denoiseImg(w, 2.0), DenoiseEdit{2.0}); }, 38.0},
        {"colourise", greyPhoto, [&](const cv::Mat& w) { return colourOf(w, scaledTo(colourPhoto, w.size())); }, 37.0},
        {"face restore", colourPhoto, [](const cv::Mat& w) { return deltaOf(w); }, 42.0},
    };
    for (const Case& c : cases) {
        const cv::Mat working = scaledTo(c.photo, c.photo.size() / 2);
        const Made made = c.make(working);
        const std::optional<cv::Mat> replayed = replayEdits(c.photo, {made.step});
        ASSERT_TRUE(replayed) << c.tool;
        const Bytes png = encodeExport(*replayed, ExportFormat::Png, {});
        cv::Mat exported = cv::imdecode(png, cv::IMREAD_COLOR);
        ASSERT_EQ(exported.size(), c.photo.size()) << c.tool;
        cv::cvtColor(exported, exported, cv::COLOR_BGR2BGRA);

        // The edit: what it changed at the working size, two working pixels wider.
        cv::Mat changed;
        cv::dilate(differs(working, made.result), changed, cv::Mat(), {-1, -1}, 2);
        ASSERT_GT(cv::countNonZero(changed), 0) << c.tool;
        const cv::Mat reach = scaledTo(changed, c.photo.size(), cv::INTER_NEAREST);
        EXPECT_EQ(cv::countNonZero(differs(exported, c.photo) & ~reach), 0) << c.tool;

        const cv::Mat down = scaledTo(exported, working.size());
        const double psnr = psnrIn(down, made.result, changed);
        const double shift = cv::mean(bgrOf(down), changed)[0] - cv::mean(bgrOf(made.result), changed)[0];
        EXPECT_GT(psnr, c.minPsnr) << c.tool;
        EXPECT_LT(std::abs(shift), 1.0) << c.tool;
    }
}

// Scratches across the squares a fill is split into, at a working size of 320 x 300.
cv::Mat crossingScratches(cv::Size size) {
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    cv::line(mask, {10, 20}, {size.width - 15, size.height - 40}, cv::Scalar(255), 5);
    cv::line(mask, {size.width / 2, 0}, {size.width / 3, size.height - 1}, cv::Scalar(255), 3);
    cv::line(mask, {0, size.height / 2}, {size.width - 1, size.height / 2 + 9}, cv::Scalar(255), 4);
    return mask;
}

// Filling square by square reads what one fill of the whole picture reads: the bytes are the
// same but for a level here and there.
TEST(FullResolutionExportPerTool, AFillSplitIntoSquaresIsTheWholeFill) {
    const cv::Mat photo = bgrOf(scaledTo(texturedPhoto(), {320, 300}));
    const cv::Mat mask = crossingScratches(photo.size());
    for (const auto& [method, radius] : {std::pair{cv::INPAINT_NS, 20.0}, std::pair{cv::INPAINT_TELEA, 5.0}}) {
        std::vector<cv::Mat> whole, squares;
        cv::split(photo, whole);
        cv::split(photo, squares);
        for (cv::Mat& plane : whole) cv::inpaint(plane.clone(), mask, plane, radius, method);
        int reports = 0;
        ASSERT_TRUE(fillInSquares(squares, mask, method, radius, {{}, [&](double) { ++reports; }}));
        EXPECT_EQ(reports, 7 * 3) << "three planes of the seven squares the scratches cross";
        for (size_t p = 0; p < 3; ++p) {
            cv::Mat diff;
            cv::absdiff(whole[p], squares[p], diff);
            EXPECT_LE(cv::norm(diff, cv::NORM_INF), 1.0) << method;
            EXPECT_LT(cv::countNonZero(diff), cv::countNonZero(mask) / 1000 + 1) << method;
        }
    }
}

// A long fill stops between its squares, and its progress moves inside the step.
TEST(FullResolutionExportPerTool, ALongFillReportsProgressAndStopsInside) {
    const cv::Mat photo = scaledTo(texturedPhoto(), {640, 600});
    const EditStep step{{320, 300}, MaskFillEdit{crossingScratches({320, 300}), cv::INPAINT_NS, 20.0}};
    std::vector<double> seen;
    ReplayControl watched;
    watched.progress = [&](double done, int) { seen.push_back(done); };
    ASSERT_TRUE(replayEdits(photo, {step}, watched));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](double d) { return d > 0.0 && d < 1.0; }), 10);

    std::atomic<int> polls{0};
    ReplayControl stopped;
    stopped.cancelled = [&] { return ++polls > 4; };
    EXPECT_FALSE(replayEdits(photo, {step}, stopped));
    EXPECT_LT(polls.load(), 10) << "no square is filled after the stop";
}

// Mean squared detail finer than the working size (the picture less the picture brought down
// and up again), where `region` is set.
double fineDetail(const cv::Mat& bgra, cv::Size working, const cv::Mat& region) {
    cv::Mat grey, low;
    cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::resize(grey, low, working, 0, 0, cv::INTER_AREA);
    cv::resize(low, low, grey.size(), 0, 0, cv::INTER_CUBIC);
    const cv::Mat detail = grey - low;
    return cv::mean(detail.mul(detail), region)[0];
}

// At three times the working size, a fill enlarged alone would be a smooth band in a grainy
// photo: it gets the grain of the pixels around it.
TEST(FullResolutionExportPerTool, AnEnlargedFillHasTheGrainAroundIt) {
    cv::Mat photo = scaledTo(texturedPhoto(), {768, 768});
    cv::Mat noise(photo.size(), CV_8UC4);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 24);
    photo += noise;
    const cv::Size working(256, 256);
    const cv::Mat mask = scratchMask(working);
    const std::optional<cv::Mat> exported = replayEdits(photo, {{working, MaskFillEdit{mask, cv::INPAINT_TELEA, 5.0}}});
    ASSERT_TRUE(exported);
    const cv::Mat hole = scaledTo(mask, photo.size(), cv::INTER_NEAREST);
    cv::Mat around;
    cv::dilate(hole, around, cv::getStructuringElement(cv::MORPH_ELLIPSE, {25, 25}));
    around &= ~hole;
    const double ratio = fineDetail(*exported, working, hole) / fineDetail(*exported, working, around);
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 1.5);
}

}  // namespace
}  // namespace pm
