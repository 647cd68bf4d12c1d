// The files users hand the editor that are not ordinary photos. Each row of the README's "When
// things go wrong" table about opening a photo is a row here: a refused file leaves the photo
// being worked on and its history as they were; an unusual but valid photo opens upright.
#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <opencv2/imgcodecs.hpp>

#include "editor_fixture.h"

namespace pm::testing {
namespace {

class BadInputTest : public EditorTest {
protected:
    QString writeFile(const QString& name, const Bytes& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
};

Bytes jpegOf(const cv::Mat& raster) { return encodeJpeg(Picture::fromRaster(raster), 0.95); }

// A JPEG whose header claims another size; the size check runs before any pixel is decoded.
Bytes withClaimedSize(Bytes jpeg, int width, int height) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = height >> 8; jpeg[i + 6] = height & 0xFF;
            jpeg[i + 7] = width >> 8; jpeg[i + 8] = width & 0xFF;
            break;
        }
    }
    return jpeg;
}

// An EXIF block with only the orientation tag, right after the start-of-image marker.
Bytes withOrientation(const Bytes& jpeg, int orientation) {
    const Bytes tiff = {'M', 'M', 0, 0x2A, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                        0, static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0};
    Bytes app1 = {0xFF, 0xE1, 0, static_cast<unsigned char>(2 + 6 + tiff.size()), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), app1.begin(), app1.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST_F(BadInputTest, RefusedFilesKeepThePhotoAndItsHistory) {
    auto& vc = editor();
    ASSERT_TRUE(vc.openPhotoFile(dataPath("fruits.jpg")));
    toolResult({10, 20, 30, 255});
    const uchar* working = st().imageMat.data;
    const Bytes photo = jpegOf(cv::Mat(48, 64, CV_8UC4, cv::Scalar(1, 2, 3, 255)));

    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"not a photo", [&] { return writeFile("notes.jpg", Bytes(300, 'x')); }},
        {"truncated JPEG", [&] { return writeFile("cut.jpg", Bytes(photo.begin(), photo.begin() + photo.size() / 2)); }},
        {"0-byte file", [&] { return writeFile("empty.jpg", {}); }},
        {"a folder", [&] { QDir().mkpath(dir_.filePath("album.jpg")); return dir_.filePath("album.jpg"); }},
        {"a FIFO", [&] {
             const QString path = dir_.filePath("pipe.jpg");
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         }},
        {"a missing file", [&] { return dir_.filePath("gone.jpg"); }},
        {"over 100 megapixels", [&] { return writeFile("huge.jpg", withClaimedSize(photo, 10001, 10000)); }},
        {"1 x 10000 pixels", [&] { return writeFile("strip.jpg", jpegOf(cv::Mat(10000, 1, CV_8UC1, cv::Scalar(90)))); }},
        {"an unreadable file", [&] {
             const QString path = writeFile("secret.jpg", photo);
             ::chmod(QFile::encodeName(path).constData(), 0);
             return path;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.make();
        // Permission bits do not bind root, who reads the file like any other.
        if (::access(QFile::encodeName(path).constData(), R_OK) == 0 && QByteArray(c.name) == "an unreadable file") {
            continue;
        }
        EXPECT_FALSE(vc.openPhotoFile(path));
        ASSERT_EQ(openAlerts().size(), 1);
        EXPECT_EQ(openAlerts().front()->windowTitle(), QStringLiteral("Error"));
        EXPECT_TRUE(openAlerts().front()->informativeText().startsWith(localizedString("notphoto")));
        EXPECT_TRUE(pressAlertAction("Ok"));
        EXPECT_EQ(st().aOfImgs->size(), 2u);
        EXPECT_EQ(st().imageMat.data, working);
        EXPECT_FALSE(st().currentImage.isNull());
        EXPECT_TRUE(vc.undoBtn->isEnabled());
    }
}

// Which corner the stored top-left corner shows up in, for EXIF orientations 1 to 8.
enum Corner { TopLeft, TopRight, BottomRight, BottomLeft };

TEST_F(BadInputTest, UnusualPhotosOpenUprightWithTheirColours) {
    auto& vc = editor();
    // Stored 64 x 48: the top-left quarter red, the rest blue (R, G, B, A).
    cv::Mat marked(48, 64, CV_8UC4, cv::Scalar(30, 30, 220, 255));
    marked(cv::Rect(0, 0, 32, 24)).setTo(cv::Scalar(220, 30, 30, 255));
    const Bytes marker = jpegOf(marked);
    const Corner corners[] = {TopLeft, TopRight, BottomRight, BottomLeft, TopLeft, TopRight, BottomRight, BottomLeft};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(::testing::Message() << "EXIF orientation " << orientation);
        ASSERT_TRUE(vc.openPhotoFile(writeFile("turned.jpg", withOrientation(marker, orientation))));
        const cv::Mat& m = st().imageMat;  // B, G, R, A
        EXPECT_EQ(m.cols < m.rows, orientation >= 5) << "turned a quarter: portrait";
        const int corner = corners[orientation - 1];
        const int x = (corner == TopRight || corner == BottomRight) ? m.cols - 3 : 2;
        const int y = (corner == BottomLeft || corner == BottomRight) ? m.rows - 3 : 2;
        EXPECT_GT(m.at<cv::Vec4b>(y, x)[2], 150) << "the red corner";
        EXPECT_GT(m.at<cv::Vec4b>(m.rows - 1 - y, m.cols - 1 - x)[0], 150) << "blue opposite it";
    }

    cv::Mat deep(40, 40, CV_16UC3, cv::Scalar(30 * 256, 30 * 256, 220 * 256));  // B, G, R
    Bytes deepPng;
    cv::imencode(".png", deep, deepPng);
    struct Case {
        const char* name;
        QString path;
        cv::Vec3b bgr;
    } cases[] = {
        {"grey JPEG", writeFile("grey.jpg", jpegOf(cv::Mat(40, 40, CV_8UC1, cv::Scalar(120)))), {120, 120, 120}},
        {"16-bit PNG", writeFile("deep.png", deepPng), {30, 30, 220}},
        {"CMYK JPEG", dataPath("cmyk-red.jpg"), {30, 30, 220}},
        // Exactly the largest photo accepted; grey keeps it at 100 MB while it is scaled down.
        {"100 megapixels", writeFile("large.jpg", jpegOf(cv::Mat(10000, 10000, CV_8UC1, cv::Scalar(200)))),
         {200, 200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(vc.openPhotoFile(c.path));
        const cv::Vec4b centre = st().imageMat.at<cv::Vec4b>(st().imageMat.rows / 2, st().imageMat.cols / 2);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(centre[i], c.bgr[i], 12) << "channel " << i;
        EXPECT_EQ(st().aOfImgs->size(), 1u);
    }
    EXPECT_EQ(st().imageMat.size(), cv::Size(1024, 1024)) << "the large photo is scaled to the working size";
}

// "lastSaved.jpg" put there by another program: a PNG under that name is still a photo and
// reopens; its contents, not its name, decide.
TEST_F(BadInputTest, ForeignLastSavedPhotoReopensByItsContents) {
    QDir().mkpath(documentsFolder());
    ASSERT_TRUE(writeFileAtomically(QFile::encodeName(lastSavedPath()).toStdString(),
                                    encodePng(solidPicture(60, 40, {220, 30, 30, 255}))));
    editor();
    ASSERT_TRUE(waitFor([] { return !openAlerts().isEmpty(); }));
    ASSERT_TRUE(pressAlertAction(localizedString("yesphoto")));
    ASSERT_TRUE(waitFor([this] { return !st().imageMat.empty(); }));
    EXPECT_NEAR(st().imageMat.cols * 2, st().imageMat.rows * 3, 3) << "a 3:2 photo";
    EXPECT_GT(st().imageMat.at<cv::Vec4b>(5, 5)[2], 200);
}

// A corrupt preference file must not take the editor down: a remembered window larger than
// the screen is brought back within it.
TEST_F(BadInputTest, DamagedPreferencesFallBackToUsableValues) {
    Preferences::store().setValue("windowSize", QSize(200000, 150000));
    Preferences::store().setValue("rateds", QStringLiteral("many"));
    auto& vc = editor();
    EXPECT_LE(vc.width(), 16384);
    EXPECT_LE(vc.height(), 16384);
    EXPECT_EQ(Preferences::integerForKey("rateds"), 0);
}

}  // namespace
}  // namespace pm::testing
