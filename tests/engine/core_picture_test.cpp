// The image model: byte orders, sizes, and the codecs' refusal of files that are not photos.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/conversions.h"
#include "engine/core/log.h"

namespace pm {
namespace {

// Builds an h-row by w-column four-channel raster with the scalar's four bytes in every pixel, in
// the order given, so the tests below read {255, 0, 0, 255} as red in R, G, B, A order.
Picture solidPicture(int w, int h, cv::Scalar rgba) {
    return Picture::fromRaster(cv::Mat(h, w, CV_8UC4, rgba));
}

TEST(PictureConversions, ByteOrdersOfTheWorkingMatrixAndTheGreyMatrix) {
    const Picture red = solidPicture(4, 3, {255, 0, 0, 255});
    const Picture blue = solidPicture(4, 3, {0, 0, 255, 255});

    // Decoded bytes are R, G, B, 255 and the grey weighting has red and blue exchanged.
    EXPECT_EQ(cvMatWithImage(red).at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));
    // Red and blue weights are exchanged: under the usual 0.299, 0.587, 0.114 luma weights, pure
    // red gives 76 and pure blue gives 29, but here red 255 gives 29 and blue gives 76.
    EXPECT_EQ(cvMatGrayFromUIImage(red).at<uchar>(0, 0), 29);
    EXPECT_EQ(cvMatGrayFromUIImage(blue).at<uchar>(0, 0), 76);

    // The working matrix is B, G, R, A; the display wrapper reads B, G, R, A back.
    const cv::Mat work = imageMatFromPicture(red);
    EXPECT_EQ(work.type(), CV_8UC4);
    // The R, G, B, A red pixel comes back as B, G, R, A, so the 255 moves to the third byte; the
    // corner pixel (row 2, column 3) shows that every pixel is swapped.
    EXPECT_EQ(work.at<cv::Vec4b>(2, 3), cv::Vec4b(0, 0, 255, 255));
    // Reading the B, G, R, A working pixel (0, 0, 255, 255) restores the raster's red (255, 0, 0,
    // 255).
    EXPECT_EQ(UIImageFromCVMat(work).raster.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));
    // A matrix in R, G, B, A order shows with red and blue exchanged.
    EXPECT_EQ(UIImageFromCVMat(cvMatWithImage(red)).raster.at<cv::Vec4b>(0, 0),
              cv::Vec4b(0, 0, 255, 255));
    // OpenCV's own bridge keeps R, G, B, A as it is.
    EXPECT_EQ(MatToUIImage(cvMatWithImage(red)).raster.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));
}

TEST(PictureConversions, GreyPicturesStayOneChannelAndOwnTheirPixels) {
    const Picture grey = Picture::fromRaster(cv::Mat(5, 7, CV_8UC1, cv::Scalar(90)));
    cv::Mat m = cvMatWithImage(grey);
    ASSERT_EQ(m.type(), CV_8UC1);
    m.setTo(0);
    // The matrix must be a copy: zeroing it leaves the picture's raster at 90.
    EXPECT_EQ(grey.raster.at<uchar>(0, 0), 90) << "writing into the matrix changed the picture";
    EXPECT_EQ(cvMatGrayFromUIImage(grey).at<uchar>(4, 6), 90);
    // A grey value fills all three colour bytes, and the alpha byte is opaque.
    EXPECT_EQ(imageMatFromPicture(grey).at<cv::Vec4b>(0, 0), cv::Vec4b(90, 90, 90, 255));
}

