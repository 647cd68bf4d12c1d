// Redo against a model of the history: after any sequence of edits, undos and redos the undo
// list, the current picture, "lastSaved.jpg" and the export's record of the edits all agree with
// what the user stepped to.
#include <QFile>
#include <QLayout>
#include <QShortcut>

#include "engine/core/conversions.h"

#include "app/fullres/edit_history.h"
#include "app/shell/history_controls.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class RedoTest : public EditorTest {
protected:
    static constexpr int kLoadedRed = 200;

    void SetUp() override {
        EditorTest::SetUp();
        resetEditHistoryForTesting();
        load(solidPicture(80, 60, {kLoadedRed, 40, 40, 255}));
    }

    // Red of the top-left pixel (a JPEG round trip moves it a little).
    static int red(const Picture& p) { return p.raster.at<cv::Vec4b>(0, 0)[0]; }
    int savedRed() {
        auto p = readPicture(QFile::encodeName(lastSavedPath()).toStdString());
        return p ? red(*p) : -1;
    }
    QShortcut* shortcutFor(const QKeySequence& keys) {
        for (auto* s : editor().findChildren<QShortcut*>())
            if (s->key() == keys) return s;
        return nullptr;
    }
};

// E: a new result, U: undo, R: redo. The model keeps the reds of the history and of the undone
// results; every step of the record is the change to the next entry.
TEST_F(RedoTest, UndoRedoAndEditSequencesKeepHistoryLastPhotoAndRecordTogether) {
    const char* sequences[] = {
        "EEEUUURRR",         // all the way back and forward again
        "EEEUURE",           // a new edit after undo drops what was left to redo...
        "EEEUUERR",          // ...so the redos after it do nothing
        "EEUUUUR",           // undos past the photo as loaded do nothing; redo still works
        "EEUREURR",          // redo, undo again, redo again
        "R",                 // nothing to redo after a load
        "EEEEEEEEEEEEUUR",   // a full history of eleven
    };
    for (const char* ops : sequences) {
        SCOPED_TRACE(ops);
        load(solidPicture(80, 60, {kLoadedRed, 40, 40, 255}));
        std::vector<int> history{kLoadedRed}, redo;
        int next = 10;
        bool stepped = false;  // the last change was a step through the history, not a result
        for (const char* op = ops; *op; ++op) {
            if (*op == 'E') {
                toolResult({double(next), 90, 90, 255});
                history.push_back(next);
                if (history.size() > 11) history.erase(history.begin());
                redo.clear();
                next += 15;
                stepped = false;
            } else if (*op == 'U') {
                editor().undoPress();
                if (history.size() >= 2) {
                    redo.push_back(history.back());
                    history.pop_back();
                    stepped = true;
                }
            } else {
                editor().redoPress();
                if (!redo.empty()) {
                    history.push_back(redo.back());
                    redo.pop_back();
                    stepped = true;
                }
            }
        }
        ASSERT_EQ(st().aOfImgs->size(), history.size());
        for (size_t i = 0; i < history.size(); ++i) EXPECT_NEAR(red((*st().aOfImgs)[i]), history[i], 3) << i;
        const Picture& current = st().currentImage.isNull() ? st().loadedImage : st().currentImage;
        EXPECT_NEAR(red(current), history.back(), 3);
        // A step through the history rebuilds the working matrix (a tool result sets its own).
        if (stepped) {
            EXPECT_EQ(cv::norm(st().imageMat, imageMatFromPicture(current), cv::NORM_INF), 0);
        }
        if (ops[0] == 'E') {
            EXPECT_NEAR(savedRed(), history.back(), 3);
        }
        EXPECT_EQ(editor().undoBtn->isEnabled(), history.size() >= 2);
        EXPECT_EQ(editor().redoBtn->isEnabled(), !redo.empty());
        EXPECT_EQ(editor().redoCount(), redo.size());

        // The export makes the edits up to what is on screen: one step per entry after the first
        // (a full history still records the entry that fell off).
        const std::vector<EditStep> steps = editHistory().stepsForExport(editor().originalShown());
        ASSERT_GE(steps.size(), history.size() - 1);
        for (size_t i = 1; i < history.size(); ++i) {
            const auto* delta = std::get_if<DeltaEdit>(&steps[steps.size() - history.size() + i].action);
            ASSERT_NE(delta, nullptr) << i;
            EXPECT_NEAR(delta->after.at<cv::Vec3b>(0, 0)[2], history[i], 3) << i;
        }
        if (std::string(ops).find("EEEEEEEEEEEE") == std::string::npos) {
            EXPECT_EQ(steps.size(), history.size() - 1);
        }
    }
}

