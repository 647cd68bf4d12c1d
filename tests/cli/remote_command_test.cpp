// photomend-cli remote against an HTTPS peer the test runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include <opencv2/imgproc.hpp>

#include "cli/remote_command.h"
#include "engine/core/codec.h"
#include "engine/remote/protocol.h"
#include "support/https_peer.h"

namespace pm::cli {
namespace {

// Gives each test an output folder and an HTTPS peer whose mode page answers "0,0"; the options
// point at that peer and trust its CA file.
class RemoteCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named only by the process id, so it depends on TearDown removing it after
        // each test.
        dir_ = std::filesystem::temp_directory_path() / ("pm-remote-cli-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        peer_.repairPort().Get("/apps/vlm2022/vm_mntmode.php", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("0,0", "text/plain");
        });
        options_.photo = PHOTOMEND_TEST_DATA_DIR "/fruits.jpg";
        options_.output = (dir_ / "out.png").string();
        options_.server = "https://" + peer_.address();
        options_.caFile = peer_.caFile();
    }
    void TearDown() override {
        peer_.stop();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    testing::HttpsPeer peer_;
    RemoteOptions options_;
};

TEST_F(RemoteCommandTest, WritesTheFilledPhotoAt2048PixelsOrOneErrorLine) {
    // The handler captures status by reference and reads it on every request. Setting it to 500
    // later makes the second run fail without registering a new handler.
    int status = 200;
    peer_.repairPort().Post("/repairvlm", [&](const httplib::Request& req, httplib::Response& res) {
        const auto sent = decodeBase64ToImage(*imageValueOfBody(req.body));
        res.status = status;
        if (status != 200 || !sent) return;
        cv::Mat mask = cv::Mat::zeros(sent->raster.size(), CV_8UC1);
        cv::circle(mask, {mask.cols / 2, mask.rows / 2}, 10, cv::Scalar(255), -1);
        res.set_content(base64Encode(encodePng(Picture::fromRaster(mask))), "text/plain");
    });
    ASSERT_TRUE(peer_.start());
    options_.tool = "repair";
    std::ostringstream err;
    ASSERT_EQ(runRemote(options_, err), 0) << err.str();
    const auto written = readPicture(options_.output);
    ASSERT_TRUE(written);
    // The longer side of the written photo is 2048 pixels.
    EXPECT_EQ(std::max(written->raster.cols, written->raster.rows), 2048);

    status = 500;
    // Removing the first output first lets the exists check show that the failing run wrote
    // nothing.
    std::filesystem::remove(options_.output);
    std::ostringstream failed;
    EXPECT_EQ(runRemote(options_, failed), 1);
    const std::string message = failed.str();
    EXPECT_NE(message.find("status 500"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1);
    EXPECT_FALSE(std::filesystem::exists(options_.output)) << "nothing is written on failure";
}

TEST_F(RemoteCommandTest, RefusesPlainHttpAndPaths) {
    options_.tool = "colorize";
    // One server is plain HTTP and the other has a path; both must be refused with a message
    // naming --server.
    for (const char* server : {"http://example.org", "example.org/some/path"}) {
        options_.server = server;
        std::ostringstream err;
        EXPECT_EQ(runRemote(options_, err), 1) << server;
        EXPECT_NE(err.str().find("--server"), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace pm::cli