TEST(PictureConversions, SizesTruncateAndDupImgScalesTheLongSideTo2048) {
    Picture p = solidPicture(301, 201, {10, 20, 30, 255});
    // The raster stays 301 by 201; only the width and height fields change. The matrix size
    // follows these fields, cut toward zero: 300.7 gives 300 and 200.2 gives 200.
    p.width = 300.7;
    p.height = 200.2;
    EXPECT_EQ(cvMatWithImage(p).size(), cv::Size(300, 200));
    // A target height of 682.67 is cut to 682.
    EXPECT_EQ(cvMatWithImage(imageWithImage(p, 1024, 682.67)).size(), cv::Size(1024, 682));

    struct Case { int w, h, ew, eh; };
    // The longer side becomes 2048 and the other side keeps the ratio: 1500 * 2048 / 3000 = 1024.
    // The 1000 by 2000 case is enlarged, while the 700 square comes back unchanged.
    for (const Case c : {Case{3000, 1500, 2048, 1024}, Case{1000, 2000, 1024, 2048}, Case{700, 700, 700, 700}}) {
        const Picture d = dupImg(solidPicture(c.w, c.h, {1, 2, 3, 255}));
        EXPECT_EQ(cvMatWithImage(d).size(), cv::Size(c.ew, c.eh)) << c.w << "x" << c.h;
    }
}

TEST(PictureConversions, ChangeTestIsTrueOnlyForDifferentPictures) {
    const Picture a = solidPicture(6, 6, {0, 0, 0, 255});
    // The clone holds the same bytes in separate storage, so equal content, not shared memory, is
    // what gives false.
    Picture b = Picture::fromRaster(a.raster.clone());
    EXPECT_FALSE(imageIsEqualTo(a, a));
    EXPECT_FALSE(imageIsEqualTo(a, b));
    b.raster.at<cv::Vec4b>(5, 5)[1] = 1;
    // A change of one byte in one channel of one pixel counts as different.
    EXPECT_TRUE(imageIsEqualTo(a, b));
    // A different size counts as different even when every pixel has the same value.
    EXPECT_TRUE(imageIsEqualTo(a, solidPicture(6, 7, {0, 0, 0, 255})));
}

// A JPEG whose EXIF header says the camera was turned: orientation 6 (rotate clockwise).
Bytes withExifOrientation(const Bytes& jpeg, unsigned char orientation) {
    const unsigned char app1[] = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 0x2A,
                                  0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation,
                                  0, 0, 0, 0, 0, 0};
    // The segment goes in right after the first two bytes of the JPEG, ahead of its other
    // segments; the rest is copied unchanged behind it.
    Bytes out(jpeg.size() + sizeof(app1));
    std::copy(jpeg.begin(), jpeg.begin() + 2, out.begin());
    std::copy(std::begin(app1), std::end(app1), out.begin() + 2);
    std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 2 + sizeof(app1));
    return out;
}

TEST(PhotoCodec, DecodesUprightAndRoundTrips) {
    cv::Mat raster(20, 40, CV_8UC4, cv::Scalar(200, 30, 30, 255));
    raster(cv::Rect(0, 0, 10, 20)).setTo(cv::Scalar(30, 200, 30, 255));  // green on the left
    const Picture landscape = Picture::fromRaster(raster);

    const auto png = decodePicture(encodePng(landscape));
    ASSERT_TRUE(png);
    EXPECT_FALSE(imageIsEqualTo(*png, landscape)) << "PNG must round-trip exactly";

    // After the orientation is applied, the 40-wide, 20-tall raster must decode 20 wide and 40
    // tall, and the green strip from columns 0 to 9 must end up in rows 0 to 9. Row 2, column 10
    // lies inside that strip.
    const auto turned = decodePicture(withExifOrientation(encodeJpeg(landscape, 1.0), 6));
    ASSERT_TRUE(turned);
    ASSERT_EQ(turned->raster.size(), cv::Size(20, 40)) << "a portrait photo must open upright";
    const cv::Vec4b top = turned->raster.at<cv::Vec4b>(2, 10);
    EXPECT_GT(top[1], 150) << "the left edge of the stored raster becomes the top";
    EXPECT_EQ(top[3], 255);

    const auto grey = decodePicture(encodePng(Picture::fromRaster(cv::Mat(8, 8, CV_8UC1, cv::Scalar(7)))));
    ASSERT_TRUE(grey);
    EXPECT_TRUE(grey->isGrey());
}