TEST_F(RedoTest, CtrlShiftZAndCtrlYRedoWhileTheButtonIsOfferedBesideUndo) {
    auto& vc = editor();
    toolResult({10, 90, 90, 255});
    toolResult({60, 90, 90, 255});
    EXPECT_FALSE(vc.redoBtn->isEnabled());
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        QShortcut* shortcut = shortcutFor(keys);
        ASSERT_NE(shortcut, nullptr);
        vc.undoPress();
        ASSERT_EQ(st().aOfImgs->size(), 2u);
        EXPECT_TRUE(vc.redoBtn->isEnabled());
        emit shortcut->activated();
        EXPECT_EQ(st().aOfImgs->size(), 3u);
        EXPECT_NEAR(red(st().currentImage), 60, 3);
        EXPECT_NEAR(savedRed(), 60, 3);
    }
    // Redo sits beside Undo in the top bar and is put aside with it (a mask being edited).
    auto* bar = vc.topBar->layout();
    EXPECT_EQ(bar->indexOf(vc.redoBtn), bar->indexOf(vc.undoBtn) + 1);
    vc.undoPress();
    vc.undoBtn->hide();
    EXPECT_TRUE(vc.redoBtn->isHidden());
    emit shortcutFor(QKeySequence(Qt::CTRL | Qt::Key_Y))->activated();
    EXPECT_EQ(st().aOfImgs->size(), 2u) << "a hidden Redo must not be reachable by its keys";
    vc.undoBtn->show();
    EXPECT_FALSE(vc.redoBtn->isHidden());
    clickAsUser(vc.redoBtn);
    EXPECT_EQ(st().aOfImgs->size(), 3u);
}

// Redo follows the panels' rules as undo does: the smoothing panel with painting off keeps the
// list, and an open filter panel is prepared again on the redone picture.
TEST_F(RedoTest, RedoObeysThePanelsAsUndoDoes) {
    auto& vc = editor();
    toolResult({10, 90, 90, 255});
    vc.undoPress();
    vc.tool03->show();
    st().paintEnabled = false;
    vc.redoPress();
    EXPECT_EQ(st().aOfImgs->size(), 1u);
    EXPECT_EQ(vc.redoCount(), 1u);
    vc.tool03->hide();

    int prepared = 0;
    ToolStandIn dehaze(vc, vc.tool06);
    dehaze.onSetUp = [&] { ++prepared; };
    vc.tool06->show();
    setEnabledWithOpacity(vc.applyTool06Btn, true);
    vc.redoPress();
    EXPECT_EQ(st().aOfImgs->size(), 2u);
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(vc.applyTool06Btn->isEnabled()) << "an old preview must not be applied over the redone picture";
}

// "Original" shows the photo as loaded; a redo from there brings the undone result back and the
// export holds exactly the redone edits, with no return to the original in between.
TEST_F(RedoTest, RedoAfterOriginalBringsTheUndoneResultBack) {
    auto& vc = editor();
    toolResult({10, 90, 90, 255});
    toolResult({60, 90, 90, 255});
    vc.undoPress();
    vc.setSrcInitial();
    ASSERT_TRUE(vc.originalShown());
    vc.redoPress();
    EXPECT_FALSE(vc.originalShown());
    EXPECT_NEAR(red(st().currentImage), 60, 3);
    const std::vector<EditStep> steps = editHistory().stepsForExport(vc.originalShown());
    ASSERT_EQ(steps.size(), 2u);
    for (const EditStep& step : steps) EXPECT_TRUE(std::holds_alternative<DeltaEdit>(step.action));
}

}  // namespace
}  // namespace pm::testing
