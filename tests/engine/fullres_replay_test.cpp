// Replaying the edit record at the photo's own size, and the export's encoding and metadata.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#include <zlib.h>

// Exiv2 0.27 hands its images out in std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include "engine/automask/mask_fill.h"
#include "engine/brushes/clone_patch.h"
#include "engine/brushes/smoothing.h"
#include "engine/core/log.h"
#include "engine/filters/dehaze.h"
#include "engine/filters/sharpen_denoise.h"
#include "engine/fullres/recording.h"
#include "engine/fullres/replay.h"
#include "engine/inpaint/eraser.h"
#include "fullres_fixtures.h"

namespace pm {
namespace {

TEST(FullResolutionReplay, EraserRepairAtFourTimesKeepsTheWorkingLookAndTheTexture) {
    const cv::Mat full = texturedPhoto();
    const cv::Mat working = scaledTo(full, full.size() / 4);
    const cv::Mat mask = scratchMask(working.size());
    const Made made = eraserRepairOf(working, mask);
    const std::optional<cv::Mat> replayed = replayEdits(full, {made.step});
    ASSERT_TRUE(replayed);

    // Measured where the repair changed the working image (elsewhere both are the photo).
    const cv::Mat down = scaledTo(*replayed, working.size());
    cv::Mat changed;
    cv::dilate(differs(working, made.result), changed, cv::Mat(), {-1, -1}, 2);
    const double psnr = psnrIn(down, made.result, changed);
    EXPECT_GT(psnr, 35.0);

    const cv::Mat hole = scaledTo(mask, full.size(), cv::INTER_NEAREST);
    cv::Mat around;
    cv::dilate(hole, around, cv::getStructuringElement(cv::MORPH_ELLIPSE, {41, 41}));
    around &= ~hole;
    const double ratio = gradientEnergy(*replayed, hole) / gradientEnergy(*replayed, around);
    EXPECT_GT(ratio, 0.8);
    EXPECT_LT(ratio, 1.25);
    // Simply scaling the working result up would have lost it.
    const cv::Mat upscaled = scaledTo(made.result, full.size(), cv::INTER_CUBIC);
    EXPECT_LT(gradientEnergy(upscaled, hole), 0.8 * gradientEnergy(*replayed, hole));
}

TEST(FullResolutionReplay, RecordingLeavesTheFillAsItWas) {
    const cv::Mat full = texturedPhoto();
    const cv::Mat working = scaledTo(full, full.size() / 4);
    const cv::Mat mask = scratchMask(working.size());
    LogCapture quiet;
    EraserSettings a = gatherPrecision({}, 1), b = a;
    std::vector<PatchBlend> blends;
    const cv::Mat plain = eraserRepair(working, mask, a);
    const cv::Mat recorded = eraserRepair(working, mask, b, {}, &blends);
    EXPECT_EQ(cv::countNonZero(differs(plain, recorded)), 0);
    EXPECT_FALSE(blends.empty());
}

TEST(FullResolutionReplay, PhotoBelowTheWorkingSizeKeepsItsOwnSize) {
    // The editor scales a small photo up to its working size; the export goes back down.
    const cv::Mat full = scaledTo(texturedPhoto(), {300, 200});
    const cv::Mat working = scaledTo(full, {1024, 683}, cv::INTER_CUBIC);
    const Made fill = diffusionFillOf(working, cv::INPAINT_NS);
    const Made erased = eraserRepairOf(working, discMask(working.size(), {700, 400}, 12));
    const std::optional<cv::Mat> replayed = replayEdits(full, {fill.step, erased.step});
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->size(), full.size());
    EXPECT_GT(cv::countNonZero(differs(*replayed, full)), 0);
    // The top-left corner is far from both edits.
    const cv::Rect corner(0, 0, 40, 40);
    EXPECT_EQ(cv::countNonZero(differs((*replayed)(corner), full(corner))), 0);
}

TEST(FullResolutionReplay, RestartCancelAndProgress) {
    const cv::Mat full = texturedPhoto();
    const cv::Mat working = scaledTo(full, full.size() / 4);
    const Made smooth = smoothingOf(working);
    const Made erased = eraserRepairOf(working, scratchMask(working.size()));

    // A restart drops every step before it.
    const auto afterRestart = replayEdits(full, {erased.step, {working.size(), RestartEdit{}}, smooth.step});
    const auto smoothOnly = replayEdits(full, {smooth.step});
    ASSERT_TRUE(afterRestart && smoothOnly);
    EXPECT_EQ(cv::countNonZero(differs(*afterRestart, *smoothOnly)), 0);

    std::vector<std::pair<double, int>> seen;
    ReplayControl counting;
    counting.progress = [&](double done, int total) { seen.emplace_back(done, total); };
    ASSERT_TRUE(replayEdits(full, {smooth.step, erased.step}, counting));
    EXPECT_EQ(seen.back(), std::make_pair(2.0, 2));
    // The fill's blends move the count inside the second step, never backwards.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& p) { return p.first > 1.0 && p.first < 2.0; }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));

    // Cancelled before the first step, and half-way through the fill's blends.
    ReplayControl atOnce;
    atOnce.cancelled = [] { return true; };
    EXPECT_FALSE(replayEdits(full, {smooth.step}, atOnce));
    int polls = 0;
    ReplayControl midway;
    midway.cancelled = [&] { return ++polls > 2; };
    EXPECT_FALSE(replayEdits(full, {erased.step}, midway));
}

TEST(FullResolutionReplay, ScaledFiltersAtScaleOneAreTheEditorsOwnAndDenoiseStopsBetweenBands) {
    LogCapture quiet;
    const cv::Mat working = scaledTo(texturedPhoto(), {160, 160});
    // At scale 1 the scaled filters are the editor's own, also when denoising runs in bands.
    EXPECT_EQ(cv::countNonZero(differs(sharpenImgAtScale(working, 3.0, 1.0), sharpenImg(working, 3.0))), 0);
    const cv::Mat tall = scaledTo(texturedPhoto(), {96, 600});
    const std::optional<cv::Mat> banded = replayEdits(tall, {{tall.size(), DenoiseEdit{3.0}}});
    ASSERT_TRUE(banded);
    EXPECT_EQ(cv::countNonZero(differs(*banded, denoiseImg(tall, 3.0))), 0);
    // A long denoise stops between its bands.
    int polls = 0;
    ReplayControl midway;
    midway.cancelled = [&] { return ++polls > 2; };
    EXPECT_FALSE(replayEdits(tall, {{tall.size(), DenoiseEdit{3.0}}}, midway));
    EXPECT_GT(polls, 2);
}

TEST(FullResolutionReplay, ColourisationTakesTheResultsChromaOnThePhotosLightness) {
    const cv::Mat full = scaledTo(texturedPhoto(), {512, 512});
    cv::Mat grey;
    cv::cvtColor(full, grey, cv::COLOR_BGRA2GRAY);
    cv::Mat greyPhoto;
    cv::cvtColor(grey, greyPhoto, cv::COLOR_GRAY2BGRA);
    const cv::Mat tinted = scaledTo(full, full.size() / 4);
    const std::optional<cv::Mat> replayed =
        replayEdits(greyPhoto, {{tinted.size(), ColorizeEdit{bgrOf(tinted)}}});
    ASSERT_TRUE(replayed);
    cv::Mat replayedGrey;
    cv::cvtColor(*replayed, replayedGrey, cv::COLOR_BGRA2GRAY);
    EXPECT_EQ(cv::countNonZero(replayedGrey != grey), 0);
    EXPECT_GT(psnrIn(*replayed, full, cv::Mat()), 25.0);
}

TEST(FullResolutionReplay, AChangeThatCameBackAsAJpegReachesOnlyWhereItChanged) {
    const cv::Mat full = scaledTo(texturedPhoto(), {512, 512});
    const cv::Mat working = bgrOf(scaledTo(full, full.size() / 2));
    cv::Mat changed = working.clone();
    const cv::Rect face(100, 60, 50, 60);
    cv::GaussianBlur(changed(face), changed(face), {7, 7}, 0);
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", changed, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    const cv::Mat answer = cv::imdecode(jpeg, cv::IMREAD_COLOR);

    const DeltaEdit exact = deltaEdit(working, answer);
    EXPECT_TRUE(exact.weight.empty());
    const DeltaEdit tolerant = deltaEdit(working, answer, 4);
    const std::optional<cv::Mat> replayed = replayEdits(full, {{working.size(), tolerant}});
    ASSERT_TRUE(replayed);
    // The change's window and feather reach a few working pixels past the face; at twice the
    // size, 16 photo pixels hold them.
    const cv::Rect reach(2 * face.x - 16, 2 * face.y - 16, 2 * face.width + 32, 2 * face.height + 32);
    cv::Mat outside(full.size(), CV_8UC1, cv::Scalar(255));
    outside(reach).setTo(0);
    EXPECT_EQ(cv::countNonZero(differs(*replayed, full) & outside), 0);
    EXPECT_GT(cv::countNonZero(differs(*replayed, full)), 4 * face.area() * 3 / 4);
}

// --- Export.

// A small ICC profile: a header that names its own size and the 'acsp' signature, no tags.
Exiv2::DataBuf iccFixture(const char* colourSpace = "RGB ") {
    Exiv2::DataBuf icc(132);
    std::memset(icc.pData_, 0, 132);
    icc.pData_[3] = 132;
    std::memcpy(icc.pData_ + 4, "none", 4);
    std::memcpy(icc.pData_ + 12, "mntr", 4);
    std::memcpy(icc.pData_ + 16, colourSpace, 4);
    std::memcpy(icc.pData_ + 20, "XYZ ", 4);
    std::memcpy(icc.pData_ + 36, "acsp", 4);
    return icc;
}

// A JPEG stored on its side (EXIF orientation 6: turn right to view), 40 wide and 20 high as
// stored, with a date, an XMP orientation and an ICC profile.
Bytes sidewaysJpeg(const char* iccColourSpace = "RGB ") {
    cv::Mat stored(20, 40, CV_8UC3, cv::Scalar(200, 200, 200));
    stored(cv::Rect(0, 0, 10, 20)).setTo(cv::Scalar(0, 0, 255));
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", stored, jpeg);
    auto image = Exiv2::ImageFactory::open(jpeg.data(), static_cast<long>(jpeg.size()));
    image->readMetadata();
    Exiv2::ExifData exif;
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Photo.DateTimeOriginal"] = "1962:07:14 10:30:00";
    image->setExifData(exif);
    Exiv2::XmpData xmp;
    xmp["Xmp.tiff.Orientation"] = "6";
    xmp["Xmp.dc.source"] = "scan of an album page";
    image->setXmpData(xmp);
    Exiv2::DataBuf icc = iccFixture(iccColourSpace);
    image->setIccProfile(icc, false);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.open();
    Bytes out(static_cast<size_t>(io.size()));
    io.read(out.data(), static_cast<long>(out.size()));
    io.close();
    return out;
}

// The name of a PNG's ICC profile (its iCCP chunk's keyword), after checking that every chunk
// before the pixels carries a right checksum; nothing when there is no profile.
std::optional<std::string> pngProfileName(const Bytes& png) {
    const auto be32 = [&](std::size_t at) {
        return (std::uint32_t(png[at]) << 24) | (std::uint32_t(png[at + 1]) << 16) | (std::uint32_t(png[at + 2]) << 8) |
               std::uint32_t(png[at + 3]);
    };
    std::optional<std::string> name;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t length = be32(at);
        EXPECT_LE(at + 12 + length, png.size());
        if (at + 12 + length > png.size()) break;
        const std::string type(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        EXPECT_EQ(crc32(crc32(0L, Z_NULL, 0), &png[at + 4], 4 + length), be32(at + 8 + length)) << type;
        if (type == "iCCP") name = std::string(reinterpret_cast<const char*>(&png[at + 8]));
        if (type == "IDAT") break;
        at += 12 + length;
    }
    return name;
}

TEST(ExportEncoding, FormatsByExtension) {
    EXPECT_EQ(exportFormatFor("a/scan.JPG"), ExportFormat::Jpeg);
    EXPECT_EQ(exportFormatFor("scan.jpeg"), ExportFormat::Jpeg);
    EXPECT_EQ(exportFormatFor("scan.png"), ExportFormat::Png);
    EXPECT_EQ(exportFormatFor("scan.Tiff"), ExportFormat::Tiff);
    EXPECT_EQ(exportFormatFor("scan.tif"), ExportFormat::Tiff);
    EXPECT_FALSE(exportFormatFor("scan.webp"));
    EXPECT_FALSE(exportFormatFor("scan"));
}

TEST(ExportEncoding, MetadataAndProfileSurviveInEveryFormatWithTheOrientationUpright) {
    const Bytes original = sidewaysJpeg();
    const std::optional<cv::Mat> upright = decodeFullResolution(original);
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->size(), cv::Size(20, 40));
    // Turned right, the stored left column (red) is now the top row.
    const cv::Vec4b top = upright->at<cv::Vec4b>(2, 10);
    EXPECT_GT(top[2], 200);
    EXPECT_LT(top[0], 60);

