// The learned damage detector: the shipped model loads and answers at the input's size, marks
// drawn damage on a real photo without its object outlines, gives the same mask in tiles as in
// one pass, and a missing or broken model file is an error that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/restore/damage_model.h"

namespace {

namespace fs = std::filesystem;

const std::string kModel = std::string(PHOTOMEND_BUILD_RESOURCES_DIR) + "/" + pm::kDamageModelResource;

// Measured with the shipped model on the fixture below: it covers 0.735 of the drawn damage and
// marks 0.212 of the outline pixels (mostly along the lemon's bright rind, which looks much like
// a light scratch); an edge drawing would mark all of them.
constexpr double kCoveredDamage = 0.70;
constexpr double kMarkedOutlines = 0.25;

const pm::DamageModel& shippedModel() {
    static const pm::DamageModel model(kModel);
    return model;
}

TEST(DamageModelTest, AnswersAtTheInputsSizeWithAMaskOfZerosAndWhites) {
    const cv::Mat photo = cv::imread(PHOTOMEND_TEST_DATA_DIR "/building.jpg");
    ASSERT_FALSE(photo.empty());
    // Smaller than a tile, exactly a tile, and several tiles with ragged edges.
    for (const cv::Size size : {cv::Size(40, 30), cv::Size(256, 256), cv::Size(601, 347)}) {
        SCOPED_TRACE(size);
        cv::Mat input;
        cv::resize(photo, input, size, 0, 0, cv::INTER_AREA);
        const cv::Mat p = shippedModel().probability(input);
        ASSERT_EQ(p.size(), size);
        ASSERT_EQ(p.type(), CV_32FC1);
        double lo = 0, hi = 0;
        cv::minMaxLoc(p, &lo, &hi);
        EXPECT_GE(lo, 0.0);
        EXPECT_LE(hi, 1.0);
        const cv::Mat mask = shippedModel().detect(input, "");
        ASSERT_EQ(mask.size(), size);
        ASSERT_EQ(mask.type(), CV_8UC1);
        EXPECT_EQ(cv::countNonZero(mask == 0) + cv::countNonZero(mask == 255), size.area());
    }
    EXPECT_THROW(shippedModel().detect(cv::Mat(), ""), std::invalid_argument);
    EXPECT_THROW(shippedModel().detect(cv::Mat(20, 20, CV_8UC4, cv::Scalar(0)), ""), std::invalid_argument);
}

// A corner of the fruit photo: the lime's dark rim against the lemon's bright peel is the
// strongest edge in it. A light scratch and a dark one cross it, with light and dark specks.
struct Fixture {
    cv::Mat damaged;
    cv::Mat damage;    // where the damage was drawn
    cv::Mat outlines;  // the photo's own strong edges, away from the damage
};

Fixture fruitsWithDamage() {
    Fixture f;
    const cv::Mat fruits = cv::imread(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
    const cv::Mat clean = fruits(cv::Rect(292, 150, 220, 180)).clone();
    f.damaged = clean.clone();
    f.damage = cv::Mat::zeros(clean.size(), CV_8UC1);
    auto draw = [&](auto paint) {
        paint(f.damaged);
        cv::Mat one = cv::Mat::zeros(clean.size(), CV_8UC1);
        paint(one);
        f.damage |= one.reshape(1) != 0;
    };
    draw([](cv::Mat& m) { cv::line(m, {10, 20}, {210, 150}, cv::Scalar::all(235), 2, cv::LINE_AA); });
    draw([](cv::Mat& m) { cv::line(m, {30, 170}, {180, 5}, cv::Scalar::all(m.channels() == 1 ? 255 : 25), 2); });
    std::mt19937 g(5);
    for (int i = 0; i < 12; ++i) {
        const cv::Point c(int(g() % 200) + 10, int(g() % 160) + 10);
        const bool light = i % 2 == 0;
        draw([&](cv::Mat& m) {
            cv::circle(m, c, 2, cv::Scalar::all(m.channels() == 1 || light ? 240 : 20), cv::FILLED);
        });
    }
    cv::Mat gray, near;
    cv::cvtColor(clean, gray, cv::COLOR_BGR2GRAY);
    cv::Canny(gray, f.outlines, 100, 300);
    cv::dilate(f.damage, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(15, 15)));
    f.outlines &= ~near;
    return f;
}

double fractionMarked(const cv::Mat& mask, const cv::Mat& where) {
    return double(cv::countNonZero(mask & where)) / std::max(1, cv::countNonZero(where));
}

TEST(DamageModelTest, MarksDrawnDamageAndLeavesTheOutlinesAlone) {
    const Fixture f = fruitsWithDamage();
    ASSERT_GT(cv::countNonZero(f.outlines), 200) << "the crop must hold strong outlines away from the damage";
    const cv::Mat mask = shippedModel().detect(f.damaged, "");
    EXPECT_GE(fractionMarked(mask, f.damage), kCoveredDamage);
    EXPECT_LE(fractionMarked(mask, f.outlines), kMarkedOutlines);
}

TEST(DamageModelTest, TilesGiveTheMaskOfOnePassUpToTheSeams) {
    const Fixture f = fruitsWithDamage();
    cv::Mat photo;
    // Large enough for three tiles across and two down.
    cv::resize(f.damaged, photo, cv::Size(600, 440), 0, 0, cv::INTER_CUBIC);
    const pm::DamageModel& model = shippedModel();
    const cv::Mat tiled = model.probability(photo);
    const cv::Mat whole = model.probability(photo, 640);
    const float t = model.settings().threshold;
    // The masks differ at a few pixels where two tiles' centres meet, each tile having seen less
    // around them (0.04 % of the photo with the shipped model)...
    const cv::Mat differ = (tiled >= t) != (whole >= t);
    EXPECT_LE(double(cv::countNonZero(differ)) / double(photo.total()), 0.002);
    // ... and away from the seams the probabilities agree closely (a mean gap of 0.0004).
    const int step = model.settings().tile - model.settings().overlap;
    const int band = model.settings().overlap / 2;
    cv::Mat away(photo.size(), CV_8UC1, cv::Scalar(255));
    for (int x = step; x < photo.cols; x += step) away.colRange(x - band, std::min(photo.cols, x + band)) = 0;
    for (int y = step; y < photo.rows; y += step) away.rowRange(y - band, std::min(photo.rows, y + band)) = 0;
    cv::Mat gap;
    cv::absdiff(tiled, whole, gap);
    EXPECT_LE(cv::mean(gap, away)[0], 0.002);
}

TEST(DamageModelTest, AMissingOrBrokenModelIsAnErrorNamingTheFile) {
    const fs::path dir = fs::temp_directory_path() / ("photomend-model-test-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    const fs::path onnx = dir / "damage_detector.onnx";
    const fs::path json = dir / "damage_detector.json";
    auto write = [](const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; };
    auto copyShipped = [&] {
        fs::copy_file(kModel, onnx, fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(kModel).replace_extension(".json"), json, fs::copy_options::overwrite_existing);
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        fs::path named;
    } cases[] = {
        {"no files", [] {}, onnx},
        {"no settings", [&] { copyShipped(); fs::remove(json); }, json},
        {"not a network", [&] { copyShipped(); write(onnx, "not a network"); }, onnx},
        {"settings not JSON", [&] { copyShipped(); write(json, "{\"threshold\": "); }, json},
        {"a threshold of 1", [&] { copyShipped(); write(json, R"({"threshold": 1, "tile": 256, "overlap": 32})"); }, json},
        {"a tile the network cannot halve", [&] { copyShipped(); write(json, R"({"threshold": 0.5, "tile": 100})"); }, json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(onnx);
        fs::remove(json);
        c.prepare();
        try {
            pm::DamageModel model(onnx.string());
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "damage model not found: " + c.named.string());
        }
    }
    fs::remove_all(dir);
}

}  // namespace