TEST(PhotoCodec, RefusesWhatIsNotACompletePhoto) {
    const Bytes jpeg = encodeJpeg(solidPicture(64, 48, {9, 99, 199, 255}), 0.9);
    const Bytes png = encodePng(solidPicture(64, 48, {9, 99, 199, 255}));
    Bytes hugePng = png;  // the header claims 20000 x 20000 pixels
    for (int i : {16, 20}) {
        hugePng[i] = 0; hugePng[i + 1] = 0; hugePng[i + 2] = 0x4E; hugePng[i + 3] = 0x20;
    }
    const std::string text = "just some words, not a photo";
    struct Case { const char* name; Bytes bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"text", Bytes(text.begin(), text.end())},
        {"truncated jpeg", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3)},
        {"truncated png", Bytes(png.begin(), png.begin() + png.size() - 20)},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 4)},
        {"huge png", hugePng},
    };
    // Each bad input must fail, and its error must be non-empty and fit on one line.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodePicture(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
    // The uncut JPEG still decodes, so the failures above come from the damage alone.
    EXPECT_TRUE(decodePicture(jpeg));
    // The size is read as width by height, 64 by 48.
    EXPECT_EQ(probeImageSize(jpeg), cv::Size(64, 48));
}

// Files are refused before they are read when they cannot be photos: reading a device or a
// huge file whole would hang or exhaust memory first.
TEST(PhotoCodec, ReadsOnlyRegularFilesOfAPhotosSize) {
    namespace fs = std::filesystem;
    // The process id in the folder name keeps concurrent runs apart.
    const fs::path dir = fs::temp_directory_path() / ("pm-read-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path huge = dir / "huge.jpg";
    { std::ofstream(huge) << "x"; }
    // One byte past the limit is enough to be refused.
    fs::resize_file(huge, static_cast<std::uintmax_t>(kMaxPhotoFileBytes) + 1);  // sparse: costs no disk
    const fs::path photo = dir / "photo.jpg";
    const Bytes jpeg = encodeJpeg(solidPicture(8, 8, {1, 2, 3, 255}), 0.9);
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());

    struct Case { std::string path; const char* fragment; };
    const Case cases[] = {
        {dir.string(), "folder"},
        {"/dev/zero", "not a photo file"},
        {(dir / "missing.jpg").string(), "cannot open"},
        {huge.string(), "too large"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Each refusal must name its cause: the error has to contain the case's fragment.
        EXPECT_FALSE(readPicture(c.path, &error)) << c.path;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.path << ": " << error;
    }
    EXPECT_TRUE(readPicture(photo.string()));
    fs::remove_all(dir);
}

TEST(PhotoCodec, AtomicWriteReplacesWholeFilesAndReportsFailures) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("pm-atomic-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "lastSaved.jpg").string();
    ASSERT_TRUE(writeFileAtomically(path, Bytes(1000, 1)));
    // Rewriting with 10 bytes over 1000 must leave exactly 10, so the file is replaced whole and
    // no tail of the old content survives.
    ASSERT_TRUE(writeFileAtomically(path, Bytes(10, 2)));
    EXPECT_EQ(fs::file_size(path), 10u);
    // Only the target file may remain in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary left behind";

    std::string error;
    // Writing into a folder that does not exist must fail and set the error.
    EXPECT_FALSE(writeFileAtomically((dir / "missing" / "x.jpg").string(), Bytes(3, 3), &error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}

TEST(Log, CapturesFormattedLines) {
    LogCapture capture;
    // printf formatting: %f prints six decimal places, so 2.0 appears as 2.000000.
    logLine("Chosen res %d of %f", 1024, 2.0);
    EXPECT_TRUE(capture.contains("Chosen res 1024 of 2.000000"));
}

}  // namespace
}  // namespace pm
