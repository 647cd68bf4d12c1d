/*
 * Tests of PhotoLibrary, which saves pictures as JPEG files into a folder it keeps in QSettings.
 * They cover choosing and remembering the folder, with an empty choice returning to the default.
 * They check that authorization creates the folder and leaves it empty, and that saves sharing a
 * timestamp get numbered names without overwriting anything. They also check that a saved file
 * decodes back to the picture, that unwritable or vanished folders fail with an error, and that an
 * empty picture writes nothing. Each test gets its own temporary directory and INI settings file.
 */
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "engine/core/codec.h"
#include "app/core/photo_library.h"

namespace pm {
namespace {

using Status = PhotoLibrary::AuthorizationStatus;

class PhotoLibraryTest : public testing::Test {
protected:
    // The settings file lives in the temporary directory, so every test starts with no stored
    // folder.
    PhotoLibraryTest() : settings(tmp.filePath("settings.ini"), QSettings::IniFormat) {}

    // A 40 x 30 picture whose channels differ, so a wrong size, a blank file or swapped
    // channels show.
    static Picture picture() {
        // Red rises along columns (c * 6, at most 234) and green along rows (r * 8, at most 232),
        // both within a byte, with blue fixed at 40.
        cv::Mat rgba(30, 40, CV_8UC4);
        for (int r = 0; r < rgba.rows; ++r) {
            for (int c = 0; c < rgba.cols; ++c) {
                rgba.at<cv::Vec4b>(r, c) = {static_cast<uchar>(c * 6), static_cast<uchar>(r * 8),
                                            40, 255};
            }
        }
        return Picture::fromRaster(rgba);
    }