    const Exiv2::DataBuf icc = iccFixture();
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png, ExportFormat::Tiff}) {
        const Bytes exported = encodeExport(*upright, format, original);
        ASSERT_FALSE(exported.empty());
        // A reader that honours the orientation sees the picture as the editor did.
        const cv::Mat shown = cv::imdecode(exported, cv::IMREAD_COLOR);
        EXPECT_EQ(shown.size(), cv::Size(20, 40)) << int(format);

        auto image = Exiv2::ImageFactory::open(exported.data(), static_cast<long>(exported.size()));
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        ASSERT_NE(orientation, exif.end()) << int(format);
        EXPECT_EQ(orientation->toLong(), 1) << int(format);
        const auto date = exif.findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        ASSERT_NE(date, exif.end()) << int(format);
        EXPECT_EQ(date->toString(), "1962:07:14 10:30:00");
        const Exiv2::XmpData& xmp = image->xmpData();
        const auto source = xmp.findKey(Exiv2::XmpKey("Xmp.dc.source"));
        ASSERT_NE(source, xmp.end()) << int(format);
        EXPECT_EQ(source->toString(), "scan of an album page");
        const auto xmpOrientation = xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Orientation"));
        ASSERT_NE(xmpOrientation, xmp.end()) << int(format);
        EXPECT_EQ(xmpOrientation->toString(), "1");
        ASSERT_TRUE(image->iccProfileDefined()) << int(format);
        ASSERT_EQ(image->iccProfile()->size_, icc.size_) << int(format);
        EXPECT_EQ(std::memcmp(image->iccProfile()->pData_, icc.pData_, static_cast<size_t>(icc.size_)), 0);
        if (format == ExportFormat::Png) {
            // A PNG's profile needs a name of 1 to 79 characters, or readers refuse it.
            const std::optional<std::string> name = pngProfileName(exported);
            ASSERT_TRUE(name);
            EXPECT_GE(name->size(), 1u);
            EXPECT_LE(name->size(), 79u);
        }
    }
}

