// photomend-eval-detector VALDIR: how well the damage masks find damage on the validation
// photos the detector's training set aside, and what the whole auto repair makes of them.
//
// VALDIR holds, for each case NAME, NAME_clean.png (the photo), NAME_damaged.png (the photo
// with synthetic damage, as a scan shows it), NAME_scratch.png and NAME_dust.png (255 where
// that kind of damage was drawn; hairs, folds and cracks count as scratches, specks as dust).
//
// Per kind, for the learned detector's mask (as the server answers it), the classical detector
// and the mask panel's edge drawing (threshold 140, 6-pixel lines, no blur):
//  - recall: the share of that kind's damage pixels with a marked pixel within 5 px;
//  - precision: the share of marked pixels within 5 px of that kind's damage, among the marked
//    pixels that are not only near the other kind (those belong to the other kind's score);
//  - F1 of the two.
// Then the whole auto repair: the damaged photo goes to the server's answer in-process (JPEG in,
// PNG mask out, as over HTTPS), the client fills the returned mask exactly as the editor does
// (Telea, radius 5, every channel) and enlarges the result to 2048 pixels; the result is scaled
// back to the photo's size and compared with the clean photo (whole-photo PSNR). Beside it the
// same fill of the classical detector's mask and of a perfect mask: the union of both kinds'
// truth grown by one pixel, the rim the detectors add for the same fill.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/automask/edge_mask.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "engine/remote/protocol.h"
#include "engine/restore/damage_detect.h"
#include "server/server.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTolerance = 5;

struct Case {
    std::string name;
    cv::Mat clean, damaged, scratch, dust;
};

