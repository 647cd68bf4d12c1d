#pragma once
// The editor's window for a benchmark: offscreen, with throw-away preferences and documents so
// that the user's own settings and last-worked photo are never touched.
#include <QApplication>
#include <QTemporaryDir>
#include <memory>

#include "app/platform/animation.h"
#include "app/platform/services.h"
#include "app/shell/view_controller.h"

class OffscreenEditor {
public:
    // `argc` must outlive the editor, as QApplication's does.
    OffscreenEditor(int& argc, char** argv) : app_(offscreen(argc), argv) {
        pm::initAppResources();
        pm::setAnimationsInstant(true);
        pm::Preferences::useFile(dir_.filePath("prefs.ini"));
        pm::setDocumentsFolder(dir_.filePath("docs"));
        pm::Preferences::setBool("firstOpen", true);
        vc_ = std::make_unique<pm::ViewController>();
        vc_->resize(1280, 800);
        vc_->show();
    }
    pm::ViewController& vc() { return *vc_; }

private:
    // The platform has to be chosen before the application exists.
    static int& offscreen(int& argc) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }
    QApplication app_;
    QTemporaryDir dir_;
    std::unique_ptr<pm::ViewController> vc_;
};
