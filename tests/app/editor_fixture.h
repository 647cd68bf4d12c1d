#pragma once
// A fresh editor per test: process-start editor state, an empty temporary documents folder, a
// temporary preference file and 2 GiB of memory unless the test says otherwise.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <optional>

#include "engine/core/codec.h"
#include "app/core/editor_state.h"
#include "app/platform/alerts.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/input_suspension.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/shell/view_controller.h"

namespace pm::testing {

constexpr unsigned long long kGiB = 1ull << 30;

// A panel's tool with a step replaced for a test's scope; every other step goes to the real
// tool, which is back behind the panel when the stand-in goes.
class ToolStandIn : public Tool {
public:
    ToolStandIn(ViewController& vc, ToolPanel* panel) : vc_(vc), panel_(panel), real_(vc.tool(panel)) {
        vc.setTool(panel, this);
    }
    ~ToolStandIn() override { vc_.setTool(panel_, real_); }
    ToolStandIn(const ToolStandIn&) = delete;
    ToolStandIn& operator=(const ToolStandIn&) = delete;

    std::function<void()> onSetUp;                        // replaces setUp when set
    std::optional<std::function<void()>> strokeEnd;       // replaces strokeEndWork when set

    void setUp() override {
        if (onSetUp) {
            onSetUp();
        } else if (real_) {
            real_->setUp();
        }
    }
    void strokeBegins() override {
        if (real_) real_->strokeBegins();
    }
    std::function<void()> strokeEndWork() override {
        if (strokeEnd) return *strokeEnd;
        return real_ ? real_->strokeEndWork() : nullptr;
    }
    QAbstractButton* applyButton() const override { return real_ ? real_->applyButton() : nullptr; }
    bool cancel() override { return real_ && real_->cancel(); }

private:
    ViewController& vc_;
    ToolPanel* panel_;
    Tool* real_;
};

inline QString dataPath(const char* name) { return QStringLiteral(PHOTOMEND_TEST_DATA_DIR "/") + name; }

// A left-button mouse event delivered through the application, where input suspension and
// the editor's own event filters apply.
inline void sendMouse(QEvent::Type type, QWidget* w, QPointF p) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void clickAsUser(QWidget* w) {
    const QPointF centre = QRectF(w->rect()).center();
    sendMouse(QEvent::MouseButtonPress, w, centre);
    sendMouse(QEvent::MouseButtonRelease, w, centre);
}

inline Picture solidPicture(int width, int height, cv::Scalar rgba) {
    return Picture::fromRaster(cv::Mat(height, width, CV_8UC4, rgba));
}

// Pumps the event loop until the condition holds (or a generous limit passes, so a broken
// condition fails the test instead of hanging it).
template <typename Cond>
bool waitFor(Cond cond, int limitMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < limitMs) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        resetEditorStateForTesting();
        Preferences::useFile(dir_.filePath("prefs.ini"));
        setDocumentsFolder(dir_.filePath("docs"));
        setPhysicalMemoryOverride(2 * kGiB);
        resetReviewRequests();
        HintBubble::setLifetimeMs(20000);
    }

    void TearDown() override {
        for (auto* alert : openAlerts()) alert->close();
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
        vc_.reset();
        InputSuspension::instance().end();
        // Work the editor left on the pool ends inside the test, so no thread is still busy
        // while the process exits and the sanitizers check for leaks. Events are served while
        // waiting, as such work may wait for the main thread.
        for (QElapsedTimer waited; !QThreadPool::globalInstance()->waitForDone(50);) {
            if (!waited.isValid()) waited.start();
            QApplication::processEvents();
            if (waited.elapsed() > 120000) break;
        }
        QApplication::processEvents();
        setPhysicalMemoryOverride(std::nullopt);
    }

    // Created on first use, so a test can prepare preferences and files first.
    ViewController& editor() {
        if (!vc_) {
            vc_ = std::make_unique<ViewController>();
            vc_->resize(1280, 800);
            vc_->show();
            QApplication::processEvents();
        }
        return *vc_;
    }

    EditorState& st() { return editorState(); }
    QString lastSavedPath() { return documentsPath("lastSaved.jpg"); }

    void load(const Picture& p) { editor().loadSequence(p, ViewController::LoadPath::Picker); }

    // A tool result: a new current picture, pushed on the history as a tool would.
    void toolResult(cv::Scalar rgba) {
        const cv::Size size = st().loadedImage.raster.size();
        st().currentImage = solidPicture(size.width, size.height, rgba);
        editor().arrayAddCurImage();
    }

    QTemporaryDir dir_;
    std::unique_ptr<ViewController> vc_;
};

}  // namespace pm::testing