// The export is in colour: a grey scan's profile would not describe its pixels, so it is left
// out while the rest of the metadata is kept.
TEST(ExportEncoding, AProfileForOtherThanColourPixelsIsLeftOut) {
    const Bytes original = sidewaysJpeg("GRAY");
    const std::optional<cv::Mat> upright = decodeFullResolution(original);
    ASSERT_TRUE(upright);
    LogCapture quiet;
    for (const ExportFormat format : {ExportFormat::Jpeg, ExportFormat::Png}) {
        const Bytes exported = encodeExport(*upright, format, original);
        auto image = Exiv2::ImageFactory::open(exported.data(), static_cast<long>(exported.size()));
        image->readMetadata();
        EXPECT_FALSE(image->iccProfileDefined()) << int(format);
        EXPECT_NE(image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal")), image->exifData().end());
    }
}

TEST(ExportEncoding, AnOriginalWithoutReadableMetadataStillExports) {
    const cv::Mat picture(16, 24, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    for (const Bytes& original : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}}) {
        const Bytes png = encodeExport(picture, ExportFormat::Png, original);
        const cv::Mat decoded = cv::imdecode(png, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(decoded.size(), picture.size());
        EXPECT_EQ(cv::countNonZero(differs(decoded, bgrOf(picture))), 0);
    }
    EXPECT_TRUE(encodeExport(cv::Mat(), ExportFormat::Jpeg, {}).empty());
}

}  // namespace
}  // namespace pm

#pragma GCC diagnostic pop
