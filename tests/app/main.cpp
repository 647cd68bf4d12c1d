// The editor's tests run against an offscreen QApplication, with throw-away preferences and
// documents (each fixture points them at its own temporary folder).
#include <QApplication>
#include <gtest/gtest.h>

#include <string>

#include "engine/filters/sharpen_denoise.h"
#include "app/automask/automask_tool.h"
#include "app/platform/animation.h"
#include "app/platform/services.h"

namespace pm::testing {
int runCrashWriter(const std::string& kind, const QString& path);
}

int main(int argc, char** argv) {
    // The crash-safety tests start this binary again as a writer they kill.
    if (argc == 4 && std::string(argv[1]) == "--crash-writer") {
        return pm::testing::runCrashWriter(argv[2], QString::fromLocal8Bit(argv[3]));
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tutorial's clips decode with Qt Multimedia's FFmpeg backend, which needs no GStreamer.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    QApplication app(argc, argv);
    pm::initAppResources();
    // States are checked right after the call that animates them.
    pm::setAnimationsInstant(true);
    // A photo load would start seconds of face detection that only the automatic mask's tests use.
    pm::AutoMaskTool::setDetectOnLoad(false);
    // As the editor's own main does: the denoise's tables are built here, not on a pool thread.
    pm::prepareDenoise();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