    QStringList filesIn(const QString& dir) const {
        // Hidden files are listed too, so a leftover temporary file from a save would be counted.
        return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // tmp is declared before settings because members are built in declaration order and the
    // settings path is taken from tmp.
    QTemporaryDir tmp;
    QSettings settings;
};

TEST_F(PhotoLibraryTest, FolderIsChosenAndRemembered) {
    PhotoLibrary library(settings);
    EXPECT_EQ(library.folder(), PhotoLibrary::defaultFolder());
    EXPECT_TRUE(PhotoLibrary::defaultFolder().endsWith("/photomend"));

    library.chooseFolder(tmp.filePath("album"));
    QSettings reopened(tmp.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(PhotoLibrary(reopened).folder(), tmp.filePath("album"));

    // An empty choice resets to the default folder.
    library.chooseFolder(QString());
    EXPECT_EQ(library.folder(), PhotoLibrary::defaultFolder());
}

TEST_F(PhotoLibraryTest, RequestCreatesTheMissingFolder) {
    PhotoLibrary library(settings);
    library.chooseFolder(tmp.filePath("new/album"));
    EXPECT_EQ(library.authorizationStatus(), Status::NotDetermined);
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("new/album")));  // looking changes nothing
    EXPECT_EQ(library.requestAuthorization(), Status::Authorized);
    EXPECT_EQ(library.authorizationStatus(), Status::Authorized);
    EXPECT_TRUE(filesIn(tmp.filePath("new/album")).isEmpty());  // the probe leaves nothing behind
}

TEST_F(PhotoLibraryTest, SavesNeverReplaceEarlierOnes) {
    PhotoLibrary library(settings);
    const QString album = tmp.filePath("album");
    library.chooseFolder(album);
    ASSERT_EQ(library.requestAuthorization(), Status::Authorized);

    // Two saves in the same second, then one whose next name a stranger already took.
    const auto first = library.write(picture(), "20240102-030405");
    const auto second = library.write(picture(), "20240102-030405");
    QFile stranger(album + "/photomend-20240102-030405-3.jpg");
    ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
    stranger.write("not ours");
    stranger.close();
    const auto third = library.write(picture(), "20240102-030405");

    ASSERT_TRUE(first.saved && second.saved && third.saved) << first.error.toStdString();
    EXPECT_EQ(first.path, album + "/photomend-20240102-030405.jpg");
    EXPECT_EQ(second.path, album + "/photomend-20240102-030405-2.jpg");
    EXPECT_EQ(third.path, album + "/photomend-20240102-030405-4.jpg");
    ASSERT_TRUE(stranger.open(QIODevice::ReadOnly));
    EXPECT_EQ(stranger.readAll(), "not ours");

    // The clock's own names: two more files, and no temporary file is left over.
    const auto a = library.write(picture());
    const auto b = library.write(picture());
    ASSERT_TRUE(a.saved && b.saved);
    EXPECT_NE(a.path, b.path);
    // Three numbered saves, the foreign file and two clock-named saves make six; with hidden files
    // listed, any temporary file would break the count or the prefix check.
    EXPECT_EQ(filesIn(album).size(), 6);
    for (const QString& name : filesIn(album)) {
        EXPECT_TRUE(name.startsWith("photomend-")) << name.toStdString();
    }
}

TEST_F(PhotoLibraryTest, SavedJpegHoldsThePicture) {
    PhotoLibrary library(settings);
    library.chooseFolder(tmp.path());
    const Picture original = picture();
    const auto result = library.write(original);
    ASSERT_TRUE(result.saved) << result.error.toStdString();

    const auto bytes = readFileBytes(result.path.toStdString());
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(isCompleteImageStream(*bytes));
    const auto decoded = decodePicture(*bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->raster.size(), original.raster.size());
    // Full quality: the pixels survive closely, channel for channel.
    cv::Mat diff;
    cv::absdiff(decoded->raster, original.raster, diff);
    const cv::Scalar meanDiff = cv::mean(diff);
    // Mean absolute difference under 3 per colour channel is the tolerance for a full-quality JPEG
    // round trip.
    for (int ch = 0; ch < 3; ++ch) EXPECT_LT(meanDiff[ch], 3) << "channel " << ch;
}

TEST_F(PhotoLibraryTest, UnwritableFolderIsNotAuthorizedAndWriteFails) {
    PhotoLibrary library(settings);
    // A plain file where the folder should be: it can be neither written nor created.
    QFile file(tmp.filePath("taken"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // A plain file cannot serve as the folder, nor can a path beneath it. Each case must fail with
    // an error and an empty path.
    for (const QString& folder : {tmp.filePath("taken"), tmp.filePath("taken/album")}) {
        SCOPED_TRACE(folder.toStdString());
        library.chooseFolder(folder);
        EXPECT_NE(library.requestAuthorization(), Status::Authorized);
        EXPECT_NE(library.authorizationStatus(), Status::Authorized);
        const auto result = library.write(picture());
        EXPECT_FALSE(result.saved);
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_FALSE(result.error.isEmpty());
    }

    // A folder that disappears between the permission check and the write.
    library.chooseFolder(tmp.filePath("gone"));
    ASSERT_EQ(library.requestAuthorization(), Status::Authorized);
    ASSERT_TRUE(QDir(tmp.filePath("gone")).removeRecursively());
    // The write does not recreate a folder that vanished after authorization.
    EXPECT_FALSE(library.write(picture()).saved);

    // Permission bits only bind an ordinary user.
    if (::geteuid() != 0) {
        const QString readOnly = tmp.filePath("readonly");
        ASSERT_TRUE(QDir().mkpath(readOnly));
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
        library.chooseFolder(readOnly);
        EXPECT_EQ(library.authorizationStatus(), Status::Denied);
        EXPECT_FALSE(library.write(picture()).saved);
        EXPECT_TRUE(filesIn(readOnly).isEmpty());
        // Write permission is restored so the temporary directory can be removed.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

TEST_F(PhotoLibraryTest, EmptyPictureIsNotSaved) {
    PhotoLibrary library(settings);
    library.chooseFolder(tmp.path());
    const auto result = library.write(Picture{});
    EXPECT_FALSE(result.saved);
    // Only the settings file remains, so nothing was written for the empty picture.
    EXPECT_EQ(filesIn(tmp.path()), QStringList{"settings.ini"});
}

}  // namespace
}  // namespace pm
