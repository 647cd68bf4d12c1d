// The remote protocol's pure parts: the base64 picture codec, the server choice, the sizes sent
// and the local handling of an answer.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/remote/protocol.h"

namespace pm {
namespace {

// Uses EXPECT rather than ASSERT, which gtest allows only in functions returning void; on a failed
// read the failure is recorded and an empty Picture is returned so the calling test goes on.
Picture photo() {
    auto p = readPicture(PHOTOMEND_TEST_DATA_DIR "/fruits.jpg");
    EXPECT_TRUE(p);
    return p ? *p : Picture{};
}

TEST(RemoteBase64, EncodesWithCrLfEvery64CharactersAndDecodesThroughJunk) {
    // Ten bytes are three full groups of three plus one byte, so the 16 characters end in two
    // padding signs; the bytes 250 to 255 bring in the '+' and '/' symbols.
    const Bytes bytes = {0, 1, 2, 250, 251, 252, 253, 254, 255, 'a'};
    EXPECT_EQ(base64Encode(bytes), "AAEC+vv8/f7/YQ==");

    const Picture picture = photo();
    const std::string text = encodeToBase64String(picture);
    // Every line but the last holds 64 characters and ends in CR LF.
    size_t lineStart = 0;
    // Each search starts at the current line's start; the gap to the next CR LF must be exactly
    // 64, and the next line begins two characters on, past the break.
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", lineStart)) {
        ASSERT_EQ(end - lineStart, 64u);
        lineStart = end + 2;
    }
    EXPECT_LE(text.size() - lineStart, 64u);
    // Searching from two characters before the end finds a '\n' only if the text ends in a line
    // break.
    EXPECT_EQ(text.find('\n', text.size() - 2), std::string::npos) << "no line break after the last line";

    const std::optional<Picture> plain = decodeBase64ToImage(text);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->raster.size(), picture.raster.size());
    // Quotes, other line breaks and junk around and inside the text change nothing.
    std::string wrapped = "\"" + text + "\"\n";
    // The string grows with each insertion, so the junk goes in at 500, 1497, 2494 and so on; the
    // decoder must skip the '*' as well as the whitespace.
    for (size_t i = 500; i < wrapped.size(); i += 997) wrapped.insert(i, "\n \t*");
    const std::optional<Picture> noisy = decodeBase64ToImage("<<!?>> " + wrapped);
    ASSERT_TRUE(noisy);
    EXPECT_EQ(cv::norm(noisy->raster, plain->raster, cv::NORM_INF), 0);

    EXPECT_FALSE(decodeBase64ToImage(""));
    EXPECT_FALSE(decodeBase64ToImage("aGVsbG8gd29ybGQ="));  // "hello world": no picture
    // A picture cut short in transfer is no picture either.
    EXPECT_FALSE(decodeBase64ToImage(text.substr(0, text.size() / 2)));
}

