// Scanners' files: TIFF of 8 and 16 bits per channel, grey and colour, compressed or not, with
// several pages; WebP and BMP; and the 16-bit export that keeps the scan's own values.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/core/codec.h"
#include "engine/core/resources.h"
#include "engine/fullres/deep_export.h"
#include "engine/fullres/replay.h"

namespace pm {
namespace {

// A smooth gradient with a different slope per channel, so a swapped channel or a lost low
// byte shows.
cv::Mat gradient(cv::Size size, int depth, int channels) {
    cv::Mat m(size, CV_MAKETYPE(depth, channels));
    const double top = depth == CV_16U ? 65535.0 : 255.0;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = top * (0.1 + 0.8 * (x * (c + 1) + y * (3 - c)) / (4.0 * (size.width + size.height)));
                if (depth == CV_16U) m.ptr<ushort>(y)[x * channels + c] = cv::saturate_cast<ushort>(v);
                else m.ptr<uchar>(y)[x * channels + c] = cv::saturate_cast<uchar>(v);
            }
    return m;
}

Bytes encoded(const std::string& ext, const cv::Mat& m, const std::vector<int>& params = {}) {
    Bytes out;
    EXPECT_TRUE(cv::imencode(ext, m, out, params)) << ext;
    return out;
}

// The 8-bit picture a 16-bit or 8-bit B, G, R (or grey) matrix should decode to, as R, G, B, A.
cv::Mat expectedRaster(const cv::Mat& source) {
    cv::Mat eight = source;
    if (source.depth() == CV_16U) source.convertTo(eight, CV_8U, 1.0 / 257.0);
    if (eight.channels() == 1) return eight;
    cv::Mat rgba;
    cv::cvtColor(eight, rgba, cv::COLOR_BGR2RGBA);
    return rgba;
}

TEST(ScanFiles, DecodesEveryDepthLayoutAndCompression) {
    const cv::Size size(37, 23);  // odd sizes catch row padding and strip rounding
    const std::vector<int> lzw = {cv::IMWRITE_TIFF_COMPRESSION, 5};
    const std::vector<int> none = {cv::IMWRITE_TIFF_COMPRESSION, 1};
    struct Case {
        const char* name;
        Bytes bytes;
        cv::Mat source;
        ImageFormat format;
        int bits;
    };
    const cv::Mat grey16 = gradient(size, CV_16U, 1), colour16 = gradient(size, CV_16U, 3);
    const cv::Mat grey8 = gradient(size, CV_8U, 1), colour8 = gradient(size, CV_8U, 3);
    const Case cases[] = {
        {"tiff 16-bit grey lzw", encoded(".tif", grey16, lzw), grey16, ImageFormat::Tiff, 16},
        {"tiff 16-bit colour lzw", encoded(".tif", colour16, lzw), colour16, ImageFormat::Tiff, 16},
        {"tiff 16-bit colour uncompressed", encoded(".tif", colour16, none), colour16, ImageFormat::Tiff, 16},
        {"tiff 8-bit grey uncompressed", encoded(".tif", grey8, none), grey8, ImageFormat::Tiff, 8},
        {"tiff 8-bit colour lzw", encoded(".tif", colour8, lzw), colour8, ImageFormat::Tiff, 8},
        {"png 16-bit colour", encoded(".png", colour16), colour16, ImageFormat::Png, 16},
        {"webp lossless", encoded(".webp", colour8, {cv::IMWRITE_WEBP_QUALITY, 101}), colour8, ImageFormat::WebP, 8},
        {"bmp colour", encoded(".bmp", colour8), colour8, ImageFormat::Bmp, 8},
        {"bmp grey", encoded(".bmp", grey8), grey8, ImageFormat::Bmp, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = probeImage(c.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->format, c.format);
        EXPECT_EQ(header->size, size);
        EXPECT_EQ(header->bitsPerChannel, c.bits);
        EXPECT_EQ(header->pages, 1);
        EXPECT_TRUE(isCompleteImageStream(c.bytes));
        std::string error;
        const auto picture = decodePicture(c.bytes, &error);
        ASSERT_TRUE(picture) << error;
        const cv::Mat expected = expectedRaster(c.source);
        ASSERT_EQ(picture->raster.type(), expected.type());
        // 16-bit values reach 8 bits through the decoder's own rounding: at most one step off.
        EXPECT_LE(cv::norm(picture->raster, expected, cv::NORM_INF), c.bits == 16 ? 1.0 : 0.0);
    }
}

TEST(ScanFiles, ASeveralPageScanOpensAtItsFirstPageAndSaysSo) {
    const std::vector<cv::Mat> pages = {cv::Mat(20, 30, CV_16UC3, cv::Scalar(1000, 20000, 60000)),
                                        cv::Mat(20, 30, CV_16UC3, cv::Scalar(9, 9, 9)),
                                        cv::Mat(40, 10, CV_16UC1, cv::Scalar(5))};
    const std::string file = testing::TempDir() + "pages.tif";
    ASSERT_TRUE(cv::imwrite(file, pages));
    const auto bytes = readPhotoFile(file);
    std::remove(file.c_str());
    ASSERT_TRUE(bytes);
    const auto header = probeImage(*bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->pages, 3);
    EXPECT_EQ(header->size, cv::Size(30, 20));
    const auto picture = decodePicture(*bytes);
    ASSERT_TRUE(picture);
    // The first page, as R, G, B, A (the decoder rounds 16 bits to 8 its own way).
    const cv::Vec4b first = picture->raster.at<cv::Vec4b>(5, 5);
    EXPECT_LE(cv::norm(cv::Vec4d(first), cv::Vec4d(233, 78, 4, 255), cv::NORM_INF), 1.0);
    EXPECT_EQ(pagesNotice("pages.tif", *bytes), "pages.tif has 3 pages; only the first is opened");
    EXPECT_EQ(pagesNotice("one.png", encoded(".png", pages[0])), "");
}

TEST(ScanFiles, RefusesBrokenScannerFilesInOneLine) {
    const cv::Mat colour = gradient({64, 48}, CV_16U, 3);
    const Bytes tiff = encoded(".tif", colour, {cv::IMWRITE_TIFF_COMPRESSION, 1});
    const Bytes bmp = encoded(".bmp", gradient({64, 48}, CV_8U, 3));
    const Bytes webp = encoded(".webp", gradient({64, 48}, CV_8U, 3), {cv::IMWRITE_WEBP_QUALITY, 90});
    Bytes hugeTiff = tiff;  // the strips say 64 x 48, the header 100000 x 100000
    {
        // OpenCV writes little-endian TIFF whose first directory holds ImageWidth and ImageLength
        // as LONG or SHORT; overwrite both values wherever they sit.
        const auto header = probeImage(tiff);
        ASSERT_TRUE(header);
        const uint32_t ifd = tiff[4] | (tiff[5] << 8) | (tiff[6] << 16) | (uint32_t(tiff[7]) << 24);
        const int n = tiff[ifd] | (tiff[ifd + 1] << 8);
        for (int i = 0; i < n; ++i) {
            const size_t e = ifd + 2 + 12 * size_t(i);
            const int tag = tiff[e] | (tiff[e + 1] << 8);
            if (tag != 256 && tag != 257) continue;
            hugeTiff[e + 2] = 4;  // LONG
            hugeTiff[e + 3] = 0;
            const uint32_t v = 100000;
            for (int k = 0; k < 4; ++k) hugeTiff[e + 8 + k] = static_cast<unsigned char>(v >> (8 * k));
        }
    }
    const cv::Mat floats(8, 8, CV_32FC1, cv::Scalar(0.5));
    struct Case { const char* name; Bytes bytes; const char* fragment; };
    const Case cases[] = {
        {"truncated tiff", Bytes(tiff.begin(), tiff.begin() + tiff.size() / 2), "truncated"},
        {"tiff header only", Bytes(tiff.begin(), tiff.begin() + 8), "truncated"},
        {"no photo at all", Bytes{'I', 'I', '+', 0, 8, 0, 0, 0}, "not a JPEG, PNG, TIFF, WebP or BMP photo"},
        {"huge tiff", hugeTiff, "too large"},
        {"floating-point tiff", encoded(".tif", floats), "32 bits per channel"},
        {"truncated bmp", Bytes(bmp.begin(), bmp.begin() + bmp.size() - 100), "truncated"},
        {"truncated webp", Bytes(webp.begin(), webp.begin() + webp.size() - 10), "truncated"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodePicture(c.bytes, &error)) << c.name;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
    }
}

// The remote protocol carries JPEG and PNG only: a TIFF that came over the network is not a
// picture of the protocol, however well it decodes.
TEST(ScanFiles, TheRemoteProtocolStaysWithJpegAndPng) {
    const cv::Mat colour = gradient({16, 16}, CV_8U, 3);
    EXPECT_TRUE(isJpegOrPng(encoded(".png", colour)));
    EXPECT_TRUE(isJpegOrPng(encoded(".jpg", colour)));
    for (const char* ext : {".tif", ".bmp", ".webp"}) {
        EXPECT_FALSE(isJpegOrPng(encoded(ext, colour))) << ext;
        EXPECT_TRUE(startsLikePhoto(encoded(ext, colour))) << ext;
    }
}

class DeepExportTest : public testing::Test {
protected:
    void SetUp() override {
        const auto bytes = readFileBytes(PHOTOMEND_TEST_DATA_DIR "/scan16.tif");
        ASSERT_TRUE(bytes);
        file_ = *bytes;
        deep_ = cv::imread(PHOTOMEND_TEST_DATA_DIR "/scan16.tif", cv::IMREAD_UNCHANGED);
        ASSERT_EQ(deep_.type(), CV_16UC3);
        // The fixture is a scan's 16 bits, not 8 bits written wide.
        cv::Mat eight, wide;
        deep_.convertTo(eight, CV_8U, 1.0 / 257.0);
        eight.convertTo(wide, CV_16U, 257.0);
        ASSERT_GT(cv::countNonZero(wide.reshape(1) != deep_.reshape(1)), int(deep_.total()));
        const auto original = decodeFullResolution(file_);
        ASSERT_TRUE(original);
        original8_ = *original;
        // An edit: a bright stroke across the middle.
        replayed_ = original8_.clone();
        edit_ = cv::Mat::zeros(original8_.size(), CV_8UC1);
        cv::line(edit_, {20, 30}, {200, 180}, cv::Scalar(255), 9);
        replayed_.setTo(cv::Scalar(40, 200, 250, 255), edit_);
    }
    Bytes file_;
    cv::Mat deep_, original8_, replayed_, edit_;
};

TEST_F(DeepExportTest, UntouchedPixelsKeepTheScansSixteenBitsAndEditsAreLifted) {
    for (const ExportFormat format : {ExportFormat::Tiff, ExportFormat::Png}) {
        const cv::Mat out = exportPixels(file_, original8_, replayed_, format);
        ASSERT_EQ(out.type(), CV_16UC3);
        cv::Mat differs;
        cv::compare(out.reshape(1), deep_.reshape(1), differs, cv::CMP_NE);
        cv::Mat untouchedDiffers;
        differs.reshape(3).copyTo(untouchedDiffers, ~edit_);
        EXPECT_EQ(cv::countNonZero(untouchedDiffers.reshape(1)), 0) << "untouched pixels must be the scan's own";
        EXPECT_EQ(out.at<cv::Vec3w>(cv::Point(110, 105)), cv::Vec3w(40 * 257, 200 * 257, 250 * 257));

        // Written and read back, the file holds exactly these values.
        const Bytes written = encodeExport(out, format, file_);
        ASSERT_FALSE(written.empty());
        const cv::Mat back = cv::imdecode(written, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(back.type(), CV_16UC3);
        EXPECT_EQ(cv::norm(back, out, cv::NORM_INF), 0.0);
    }
}

TEST_F(DeepExportTest, JpegAndEightBitOriginalsStayEightBit) {
    EXPECT_TRUE(exportDropsDepth(file_, ExportFormat::Jpeg));
    EXPECT_FALSE(exportDropsDepth(file_, ExportFormat::Tiff));
    const cv::Mat jpeg = exportPixels(file_, original8_, replayed_, ExportFormat::Jpeg);
    EXPECT_EQ(jpeg.type(), CV_8UC4);
    EXPECT_TRUE(encodeExport(deep_, ExportFormat::Jpeg, file_).empty()) << "JPEG cannot hold 16 bits";

    const Bytes eightBit = encoded(".png", gradient({32, 32}, CV_8U, 3));
    const auto original = decodeFullResolution(eightBit);
    ASSERT_TRUE(original);
    EXPECT_FALSE(exportDropsDepth(eightBit, ExportFormat::Jpeg));
    EXPECT_EQ(exportPixels(eightBit, *original, *original, ExportFormat::Tiff).type(), CV_8UC4);
}

// In the build tree the programs find the build's copy of the cascade and the checkout's gallery.
TEST(Resources, TheBuildTreeFindsWhatThePackageInstalls) {
    EXPECT_EQ(resourcePath("haarcascade_frontalface_default.xml"),
              std::string(PHOTOMEND_BUILD_RESOURCES_DIR) + "/haarcascade_frontalface_default.xml");
    EXPECT_EQ(resourcePath("gallery"), std::string(PHOTOMEND_GALLERY_DIR));
    EXPECT_EQ(resourcePath("no-such-file.xml"), "");
}

}  // namespace
}  // namespace pm
