// photomend-server through its own HTTPS ports: pictures in and out at the sent size, clear
// 400s and 413s, and a server that keeps serving after every bad request.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/remote/https_client.h"
#include "engine/remote/protocol.h"
#include "server/server.h"
#include "support/https_peer.h"

#ifndef PHOTOMEND_FACE_CASCADE
// Used only when the build defines no cascade path; the path goes to engineAlgorithms in SetUp
// along with the gallery folder.
#define PHOTOMEND_FACE_CASCADE "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml"
#endif

namespace pm {
namespace {

// Each test gets its own server, bound to an address no parallel test process uses, with a
// throw-away certificate issued for exactly that address.
class ServerTest : public ::testing::Test {
protected:
    // The options must be filled in before the server is built from them. If start() fails, the
    // ASSERT ends the test before its body, and the error text is the reason.
    void SetUp() override {
        options_.bindHost = address_;
        options_.certFile = certificate_.cert;
        options_.keyFile = certificate_.key;
        options_.maxBodyBytes = kMaxBody;
        server_ = std::make_unique<server::PhotomendServer>(
            options_, server::engineAlgorithms(PHOTOMEND_FACE_CASCADE, PHOTOMEND_GALLERY_DIR));
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
    }

    // Defaults to the repair port 5015; colorisation is reached only through 5001. The server's
    // own certificate file goes to the client with the request.
    HttpsResponse post(const std::string& path, const std::string& body, int port = 5015) {
        return httpsRequest({"https://" + address_ + ":" + std::to_string(port) + path, "POST", body,
                             {"Content-Type: application/json"}, 60, certificate_.cert, nullptr});
    }
    HttpsResponse get(const std::string& path) {
        return httpsRequest({"https://" + address_ + ":5015" + path, "GET", "", {}, 10, certificate_.cert, nullptr});
    }

