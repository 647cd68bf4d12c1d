// --full-res of erase, fill and remote: the repair made at the working size comes out at the
// photo's own size, with the photo's metadata and every pixel beyond the repair unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "cli/cli_commands.h"
#include "cli/remote_command.h"
#include "engine/core/codec.h"
#include "engine/core/log.h"
#include "engine/remote/protocol.h"
#include "support/https_peer.h"

#include "cli/scratch_dir_test.h"

namespace pm::cli {
namespace {

constexpr int kResolution = 512;
const char* const kTakenOn = "1971:03:02 09:15:00";

class FullResOptionTest : public ScratchDirTest {
protected:
    // fruits.jpg at three times its size (1536 x 1440), as a JPEG with a date in its EXIF: a
    // scan larger than the working size.
    void SetUp() override {
        ScratchDirTest::SetUp();
        const cv::Mat small = cv::imread(std::string(PHOTOMEND_TEST_DATA_DIR) + "/fruits.jpg");
        cv::resize(small, large_, small.size() * 3, 0, 0, cv::INTER_CUBIC);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", large_, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95});
        auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
        image->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Photo.DateTimeOriginal"] = kTakenOn;
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        io.open();
        Bytes bytes(static_cast<size_t>(io.size()));
        io.read(bytes.data(), static_cast<long>(bytes.size()));
        io.close();
        photo_ = path("scan.jpg");
        ASSERT_TRUE(writeFileAtomically(photo_, bytes));
        // What the command decodes: the JPEG's own pixels.
        decoded_ = cv::imdecode(bytes, cv::IMREAD_COLOR);

        // A scratch across the apples, drawn at the photo's size.
        damage_ = cv::Mat::zeros(large_.size(), CV_8UC1);
        cv::polylines(damage_, std::vector<cv::Point>{{360, 450}, {570, 615}, {780, 690}}, false, cv::Scalar(255), 12);
        mask_ = path("mask.png");
        ASSERT_TRUE(cv::imwrite(mask_, damage_));
    }

    // Checks a result written at the photo's own size: the date kept, every pixel further than
    // `reach` photo pixels from `area` the photo's own, and some pixel inside it repaired.
    void expectFullSizeRepair(const std::string& output, const cv::Mat& area, int reach) const {
        const std::optional<Bytes> bytes = readFileBytes(output);
        ASSERT_TRUE(bytes);
        const cv::Mat result = cv::imdecode(*bytes, cv::IMREAD_COLOR);
        ASSERT_EQ(result.size(), decoded_.size());

        cv::Mat near;
        cv::dilate(area, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * reach + 1, 2 * reach + 1}));
        cv::Mat diff, planes[3];
        cv::absdiff(result, decoded_, diff);
        cv::split(diff, planes);
        const cv::Mat changed = (planes[0] | planes[1] | planes[2]) != 0;
        EXPECT_EQ(cv::countNonZero(changed & ~near), 0) << "pixels beyond the repair changed";
        EXPECT_GT(cv::countNonZero(changed & area), cv::countNonZero(area) / 2);

        auto image = Exiv2::ImageFactory::open(bytes->data(), static_cast<long>(bytes->size()));
        image->readMetadata();
        const auto date = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        ASSERT_NE(date, image->exifData().end());
        EXPECT_EQ(date->toString(), kTakenOn);
    }

    cv::Mat large_, decoded_, damage_;
    std::string photo_, mask_;
};

TEST_F(FullResOptionTest, EraseAndFillWriteThePhotosOwnSize) {
    struct Case {
        const char* name;
        std::function<int(std::ostream&)> run;
        int reach;  // photo pixels a repair may reach past the mask
    };
    const std::string output = path("out.png");
    const std::vector<Case> cases = {
        // The eraser's blends reach twice the patch radius (8 working pixels) past the damage.
        {"erase",
         [&](std::ostream& err) {
             EraseOptions o{photo_, mask_, output, 0, kResolution};
             o.fullRes = true;
             return runErase(o, err);
         },
         3 * 2 * 8 + 6},
        {"fill",
         [&](std::ostream& err) {
             FillOptions o{photo_, mask_, output, kResolution};
             o.fullRes = true;
             return runFill(o, err);
         },
         6},
    };
    for (const Case& c : cases) {
        LogCapture quiet;
        std::ostringstream err;
        ASSERT_EQ(c.run(err), 0) << c.name << ": " << err.str();
        SCOPED_TRACE(c.name);
        expectFullSizeRepair(output, damage_, c.reach);
    }
}

TEST_F(FullResOptionTest, RemoteRepairWritesThePhotosOwnSize) {
    testing::HttpsPeer peer;
    peer.repairPort().Get("/apps/vlm2022/vm_mntmode.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("0,0", "text/plain");
    });
    // The server marks a disc in the middle of the picture it was sent.
    peer.repairPort().Post("/repairvlm", [](const httplib::Request& req, httplib::Response& res) {
        const auto sent = decodeBase64ToImage(*imageValueOfBody(req.body));
        if (!sent) return;
        cv::Mat mask = cv::Mat::zeros(sent->raster.size(), CV_8UC1);
        cv::circle(mask, {mask.cols / 2, mask.rows / 2}, mask.cols / 20, cv::Scalar(255), -1);
        res.set_content(base64Encode(encodePng(Picture::fromRaster(mask))), "text/plain");
    });
    ASSERT_TRUE(peer.start());
    RemoteOptions options;
    options.tool = "repair";
    options.photo = photo_;
    options.output = path("remote.png");
    options.server = "https://" + peer.address();
    options.caFile = peer.caFile();
    options.fullRes = true;
    std::ostringstream err;
    const int code = runRemote(options, err);
    peer.stop();
    ASSERT_EQ(code, 0) << err.str();

    cv::Mat disc = cv::Mat::zeros(large_.size(), CV_8UC1);
    cv::circle(disc, {disc.cols / 2, disc.rows / 2}, disc.cols / 20, cv::Scalar(255), -1);
    expectFullSizeRepair(options.output, disc, 12);
}

}  // namespace
}  // namespace pm::cli

#pragma GCC diagnostic pop
