// The editor's log file: a time before every line, the fill's per-step lines only when asked
// for, and a file that does not grow without end.
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "app/platform/log_file.h"

namespace pm::testing {
namespace {

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = setLogSink(nullptr); }
    void TearDown() override { setLogSink(previous_); }

    // The lines of a file without their times; fails when a line has none.
    static QStringList payloads(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        static const QRegularExpression stamped(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)$)"));
        QStringList out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const auto m = stamped.match(line);
            EXPECT_TRUE(m.hasMatch()) << line.toStdString();
            out << m.captured(1);
        }
        return out;
    }

    QTemporaryDir dir_;
    LogSink previous_;
};

TEST_F(LogFileTest, EveryLineIsTimedAndFillStepsNeedVerbose) {
    const QStringList session = {"Inpainting with radius 4 and speed 1", "# 2 While in 0.013000",
                                 "Patch to copy extract", "Starting matching at i=0 with resizeVal 1.000000",
                                 "At final 0 max is x: 3 y: 4", "# 6 While in 0.020000", "Patch to copy extract ended",
                                 "Inpainted in 1.500000", "lastphoto saved"};
    const QStringList described = {"Inpainting with radius 4 and speed 1", "Inpainted in 1.500000", "lastphoto saved"};
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose);
        const QString path = dir_.filePath(verbose ? "verbose.log" : "quiet.log");
        ASSERT_TRUE(routeLogToFile(path, {false, verbose}));
        for (const QString& line : session) logLine("%s", qPrintable(line));
        setLogSink(nullptr);
        EXPECT_EQ(payloads(path), verbose ? session : described);
    }
}

// Past its limit the file starts again and the full one is kept beside it, so the newest lines
// are always at hand and at most two files take room.
TEST_F(LogFileTest, AFullFileIsRotated) {
    const QString path = dir_.filePath("photomend.log");
    ASSERT_TRUE(routeLogToFile(path, {false, false, 300}));
    QStringList written;
    for (int i = 0; i < 40; ++i) {
        written << QStringLiteral("line %1").arg(i);
        logLine("line %d", i);
    }
    setLogSink(nullptr);
    EXPECT_LT(QFile(path).size(), 300);
    EXPECT_LT(QFile(path + ".1").size(), 300 + 64);
    EXPECT_FALSE(QFile::exists(path + ".2"));
    const QStringList kept = payloads(path + ".1") + payloads(path);
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept, written.mid(written.size() - kept.size())) << "the newest lines, in order";
    EXPECT_GT(kept.size(), 5);
}

}  // namespace
}  // namespace pm::testing
