// photomend-cli on scanners' files: a 16-bit TIFF repaired at full resolution stays a 16-bit
// TIFF of the scan's size, a folder of scans goes through the batch, a JPEG export says it
// drops to 8 bits, and several pages are opened at the first with a note.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cli/cli_process_test.h"

namespace pm::cli {
namespace {

const std::string kScan = PHOTOMEND_TEST_DATA_DIR "/scan16.tif";

class ScanCommandTest : public CliProcessTest {
protected:
    void SetUp() override {
        CliProcessTest::SetUp();
        scan_ = cv::imread(kScan, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(scan_.type(), CV_16UC3);
        damage_ = cv::Mat::zeros(scan_.size(), CV_8UC1);
        cv::line(damage_, {40, 60}, {190, 150}, cv::Scalar(255), 5);
        ASSERT_TRUE(cv::imwrite(path("m.png"), damage_));
    }
    cv::Mat scan_, damage_;
};

TEST_F(ScanCommandTest, ASixteenBitScanIsRepairedIntoASixteenBitFileOfItsSize) {
    for (const char* name : {"out.tif", "out.png"}) {
        SCOPED_TRACE(name);
        const Outcome o = run("erase '" + kScan + "' --mask '" + path("m.png") + "' --resolution 256 --full-res -o '" + path(name) + "'");
        ASSERT_EQ(o.exitCode, 0) << o.err;
        const cv::Mat out = cv::imread(path(name), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(out.type(), CV_16UC3);
        ASSERT_EQ(out.size(), scan_.size());
        // Far from the scratch (the fill's reach is a few patches), every value is the scan's own.
        cv::Mat reach;
        cv::dilate(damage_, reach, cv::Mat(), {-1, -1}, 40);
        cv::Mat differs;
        cv::compare(out.reshape(1), scan_.reshape(1), differs, cv::CMP_NE);
        cv::Mat outside;
        differs.reshape(3).copyTo(outside, ~reach);
        EXPECT_EQ(cv::countNonZero(outside.reshape(1)), 0);
        // On the scratch the repair is there: the white line is gone.
        EXPECT_LT(cv::mean(out, damage_)[1], 0.9 * 65535);
    }
}

TEST_F(ScanCommandTest, JpegExportSaysItWritesEightBits) {
    const Outcome o = run("erase '" + kScan + "' --mask '" + path("m.png") + "' --resolution 256 --full-res -o '" + path("out.jpg") + "'");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("JPEG writes 8"), std::string::npos) << o.err;
    EXPECT_EQ(cv::imread(path("out.jpg"), cv::IMREAD_UNCHANGED).depth(), CV_8U);
}

TEST_F(ScanCommandTest, AFolderOfScansGoesThroughTheBatch) {
    std::filesystem::create_directories(dir_ / "scans");
    std::filesystem::copy_file(kScan, dir_ / "scans" / "a.tif");
    const std::vector<cv::Mat> pages = {cv::Mat(60, 80, CV_8UC3, cv::Scalar(10, 90, 170)),
                                        cv::Mat(60, 80, CV_8UC3, cv::Scalar(0, 0, 0))};
    ASSERT_TRUE(cv::imwrite((dir_ / "scans" / "b.tiff").string(), pages));
    ASSERT_TRUE(cv::imwrite((dir_ / "scans" / "c.bmp").string(), pages[0]));
    ASSERT_TRUE(cv::imwrite((dir_ / "scans" / "d.webp").string(), pages[0]));
    const Outcome o = run("filter sharpen '" + path("scans") + "' -O '" + path("out") + "'");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    for (const char* result : {"a.png", "b.png", "c.png", "d.png"}) {
        EXPECT_FALSE(cv::imread(path("out/") + result).empty()) << result;
    }
    EXPECT_NE(o.err.find("b.tiff has 2 pages; only the first is opened"), std::string::npos) << o.err;
}

TEST_F(ScanCommandTest, ARefusedScanIsOneLineAndWritesNothing) {
    std::vector<uchar> bytes;
    ASSERT_TRUE(cv::imencode(".tif", scan_, bytes, {cv::IMWRITE_TIFF_COMPRESSION, 1}));
    bytes.resize(bytes.size() / 3);
    {
        std::ofstream(path("cut.tif"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    const Outcome o = run("erase '" + path("cut.tif") + "' --mask '" + path("m.png") + "' --full-res -o '" +
                          path("out.tif") + "'");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "error: " + path("cut.tif") + ": the photo file is truncated or damaged\n");
    EXPECT_FALSE(std::filesystem::exists(path("out.tif")));
}

}  // namespace
}  // namespace pm::cli
