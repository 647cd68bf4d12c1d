// Saving to the pictures folder: with and without permission, a write that fails after the
// permission check, and the rating prompt after the first confirmed save only.
#include <QDir>
#include <QFile>

#include "engine/core/log.h"
#include "app/core/photo_library.h"
#include "app/core/saving.h"
#include "app/platform/dispatch.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class SavingTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        pictures_ = dir_.filePath("pictures");
        PhotoLibrary(Preferences::store()).chooseFolder(pictures_);
        load(solidPicture(80, 60, {200, 40, 40, 255}));
        toolResult({10, 200, 10, 255});
        ASSERT_TRUE(QFile::exists(lastSavedPath()));
        resetReviewRequests();  // the start-up rating counter asks on a first run
    }
    void TearDown() override {
        saveFolderChooser() = previousChooser_;
        EditorTest::TearDown();
    }

    QStringList savedFiles(const QString& folder) {
        return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }
    QMessageBox* waitForAlert() {
        waitFor([] { return !openAlerts().isEmpty(); });
        return openAlerts().isEmpty() ? nullptr : openAlerts().back();
    }
    static bool isSavedNotice(const QMessageBox* alert) {
        return alert->windowTitle() == localizedString("saved") &&
               alert->informativeText().startsWith(localizedString("savedmsg"));
    }

    QString pictures_;
    std::function<QString(QWidget*)> previousChooser_ = saveFolderChooser();
};

TEST_F(SavingTest, NothingToSaveRightAfterALoad) {
    load(solidPicture(80, 60, {200, 40, 40, 255}));
    LogCapture log;
    editor().saveImg();
    for (int i = 0; i < 10; ++i) QApplication::processEvents();
    EXPECT_TRUE(openAlerts().isEmpty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(QFileInfo::exists(pictures_));
    ASSERT_TRUE(HintBubble::current());  // only a word on why nothing happened
    EXPECT_EQ(HintBubble::current()->text(), localizedString("nothingtosave"));
}

// Granted before, or granted when asked (the folder is created): each save is a new file, the
// last-worked photo goes, and only the first confirmed save asks for the rating prompt.
TEST_F(SavingTest, SavesTwiceIntoTwoFiles) {
    for (bool folderExists : {true, false}) {
        SCOPED_TRACE(folderExists);
        QDir(pictures_).removeRecursively();
        if (folderExists) QDir().mkpath(pictures_);
        Preferences::setBool("HadAlreadyRun", false);
        resetReviewRequests();
        for (int round = 1; round <= 2; ++round) {
            toolResult({10, 200, double(round), 255});
            LogCapture log;
            editor().saveImg();
            QMessageBox* alert = waitForAlert();
            ASSERT_NE(alert, nullptr);
            EXPECT_TRUE(isSavedNotice(alert));
            EXPECT_EQ(alertActionTitles(alert), QStringList{QStringLiteral("Ok")});
            const bool asked = !folderExists && round == 1;
            EXPECT_EQ(log.contains("No permission"), asked);
            EXPECT_TRUE(log.contains("Permission ok"));
            ASSERT_EQ(savedFiles(pictures_).size(), round);
            // The notice says where the photo went.
            const QStringList names = savedFiles(pictures_);
            EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                                    [&](const QString& n) { return alert->informativeText().endsWith(n); }))
                << alert->informativeText().toStdString();
            EXPECT_FALSE(QFile::exists(lastSavedPath()));
            ASSERT_TRUE(pressAlertAction(QStringLiteral("Ok")));
            EXPECT_EQ(reviewRequestCount(), 1);
            EXPECT_TRUE(Preferences::boolForKey("HadAlreadyRun"));
        }
        const auto photo = readPicture(QFile::encodeName(pictures_ + "/" + savedFiles(pictures_).last()).toStdString());
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->raster.size(), st().currentImage.raster.size());
    }
}

// The notice tells the size written, and the photo's own size when the result differs: a small
// photo is enlarged for editing, which the user must hear of, with where to keep its size.
TEST_F(SavingTest, TheSavedNoticeTellsTheSizeWritten) {
    struct Case {
        int width, height;
        QString sizeLine;
    };
    const Case cases[] = {
        {4000, 2765, QStringLiteral("1024 × 707, from a 4000 × 2765 photo")},
        {2765, 4000, QStringLiteral("707 × 1024, from a 2765 × 4000 photo")},
        {1024, 768, QStringLiteral("1024 × 768")},
        {80, 60, QStringLiteral("1024 × 768, enlarged from 80 × 60; Export keeps the photo's size")},
        {512, 600, QStringLiteral("873 × 1024, enlarged from 512 × 600; Export keeps the photo's size")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeLine.toStdString());
        load(solidPicture(c.width, c.height, {200, 40, 40, 255}));
        toolResult({10, 200, 10, 255});
        editor().saveImg();
        QMessageBox* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(isSavedNotice(alert));
        EXPECT_EQ(alert->informativeText().split('\n').value(1), c.sizeLine);
        ASSERT_TRUE(pressAlertAction(QStringLiteral("Ok")));
    }
}

TEST_F(SavingTest, RefusedPermissionKeepsTheWorkAndOffersAnotherFolder) {
    QFile blocker(pictures_);  // a file where the folder should be: it cannot be created
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString other = dir_.filePath("other");
    QDir().mkpath(other);
    saveFolderChooser() = [other](QWidget*) { return other; };

    LogCapture log;
    editor().saveImg();
    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(log.contains("No permission"));
    EXPECT_FALSE(log.contains("Permission ok"));
    EXPECT_FALSE(localizedString("NSPhotoLibraryUsageDescription").isEmpty());
    EXPECT_EQ(alert->windowTitle(), localizedString("NSPhotoLibraryUsageDescription"));
    EXPECT_EQ(alert->informativeText(),
              QStringLiteral("You did not grant Photos Save permissions.\nTo give permissions tap on 'Change Settings' "
                             "button then on Photos and finally give access to them."));
    // The desktop's button box orders the buttons by role, so compare the set of actions.
    QStringList actions = alertActionTitles(alert);
    actions.sort();
    EXPECT_EQ(actions, (QStringList{"Cancel", "Change Settings"}));
    EXPECT_TRUE(QFile::exists(lastSavedPath()));

    ASSERT_TRUE(pressAlertAction(QStringLiteral("Change Settings")));
    EXPECT_EQ(PhotoLibrary(Preferences::store()).folder(), other);
    editor().saveImg();
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(isSavedNotice(alert));
    EXPECT_EQ(savedFiles(other).size(), 1);
}

// The folder is replaced by a file between the permission answer and the write: the user is
// told, nothing claims success, and the last-worked photo stays.
TEST_F(SavingTest, FailedWriteIsReportedAndKeepsTheLastPhoto) {
    LogCapture log;
    editor().saveImg();
    // Queued behind the permission check, ahead of the write it queues.
    const QString folder = pictures_;
    mainAsync([folder] {
        QDir(folder).removeRecursively();
        QFile file(folder);
        if (file.open(QIODevice::WriteOnly)) file.close();
    });
    QMessageBox* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(log.contains("Permission ok"));
    EXPECT_FALSE(isSavedNotice(alert));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(alert->informativeText().startsWith(localizedString("savefailed")));
    EXPECT_TRUE(QFile::exists(lastSavedPath()));
    ASSERT_TRUE(pressAlertAction(QStringLiteral("Ok")));
    EXPECT_EQ(reviewRequestCount(), 0);
    EXPECT_FALSE(Preferences::boolForKey("HadAlreadyRun"));
}

}  // namespace
}  // namespace pm::testing