    // 24u << 20 is 25,165,824 bytes (24 MiB). The server is given this limit, and the tests check
    // bodies just under and one byte over it.
    static constexpr std::size_t kMaxBody = 24u << 20;
    std::string address_ = testing::uniqueLoopbackAddress();
    // Members are initialised in declaration order. address_ must come before this line, because
    // the certificate is issued for it.
    testing::ThrowAwayCertificate certificate_{{address_}};
    server::ServerOptions options_;
    std::unique_ptr<server::PhotomendServer> server_;
};

TEST_F(ServerTest, EachEndpointAnswersAPictureOfTheSentSize) {
    // No switchAnswer is set in options_, so "1,1" is the server's default reply; the
    // request-handler test sets "0,1" to show the option is used.
    EXPECT_EQ(get("/apps/vlm2022/vm_mntmode.php").body, "1,1");
    const HttpsResponse video = get("/apps/vmr2022/videoofthemonth.php");
    EXPECT_EQ(video.status, 200);
    EXPECT_EQ(video.body, "") << "no link is configured";

    auto photo = readPicture(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
    ASSERT_TRUE(photo);
    const std::string body = imageRequestBody(*photo);
    struct Case {
        const char* path;
        int port;
        int channels;
    };
    // /repairvlm answers a single-channel picture, while the other two answer four channels. All
    // three must keep the sent width and height.
    for (const Case& c : {Case{"/repairvlm", 5015, 1}, Case{"/improveface", 5015, 4}, Case{"/", 5001, 4}}) {
        const HttpsResponse r = post(c.path, body, c.port);
        ASSERT_EQ(r.status, 200) << c.path << ": " << r.body.substr(0, 200);
        const std::optional<Picture> answer = decodeBase64ToImage(r.body);
        ASSERT_TRUE(answer) << c.path;
        EXPECT_EQ(answer->raster.size(), photo->raster.size()) << c.path;
        EXPECT_EQ(answer->raster.channels(), c.channels) << c.path;
    }
}

TEST_F(ServerTest, BadRequestsGetA4xxAndTheServerKeepsServing) {
    struct Case {
        std::string body;
        int status;
    };
    const Picture tiny = Picture::fromRaster(cv::Mat(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 255)));
    std::string truncated = encodeToBase64String(tiny);
    // Cutting the base64 text in half leaves a string that is still valid base64 but cuts off the
    // encoded picture partway.
    truncated.resize(truncated.size() / 2);
    // The protocol carries JPEG and PNG: a TIFF is refused however well it would decode.
    Bytes tiff;
    ASSERT_TRUE(cv::imencode(".tif", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), tiff));
    // Every body is malformed in a different way: not JSON, the wrong key, a non-string value,
    // text that decodes but is no picture, a cut-off picture, a format the protocol refuses, and
    // one byte over the limit.
    const Case cases[] = {
        {"", 400},
        {"{not json", 400},
        {"{\"image\": \"abc\"}", 400},
        {"{\"image_val\": 42}", 400},
        {"{\"image_val\": \"aGVsbG8gd29ybGQ=\"}", 400},
        {"{\"image_val\": \"" + truncated + "\"}", 400},
        {"{\"image_val\": \"" + base64Encode(tiff) + "\"}", 400},
        {std::string(kMaxBody + 1, 'x'), 413},
    };
    for (const Case& c : cases) {
        // Both repair paths must refuse the same way. The server is still running after each case,
        // which shows that a refusal never takes it down.
        for (const char* path : {"/repairvlm", "/improveface"}) {
            const HttpsResponse r = post(path, c.body);
            EXPECT_EQ(r.status, c.status) << path << " " << c.body.substr(0, 40);
            EXPECT_FALSE(r.body.empty()) << "the answer says why";
        }
    }
    // A picture with more pixels than the server takes is refused before it is decoded.
    const Picture huge = Picture::fromRaster(cv::Mat(4200, 4200, CV_8UC1, cv::Scalar(0)));
    EXPECT_EQ(post("/", imageRequestBody(huge), 5001).status, 413);
    EXPECT_EQ(get("/apps/vlm2022/vm_mntmode.php").body, "1,1") << "still serving";
}

TEST_F(ServerTest, AdmitsA2048PixelPhotoAtTheBestJpegQuality) {
    auto photo = readPicture(PHOTOMEND_TEST_DATA_DIR "/baboon.jpg");
    ASSERT_TRUE(photo);
    // The largest picture the editor sends: a 2048-pixel working image of a detailed photo, with
    // noise so the JPEG cannot get small.
    Picture big = dupImg(imageWithImage(*photo, 1500, 1000));
    cv::Mat noise(big.raster.size(), big.raster.type());
    // The upper bound of the fourth channel is 0, so only the first three channels get noise. The
    // 8-bit addition saturates at 255.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar(40, 40, 40, 0));
    big.raster += noise;
    const std::string body = imageRequestBody(big);
    // 3u << 20 is 3 MiB. Together with the next check, this puts the body between 3 MiB and the
    // server's 24 MiB limit.
    ASSERT_GT(body.size(), 3u << 20) << "a realistic worst case";
    ASSERT_LT(body.size(), kMaxBody);
    const HttpsResponse r = post("/", body, 5001);
    ASSERT_EQ(r.status, 200);
    const std::optional<Picture> answer = decodeBase64ToImage(r.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->raster.size(), cv::Size(2048, 1365));
}

// The answers without the transport: each port serves its own paths, each with its one method.
TEST(RequestHandler, EachPortAnswersOnlyItsOwnPathsAndMethods) {
    // The same identity function stands in for all three algorithms. Any answered picture
    // therefore keeps the sent 9 × 6 size, and no real engine is loaded.
    const auto same = [](const cv::Mat& bgr) { return bgr.clone(); };
    server::ServerOptions options;
    options.switchAnswer = "0,1";
    options.videoOfTheMonth = "https://video.example/v";
    const server::RequestHandler handler(options, {same, same, same});
    const std::string body =
        imageRequestBody(Picture::fromRaster(cv::Mat(6, 9, CV_8UC4, cv::Scalar(10, 20, 30, 255))));
    using server::ServerPort;
    struct Case {
        ServerPort port;
        const char* method;
        const char* path;
        int status;
        const char* answer;  // null: not checked
    };
    // On a port's own path, the wrong method gives 405. A path that belongs to the other port
    // gives 404. HEAD is accepted wherever GET is.
    const Case cases[] = {
        {ServerPort::Repair, "GET", "/apps/vlm2022/vm_mntmode.php", 200, "0,1"},
        {ServerPort::Repair, "HEAD", "/apps/vlm2022/vm_mntmode.php", 200, "0,1"},
        {ServerPort::Repair, "GET", "/apps/vmr2022/videoofthemonth.php", 200, "https://video.example/v"},
        {ServerPort::Repair, "POST", "/apps/vlm2022/vm_mntmode.php", 405, nullptr},
        {ServerPort::Repair, "POST", "/repairvlm", 200, nullptr},
        {ServerPort::Repair, "POST", "/improveface", 200, nullptr},
        {ServerPort::Repair, "GET", "/repairvlm", 405, nullptr},
        {ServerPort::Repair, "POST", "/", 404, nullptr},
        {ServerPort::Colorize, "POST", "/", 200, nullptr},
        {ServerPort::Colorize, "GET", "/", 405, nullptr},
        {ServerPort::Colorize, "POST", "/repairvlm", 404, nullptr},
        {ServerPort::Colorize, "GET", "/apps/vlm2022/vm_mntmode.php", 404, nullptr},
    };
    for (const Case& c : cases) {
        const server::ServerAnswer a = handler.answer({c.port, c.method, c.path, body});
        EXPECT_EQ(a.status, c.status) << c.method << " " << c.path;
        if (c.answer) {
            EXPECT_EQ(a.body, c.answer) << c.path;
        }
        // A 200 with no text to compare must carry a picture of the sent size.
        if (c.status == 200 && !c.answer) {
            const auto picture = decodeBase64ToImage(a.body);
            ASSERT_TRUE(picture) << c.path;
            EXPECT_EQ(picture->raster.size(), cv::Size(9, 6));
        }
        if (c.status != 200) {
            EXPECT_FALSE(a.body.empty()) << "a refusal says why";
        }
    }
    // The calls run one after another, so at most one decoded picture exists at a time. Zero live
    // pictures afterwards means none were kept.
    EXPECT_EQ(handler.liveDecodedPictures(), 0);
    EXPECT_EQ(handler.peakDecodedPictures(), 1);
}

}  // namespace
}  // namespace pm
