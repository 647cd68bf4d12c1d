// A writer killed with SIGKILL at any moment must leave the old or the new complete file under
// the final name, never a mixture or a truncated one. The writer is this test binary started
// again in writer mode (see runCrashWriter), killed at many points of its endless write loop.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "engine/core/codec.h"
#include "app/core/photo_library.h"
#include "app/platform/services.h"

extern char** environ;

namespace pm::testing {
namespace {

// Two versions of different sizes and contents: a cut file matches neither.
Bytes version(int which) { return Bytes(which == 0 ? 180'000 : 420'000, which == 0 ? 'a' : 'b'); }

QString prefValue(int which) { return QString(which == 0 ? 20'000 : 60'000, which == 0 ? 'x' : 'y'); }

Picture stripes() {
    cv::Mat raster(400, 600, CV_8UC4, cv::Scalar(200, 40, 40, 255));
    for (int y = 0; y < raster.rows; y += 8) raster.row(y).setTo(cv::Scalar(10, 220, 90, 255));
    return Picture::fromRaster(raster);
}

// Starts the writer, waits until it has written once (it says so on the pipe), lets it run a
// little longer and kills it.
void runAndKill(const char* kind, const QString& path, std::chrono::microseconds after) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const QByteArray target = QFile::encodeName(path);
    char self[] = "/proc/self/exe";
    char mode[] = "--crash-writer";
    std::string kindArg = kind;
    std::vector<char*> argv{self, mode, kindArg.data(), const_cast<char*>(target.constData()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    char ready = 0;
    ASSERT_EQ(::read(pipeFds[0], &ready, 1), 1) << "the writer did not start";
    ::close(pipeFds[0]);
    std::this_thread::sleep_for(after);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
}

// Kill points spread over the first 40 ms of writing, with a random offset per run so repeated
// runs hit other places of the write.
std::vector<std::chrono::microseconds> killPoints(int count) {
    std::mt19937 rng(std::random_device{}());
    std::vector<std::chrono::microseconds> points;
    for (int i = 0; i < count; ++i) {
        points.emplace_back(i * 40'000 / count + std::uniform_int_distribution<int>(0, 1'000)(rng));
    }
    return points;
}

constexpr int kKills = 16;

TEST(CrashSafety, KilledFileWriterLeavesOldOrNewFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("lastSaved.jpg");
    ASSERT_TRUE(writeFileAtomically(QFile::encodeName(path).toStdString(), version(0)));
    for (const auto at : killPoints(kKills)) {
        runAndKill("file", path, at);
        const auto bytes = readFileBytes(QFile::encodeName(path).toStdString());
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(*bytes == version(0) || *bytes == version(1))
            << "a kill after " << at.count() << " us left " << bytes->size() << " bytes";
    }
}

TEST(CrashSafety, KilledPreferenceWriterLeavesOldOrNewSettings) {
    QTemporaryDir dir;
    const QString path = dir.filePath("prefs.ini");
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("note", prefValue(0));
        settings.setValue("firstOpen", true);
    }
    for (const auto at : killPoints(kKills)) {
        runAndKill("preferences", path, at);
        QSettings settings(path, QSettings::IniFormat);
        ASSERT_EQ(settings.status(), QSettings::NoError);
        const QString note = settings.value("note").toString();
        EXPECT_TRUE(note == prefValue(0) || note == prefValue(1))
            << "a kill after " << at.count() << " us left a note of " << note.size() << " characters";
        EXPECT_TRUE(settings.value("firstOpen").toBool()) << "a kill lost an untouched key";
    }
}

TEST(CrashSafety, KilledSaveLeavesOnlyCompletePhotos) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("pictures");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString ini = dir.filePath("prefs.ini");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.setValue(PhotoLibrary::kFolderKey, folder);
    }
    for (const auto at : killPoints(kKills)) runAndKill("save", ini, at);
    const QStringList saved = QDir(folder).entryList({"*.jpg"}, QDir::Files);
    ASSERT_GE(saved.size(), kKills);
    for (const QString& name : saved) {
        std::string why;
        EXPECT_TRUE(readPicture(QFile::encodeName(QDir(folder).filePath(name)).toStdString(), &why))
            << name.toStdString() << ": " << why;
    }
}

}  // namespace

// Writer mode: writes forever, telling the test on stdout once the first write is complete.
int runCrashWriter(const std::string& kind, const QString& path) {
    auto ready = [] {
        static bool told = false;
        if (!told && ::write(STDOUT_FILENO, "r", 1) == 1) told = true;
    };
    if (kind == "file") {
        const std::string target = QFile::encodeName(path).toStdString();
        for (int i = 1;; ++i) {
            if (!writeFileAtomically(target, version(i % 2))) return 1;
            ready();
        }
    }
    if (kind == "preferences") {
        Preferences::useFile(path);
        for (int i = 1;; ++i) {
            Preferences::setValue("note", prefValue(i % 2));
            ready();
        }
    }
    if (kind == "save") {
        QSettings settings(path, QSettings::IniFormat);
        PhotoLibrary library(settings);
        const Picture picture = stripes();
        for (;;) {
            if (!library.write(picture, QStringLiteral("crash")).saved) return 1;
            ready();
        }
    }
    return 2;
}

}  // namespace pm::testing