TEST(RemoteBody, CarriesThePictureAsJsonAndTheServerReadsItBack) {
    const Picture picture = Picture::fromRaster(cv::Mat(30, 40, CV_8UC4, cv::Scalar(10, 200, 30, 255)));
    const std::string body = imageRequestBody(picture);
    // The needle is a backslash and r followed by a backslash and n, so the base64 text's CR LF
    // breaks appear as escapes inside the JSON string.
    EXPECT_NE(body.find("\\r\\n"), std::string::npos) << "line breaks travel as JSON escapes";
    const std::optional<std::string> value = imageValueOfBody(body);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, encodeToBase64String(picture));

    // Empty text, non-JSON, a JSON array, the wrong key and a non-string value, each of which must
    // be refused with a reason.
    const char* refused[] = {"", "not json", "[1,2]", "{\"image\": \"x\"}", "{\"image_val\": 5}"};
    for (const char* bad : refused) {
        std::string why;
        EXPECT_FALSE(imageValueOfBody(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

TEST(RemoteSwitch, OnlyAFieldOfExactlyOneSelectsThePrimaryServer) {
    const RemoteHosts hosts{"web.example:8443", "primary.example", "fallback.example", "colour.example"};
    struct Case {
        std::string answer;
        bool colorizePrimary;
        bool repairPrimary;
    };
    // The first field decides Colorize, the second AutoRepair and FaceRestore. A field counts only
    // when it is exactly "1": " 1" with its space and "1\n" with its break do not, a missing field
    // is false, and a third field is ignored.
    const Case cases[] = {
        {"1,1", true, true},    {"1,0", true, false},  {" 1,1", false, true}, {"1,1\n", true, false},
        {"1", true, false},     {"0,1", false, true},  {"", false, false},    {"1,1,1", true, true},
    };
    for (const Case& c : cases) {
        const auto flags = splitSwitchAnswer(c.answer);
        EXPECT_EQ(usesPrimaryServer(flags, RemoteTool::Colorize), c.colorizePrimary) << c.answer;
        EXPECT_EQ(usesPrimaryServer(flags, RemoteTool::AutoRepair), c.repairPrimary) << c.answer;
        EXPECT_EQ(usesPrimaryServer(flags, RemoteTool::FaceRestore), c.repairPrimary) << c.answer;
    }
    EXPECT_EQ(splitSwitchAnswer(",1,"), (std::vector<std::string>{"", "1", ""}));

    const std::vector<std::string> before = {"0", "0"};
    // With both flags "0" every tool goes to the fallback host: repair and face restore on port
    // 5015 with their own paths, colorize on port 5001.
    EXPECT_EQ(toolUrl(hosts, RemoteTool::AutoRepair, before), "https://fallback.example:5015/repairvlm");
    EXPECT_EQ(toolUrl(hosts, RemoteTool::FaceRestore, before), "https://fallback.example:5015/improveface");
    EXPECT_EQ(toolUrl(hosts, RemoteTool::Colorize, before), "https://fallback.example:5001/");
    const std::vector<std::string> both = {"1", "1"};
    // With the flags set, repair moves to the primary host, but colorize goes to the fourth host
    // of RemoteHosts.
    EXPECT_EQ(toolUrl(hosts, RemoteTool::AutoRepair, both), "https://primary.example:5015/repairvlm");
    EXPECT_EQ(toolUrl(hosts, RemoteTool::Colorize, both), "https://colour.example:5001/");
    EXPECT_EQ(switchScriptUrl(hosts), "https://web.example:8443/apps/vlm2022/vm_mntmode.php");
    EXPECT_EQ(hostNameOf("https://127.0.0.1:5015/repairvlm"), "127.0.0.1");
    EXPECT_EQ(hostNameOf("[::1]:5001"), "::1");
}

TEST(RemoteFaceRestore, SendsALongSideOf1024UnlessThePictureIsAlreadyMidSized) {
    struct Case {
        cv::Size in, out;
    };
    // Long sides above 1024 are scaled down to it, and 400 x 300 or 600 x 500 are scaled up to it,
    // while 800 x 600 and the squares here keep their size. The short side follows: 1000 x 3000
    // gives 1000 x 1024 / 3000 = 341.3, sent as 341.
    const Case cases[] = {{{2000, 1000}, {1024, 512}}, {{400, 300}, {1024, 768}}, {{800, 600}, {800, 600}},
                          {{700, 700}, {700, 700}},    {{300, 300}, {300, 300}},  {{1000, 3000}, {341, 1024}},
                          {{600, 500}, {1024, 853}}};
    for (const Case& c : cases) EXPECT_EQ(faceRestoreSendSize(c.in), c.out) << c.in;
    const Picture small = Picture::fromRaster(cv::Mat(300, 400, CV_8UC4, cv::Scalar(1, 2, 3, 255)));
    EXPECT_EQ(pictureForFaceRestore(small).raster.size(), cv::Size(1024, 768));
}

TEST(RemoteAnswer, ColourAnswersAreEnlargedTo2048AndSquaresKeepTheirSize) {
    const Picture answer = Picture::fromRaster(cv::Mat(1000, 1500, CV_8UC4, cv::Scalar(9, 99, 199, 255)));
    const RemoteOutcome wide = applyRemoteAnswer(answer, RemoteTool::Colorize, answer);
    // 1000 x 2048 / 1500 = 1365.3 gives the 1365 rows; only a repair answer carries a mask.
    EXPECT_EQ(wide.image.raster.size(), cv::Size(2048, 1365));
    EXPECT_TRUE(wide.mask.empty());
    const Picture square = Picture::fromRaster(cv::Mat(700, 700, CV_8UC1, cv::Scalar(80)));
    const RemoteOutcome kept = applyRemoteAnswer(square, RemoteTool::FaceRestore, square);
    EXPECT_EQ(kept.image.raster.size(), cv::Size(700, 700));
    EXPECT_EQ(kept.image.raster.channels(), 4) << "a grey answer becomes a colour working image";
}

TEST(RemoteAnswer, RepairFillsTheReturnedMaskScaledToTheSentPicture) {
    // A flat picture with a bright scratch; the server's mask covers it at half the size.
    cv::Mat rgba(200, 300, CV_8UC4, cv::Scalar(90, 120, 150, 255));
    cv::line(rgba, {20, 100}, {280, 100}, cv::Scalar(255, 255, 255, 255), 3);
    const Picture sent = Picture::fromRaster(rgba);
    cv::Mat halfMask = cv::Mat::zeros(100, 150, CV_8UC1);
    // The mask is half the size in each direction, so its line at row 50 lies over the scratch
    // drawn at row 100.
    cv::line(halfMask, {10, 50}, {140, 50}, cv::Scalar(255), 3);

    const RemoteOutcome fixed = applyRemoteAnswer(Picture::fromRaster(halfMask), RemoteTool::AutoRepair, sent);
    // The mask is scaled to the sent 300 x 200, while the filled image is enlarged to a long side
    // of 2048.
    ASSERT_EQ(fixed.mask.size(), rgba.size());
    EXPECT_EQ(fixed.mask.type(), CV_8UC1);
    EXPECT_EQ(fixed.image.raster.size(), cv::Size(2048, 1365));
    // Back at the sent size, the scratch is gone.
    cv::Mat back;
    // Area resampling back to 300 x 200 lets the scratch's centre pixel, at row 100 and column
    // 150, be compared with the flat value 90.
    cv::resize(fixed.image.raster, back, rgba.size(), 0, 0, cv::INTER_AREA);
    EXPECT_LT(std::abs(back.at<cv::Vec4b>(100, 150)[0] - 90), 12);

    // A colour mask is taken as grey; an all-black mask leaves the picture as sent.
    cv::Mat colourMask;
    cv::cvtColor(halfMask, colourMask, cv::COLOR_GRAY2RGBA);
    EXPECT_EQ(applyRemoteAnswer(Picture::fromRaster(colourMask), RemoteTool::AutoRepair, sent).mask.channels(), 1);
    const RemoteOutcome none =
        applyRemoteAnswer(Picture::fromRaster(cv::Mat::zeros(100, 150, CV_8UC1)), RemoteTool::AutoRepair, sent);
    EXPECT_EQ(cv::norm(none.image.raster, dupImg(sent).raster, cv::NORM_INF), 0)
        << "an all-black mask changes no pixel; the picture is only enlarged";
}

// An answer keeps the sent picture's proportions, within a pixel of rounding, and is no longer
// than 2048 pixels or the sent picture, whichever is longer; one that does not is refused from
// its header, before it is decoded.
TEST(RemoteAnswer, ItsSizeMustFitThePictureSent) {
    struct Case {
        cv::Size sent, answer;
        bool fits;
    };
    // Against 1024 x 683, 1500 x 1000 fits since 1500 x 683 / 1024 = 1000.4, while 1024 x 700 and
    // the swapped 683 x 1024 break the proportions. 3000 x 2000 is longer than 2048 and than the
    // sent picture, but a 3000 x 3000 answer to a 3000 x 3000 picture fits.
    const Case cases[] = {
        {{1024, 683}, {1024, 683}, true},   {{1024, 683}, {512, 341}, true},  {{1024, 683}, {1500, 1000}, true},
        {{1024, 683}, {2048, 1366}, true},  {{1024, 683}, {1024, 700}, false}, {{1024, 683}, {683, 1024}, false},
        {{1024, 683}, {3000, 2000}, false}, {{3000, 3000}, {3000, 3000}, true}, {{64, 48}, {9999, 9999}, false},
        {{64, 48}, {0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(answerSizeFits(c.sent, c.answer), c.fits) << c.sent << " -> " << c.answer;

    const Picture sent = Picture::fromRaster(cv::Mat(48, 64, CV_8UC4, cv::Scalar(1, 2, 3, 255)));
    std::string why;
    const std::string half = base64Encode(encodePng(Picture::fromRaster(cv::Mat(24, 32, CV_8UC1, cv::Scalar(255)))));
    // A 32 x 24 answer to a 64 x 48 picture keeps its proportions at half the size and is
    // accepted.
    ASSERT_TRUE(decodeRemoteAnswer(half, sent, &why)) << why;
    const std::string square = base64Encode(encodePng(Picture::fromRaster(cv::Mat(64, 64, CV_8UC1, cv::Scalar(0)))));
    EXPECT_FALSE(decodeRemoteAnswer(square, sent, &why));
    EXPECT_NE(why.find("64x64"), std::string::npos) << why;
    EXPECT_FALSE(decodeRemoteAnswer("bm90IGEgcGljdHVyZQ==", sent, &why));
}

}  // namespace
}  // namespace pm