// The names of the cases in the folder, in order.
std::vector<std::string> caseNames(const fs::path& dir) {
    const std::string suffix = "_damaged.png";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > suffix.size() && file.ends_with(suffix)) names.push_back(file.substr(0, file.size() - suffix.size()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// One case's four pictures, read when its turn comes so that only one is held at a time.
std::optional<Case> readCase(const fs::path& dir, const std::string& name) {
    Case c;
    c.name = name;
    const auto part = [&](const char* kind) { return (dir / (name + "_" + kind + ".png")).string(); };
    c.clean = cv::imread(part("clean"), cv::IMREAD_COLOR);
    c.damaged = cv::imread(part("damaged"), cv::IMREAD_COLOR);
    c.scratch = cv::imread(part("scratch"), cv::IMREAD_GRAYSCALE) > 127;
    c.dust = cv::imread(part("dust"), cv::IMREAD_GRAYSCALE) > 127;
    const cv::Size size = c.damaged.size();
    if (c.clean.size() != size || c.scratch.size() != size || c.dust.size() != size || size.empty()) return std::nullopt;
    return c;
}

// The pixels within the tolerance (Euclidean) of a marked pixel of `mask`.
cv::Mat near(const cv::Mat& mask) {
    if (cv::countNonZero(mask) == 0) return cv::Mat::zeros(mask.size(), CV_8UC1);
    cv::Mat distance;
    cv::distanceTransform(mask == 0, distance, cv::DIST_L2, 5);
    return distance <= kTolerance;
}

// Pixel counts of one mask against one kind of damage; summed over cases they give the pooled
// score.
struct Tally {
    double found = 0, truth = 0, right = 0, counted = 0;
    Tally& operator+=(const Tally& t) {
        found += t.found, truth += t.truth, right += t.right, counted += t.counted;
        return *this;
    }
    // Nothing to find is found completely; nothing marked is marked precisely.
    double recall() const { return truth > 0 ? found / truth : 1.0; }
    double precision() const { return counted > 0 ? right / counted : 1.0; }
    double f1() const {
        const double r = recall(), p = precision();
        return r + p > 0 ? 2 * r * p / (r + p) : 0;
    }
};

// The counts of `marked` for the damage `kind`, the other kind's damage being `other`.
Tally tallyOf(const cv::Mat& marked, const cv::Mat& kind, const cv::Mat& other) {
    const cv::Mat m = marked > 0;
    const cv::Mat nearKind = near(kind);
    const cv::Mat counted = m & ~(near(other) & ~nearKind);
    return {double(cv::countNonZero(kind & near(m))), double(cv::countNonZero(kind)),
            double(cv::countNonZero(counted & nearKind)), double(cv::countNonZero(counted))};
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The editor's auto repair of a damage answer: the client's fill of the mask picture at the
// sent picture's size, scaled back to the photo's size.
cv::Mat repairedWith(const pm::Picture& answer, const pm::Picture& sent, cv::Size photo) {
    const pm::RemoteOutcome outcome = pm::applyRemoteAnswer(answer, pm::RemoteTool::AutoRepair, sent);
    cv::Mat bgr;
    cv::cvtColor(outcome.image.raster, bgr, cv::COLOR_RGBA2BGR);
    cv::resize(bgr, bgr, photo, 0, 0, cv::INTER_AREA);
    return bgr;
}

// The mask panel's edge drawing with its defaults, as a mask.
cv::Mat editorEdgeMask(const cv::Mat& bgr) {
    cv::Mat drawing;
    cv::cvtColor(pm::edgeMask(bgr, pm::EdgeMaskSettings{}), drawing, cv::COLOR_BGR2GRAY);
    return drawing > 0;
}

enum Method { Learned, Classical, Edges, kMethods };
const char* const kMethodNames[kMethods] = {"learned", "classical", "edge mask"};

struct Results {
    std::vector<double> f1[2][kMethods], recall[2][kMethods], precision[2][kMethods];
    Tally pooled[2][kMethods];
    std::vector<double> damagedPsnr, gainLearned, gainClassical, gainPerfect;
};

void evaluate(const Case& c, const pm::server::RequestHandler& server, const std::string& cascade, Results& r) {
    // The learned mask is the server's answer to the editor's request.
    cv::Mat imageMat;
    cv::cvtColor(c.damaged, imageMat, cv::COLOR_BGR2BGRA);
    const pm::Picture sent = pm::pictureToSend(imageMat);
    const pm::server::ServerAnswer answer =
        server.answer({pm::server::ServerPort::Repair, "POST", "/repairvlm", pm::imageRequestBody(sent)});
    const auto learnedAnswer = answer.status == 200 ? pm::decodeBase64ToImage(answer.body) : std::nullopt;
    if (!learnedAnswer || !learnedAnswer->isGrey()) {
        std::printf("  %-24s the server answered %d: %s\n", c.name.c_str(), answer.status,
                    answer.body.substr(0, 80).c_str());
        return;
    }
    const cv::Mat masks[kMethods] = {learnedAnswer->raster, pm::detectPhotoDamage(c.damaged, cascade),
                                     editorEdgeMask(c.damaged)};
    std::printf("  %-24s", c.name.c_str());
    for (int kind = 0; kind < 2; ++kind) {
        const cv::Mat& truth = kind == 0 ? c.scratch : c.dust;
        const cv::Mat& other = kind == 0 ? c.dust : c.scratch;
        for (int m = 0; m < kMethods; ++m) {
            const Tally s = tallyOf(masks[m], truth, other);
            r.pooled[kind][m] += s;
            r.f1[kind][m].push_back(s.f1());
            r.recall[kind][m].push_back(s.recall());
            r.precision[kind][m].push_back(s.precision());
            std::printf(" %5.2f", s.f1());
        }
        std::printf("  |");
    }

    cv::Mat perfect;
    cv::dilate(c.scratch | c.dust, perfect, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3)));
    const double before = cv::PSNR(c.damaged, c.clean);
    const double learned = cv::PSNR(repairedWith(*learnedAnswer, sent, c.clean.size()), c.clean) - before;
    const double classical =
        cv::PSNR(repairedWith(pm::Picture::fromRaster(masks[Classical]), sent, c.clean.size()), c.clean) - before;
    const double ideal = cv::PSNR(repairedWith(pm::Picture::fromRaster(perfect), sent, c.clean.size()), c.clean) - before;
    r.damagedPsnr.push_back(before);
    r.gainLearned.push_back(learned);
    r.gainClassical.push_back(classical);
    r.gainPerfect.push_back(ideal);
    std::printf(" %6.2f %+6.2f %+6.2f %+6.2f\n", before, learned, classical, ideal);
}

void printSummary(const Results& r) {
    const char* kinds[2] = {"scratch", "dust"};
    std::printf("\nRecall / precision / F1 within %d px over %zu cases: the medians of the cases, and pooled\n"
                "(the pixel counts of all cases summed)\n", kTolerance, r.f1[0][0].size());
    for (int kind = 0; kind < 2; ++kind)
        for (int m = 0; m < kMethods; ++m) {
            const Tally& p = r.pooled[kind][m];
            std::printf("  %-8s %-10s median %5.3f / %5.3f / %5.3f   pooled %5.3f / %5.3f / %5.3f\n", kinds[kind],
                        kMethodNames[m], median(r.recall[kind][m]), median(r.precision[kind][m]), median(r.f1[kind][m]),
                        p.recall(), p.precision(), p.f1());
        }
    std::printf("\nWhole auto repair, whole-photo PSNR against the clean photo (dB)\n");
    std::printf("  median damaged photo %.2f; median gain: learned mask %+.2f, classical mask %+.2f, perfect mask %+.2f\n",
                median(r.damagedPsnr), median(r.gainLearned), median(r.gainClassical), median(r.gainPerfect));
    const auto gained = std::count_if(r.gainLearned.begin(), r.gainLearned.end(), [](double g) { return g > 0; });
    const auto classicalGained =
        std::count_if(r.gainClassical.begin(), r.gainClassical.end(), [](double g) { return g > 0; });
    std::printf("  every case gained with the learned mask: %s (%ld of %zu; classical mask: %ld)\n",
                gained == long(r.gainLearned.size()) && gained > 0 ? "yes" : "NO", long(gained), r.gainLearned.size(),
                long(classicalGained));
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"photomend-eval-detector: scores the damage masks and the whole auto repair on validation photos"};
    std::string dir;
    std::string model = PHOTOMEND_DAMAGE_MODEL;
    std::string cascade = PHOTOMEND_BUILD_RESOURCES_DIR "/haarcascade_frontalface_default.xml";
    app.add_option("VALDIR", dir, "the validation folder (NAME_clean/_damaged/_scratch/_dust.png)")
        ->required()
        ->check(CLI::ExistingDirectory);
    app.add_option("--model", model, "the damage model (ONNX, its .json beside it)");
    app.add_option("--cascade", cascade, "the face cascade the server keeps faces out with");
    CLI11_PARSE(app, argc, argv);
    pm::setLogSink([](const std::string&) {});

    std::optional<pm::server::RequestHandler> server;
    try {
        server.emplace(pm::server::ServerOptions{}, pm::server::engineAlgorithms(cascade, PHOTOMEND_GALLERY_DIR, model));
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "photomend-eval-detector: %s\n", e.what());
        return 1;
    }
    // A line per case as soon as it is done: the whole set takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::vector<std::string> cases = caseNames(dir);
    if (cases.empty()) {
        std::fprintf(stderr, "photomend-eval-detector: no NAME_damaged.png cases in %s\n", dir.c_str());
        return 1;
    }
    std::printf("photomend-eval-detector: %zu cases in %s, model %s\n", cases.size(), dir.c_str(), model.c_str());
    std::printf("  %-24s %-17s  | %-17s  | %6s %-20s\n", "", "F1 scratch", "F1 dust", "PSNR", "gain with mask");
    std::printf("  %-24s %5s %5s %5s  | %5s %5s %5s  | %6s %6s %6s %6s\n", "case", "learn", "class", "edge", "learn",
                "class", "edge", "damagd", "learn", "class", "perfct");
    Results results;
    for (const std::string& name : cases) {
        if (const auto c = readCase(dir, name)) {
            evaluate(*c, *server, cascade, results);
        } else {
            std::printf("  %-24s skipped: its four pictures are missing or differ in size\n", name.c_str());
        }
    }
    printSummary(results);
    return 0;
}
