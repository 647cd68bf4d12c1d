// The three filters measured against one cv::GaussianBlur 21 x 21 of the same picture in the
// same run, at the editor's working size (1024) and at 2048; and, where the editor library is
// built, the editor's preview latency: from a slider release to the preview on screen.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"

#ifdef PHOTOMEND_BENCH_EDITOR
#include "app/filters/filter_panel.h"
#include "offscreen_editor.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// The median of a few runs, in seconds; the slow denoise gets fewer.
double medianSeconds(const std::function<void()>& fn, int runs) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        fn();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

pm::Picture photoAt(const pm::Picture& photo, int resolution) {
    const cv::Size2d size = pm::workingSizeFor(photo, resolution);
    return pm::imageWithImage(photo, size.width, size.height);
}

void benchEngine(const pm::Picture& photo) {
    std::printf("%-8s %-10s %12s %12s %10s\n", "size", "filter", "time (ms)", "blur (ms)", "x blur");
    for (const int resolution : {1024, 2048}) {
        const cv::Mat image = pm::imageMatFromPicture(photoAt(photo, resolution));
        cv::Mat blurred;
        const double blur =
            medianSeconds([&] { cv::GaussianBlur(image, blurred, cv::Size(21, 21), 0); }, 9);
        struct Filter {
            const char* name;
            int runs;
            std::function<void()> fn;
        };
        const Filter filters[] = {
            {"dehaze", 9, [&] { pm::hazeRemovalFilter(image, pm::kDehazeBoxSize, pm::kDehazePatchSize, 0.7); }},
            {"dehaze-c", 9,
             [&] {
                 pm::hazeRemovalFilter(image, pm::kDehazeBoxSize, pm::kDehazePatchSize, 0.7, pm::DehazeOutput::Colour);
             }},
            {"sharpen", 9, [&] { pm::sharpenImg(image, 3.0); }},
            {"sharpen10", 5, [&] { pm::sharpenImg(image, 10.0); }},
            {"denoise", 1, [&] { pm::denoiseImg(image, 3.0); }},
            // The library's one call, which the editor's denoise splits into two passes (a long
            // run each in bands of rows) to report its progress and stop on Esc: what that
            // costs shows here.
            {"denoise-cv", 1,
             [&] {
                 cv::Mat out;
                 cv::fastNlMeansDenoisingColored(image, out, 3, 3, 7, 21);
             }},
        };
        for (const Filter& f : filters) {
            const double t = medianSeconds(f.fn, f.runs);
            std::printf("%4dx%-4d %-10s %12.1f %12.2f %10.1f\n", image.cols, image.rows, f.name, t * 1e3, blur * 1e3,
                        t / blur);
        }
    }
}

#ifdef PHOTOMEND_BENCH_EDITOR
// Offscreen: the editor loads the photo at its working size, opens each panel and waits for
// its first preview; then each slider is released at a new value and timed until the preview
// is on screen, the overlay gone.
void benchEditor(int argc, char** argv, const pm::Picture& photo) {
    OffscreenEditor editor(argc, argv);
    pm::ViewController& vc = editor.vc();
    vc.loadSequence(photo, pm::ViewController::LoadPath::Picker);
    pm::FilterTools& tools = pm::filterTools(vc);
    auto settle = [&] {
        while (tools.isComputing()) QApplication::processEvents(QEventLoop::AllEvents, 1);
    };
    struct Panel {
        const char* name;
        void (pm::ViewController::*open)();
        pm::FloatSlider* slider;
        float a, b;
        int runs;
    };
    const Panel panels[] = {{"dehaze", &pm::ViewController::tool06open, vc.hazePowerSlider, 0.5f, 0.8f, 9},
                            {"sharpen", &pm::ViewController::tool07open, vc.sharpenSlider, 2.0f, 4.0f, 9},
                            {"denoise", &pm::ViewController::tool08open, vc.denoiseSlider, 2.0f, 3.0f, 3}};
    std::printf("\neditor preview latency, slider release to preview shown (%dx%d working picture)\n",
                pm::editorState().imageMat.cols, pm::editorState().imageMat.rows);
    for (const Panel& p : panels) {
        (vc.*p.open)();
        settle();
        int k = 0;
        const double t = medianSeconds(
            [&] {
                p.slider->setValue(++k % 2 ? p.a : p.b);
                emit p.slider->sliderReleased();
                settle();
            },
            p.runs);
        std::printf("%-10s %10.1f ms\n", p.name, t * 1e3);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    pm::setLogSink([](const std::string&) {});
    const std::string file = std::string(PHOTOMEND_TEST_DATA_DIR) + "/building.jpg";
    std::string why;
    const auto photo = pm::readPicture(file, &why);
    if (!photo) {
        std::fprintf(stderr, "photomend-bench-filters: %s\n", why.c_str());
        return 1;
    }
    std::printf("photomend-bench-filters: building.jpg at a long side of 1024 and 2048, %d OpenCV threads\n\n",
                cv::getNumThreads());
    benchEngine(*photo);
#ifdef PHOTOMEND_BENCH_EDITOR
    benchEditor(argc, argv, *photo);
#else
    (void)argc;
    (void)argv;
#endif
    return 0;
}
