// The editor's keyboard and hints as a desktop user meets them: the click that closes a hint
// still does its work, every listed shortcut is installed, Esc and Enter act on what is open.
#include <QKeyEvent>
#include <QShortcut>

#include "editor_fixture.h"
#include "app/shell/keyboard.h"

namespace pm::testing {
namespace {

QShortcut* shortcutFor(ViewController& vc, const QKeySequence& keys) {
    for (auto* s : vc.findChildren<QShortcut*>())
        if (s->key() == keys) return s;
    return nullptr;
}

TEST_F(EditorTest, TheClickThatClosesAHintStillOpensTheTool) {
    auto& vc = editor();
    Preferences::setBool("firstOpen", true);
    Preferences::setBool("firstOpenEraser", true);
    load(solidPicture(200, 150, {90, 100, 110, 255}));
    vc.ShowAlert(QStringLiteral("a hint"));
    ASSERT_NE(HintBubble::current(), nullptr);
    clickAsUser(vc.toolButton(5));
    EXPECT_EQ(HintBubble::current(), nullptr);
    EXPECT_FALSE(vc.tool05->isHidden()) << "the click was swallowed by the hint";

    // A click landing on the bubble itself goes to what lies beneath it.
    vc.ShowAlert(QStringLiteral("another hint"));
    HintBubble* bubble = HintBubble::current();
    ASSERT_NE(bubble, nullptr);
    EXPECT_TRUE(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(EditorTest, EveryListedShortcutIsInstalledAndActs) {
    auto& vc = editor();
    for (const auto& entry : editorShortcuts()) {
        if (entry.keys.isEmpty()) continue;  // the mouse gestures' line
        SCOPED_TRACE(entry.keys.toString().toStdString());
        EXPECT_NE(shortcutFor(vc, entry.keys), nullptr);
        EXPECT_TRUE(shortcutListText().contains(entry.keys.toString(QKeySequence::NativeText)));
    }
    load(solidPicture(400, 300, {90, 100, 110, 255}));
    struct Case {
        QKeySequence keys;
        double zoomAfter;
    };
    const Case zooms[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.25},
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), 1.5625},
        {QKeySequence(Qt::CTRL | Qt::Key_Minus), 1.25},
        {QKeySequence(Qt::CTRL | Qt::Key_0), 1.0},
    };
    for (const Case& c : zooms) {
        SCOPED_TRACE(c.keys.toString().toStdString());
        emit shortcutFor(vc, c.keys)->activated();
        EXPECT_NEAR(vc.scrollV->zoomScale(), c.zoomAfter, 1e-9);
    }
}

// Tab moves only through controls on screen: the tool strip slid shut keeps its buttons, but
// Tab passes over them, both ways.
TEST_F(EditorTest, TabPassesOverTheControlsOfAClosedToolStrip) {
    auto& vc = editor();
    load(solidPicture(400, 300, {90, 100, 110, 255}));
    vc.activateWindow();
    QApplication::setActiveWindow(&vc);
    const auto tabFrom = [&](QWidget* from, int key) {
        from->setFocus(Qt::TabFocusReason);
        QKeyEvent tab(QEvent::KeyPress, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(from, &tab);
        QApplication::processEvents();
        return QApplication::focusWidget();
    };
    vc.setMenuReveal(1);
    QApplication::processEvents();
    EXPECT_EQ(tabFrom(vc.hideTools, Qt::Key_Tab), vc.tool01btn) << "the open strip is in the Tab order";
    vc.setMenuReveal(0);
    QApplication::processEvents();
    QWidget* next = tabFrom(vc.hideTools, Qt::Key_Tab);
    ASSERT_NE(next, nullptr);
    EXPECT_FALSE(vc.toolMenu->isAncestorOf(next));
    EXPECT_FALSE(next->visibleRegion().isEmpty()) << next->objectName().toStdString();
    QWidget* back = tabFrom(next, Qt::Key_Backtab);
    EXPECT_EQ(back, vc.hideTools);
}

TEST_F(EditorTest, EscClosesTheInfoScreenThenTheToolPanelAndEnterApplies) {
    auto& vc = editor();
    Preferences::setBool("firstOpen", true);
    Preferences::setBool("firstOpenEraser", true);
    load(solidPicture(200, 150, {90, 100, 110, 255}));
    vc.tool05open();
    if (auto* bubble = HintBubble::current()) bubble->dismiss();  // Esc would close it first
    vc.presentTutorial();
    QShortcut* esc = shortcutFor(vc, QKeySequence(Qt::Key_Escape));
    ASSERT_NE(esc, nullptr);
    emit esc->activated();
    EXPECT_TRUE(vc.infoScreen()->isHidden());
    EXPECT_FALSE(vc.tool05->isHidden()) << "one Esc closes one thing";
    emit esc->activated();
    EXPECT_TRUE(vc.tool05->isHidden());
    EXPECT_FALSE(vc.bottomViewStart->isHidden());
    EXPECT_EQ(vc.mainImgV->alpha(), 1.0);
    EXPECT_FALSE(st().paintEnabled);
    EXPECT_FALSE(escapePressed(vc)) << "nothing left to close";

    // Enter presses the open tool's apply button, only when it could be pressed.
    vc.tool06open();
    int applied = 0;
    QObject::connect(vc.applyTool06Btn, &QPushButton::clicked, [&] { ++applied; });
    setEnabledWithOpacity(vc.applyTool06Btn, false);
    EXPECT_FALSE(applyOpenTool(vc));
    setEnabledWithOpacity(vc.applyTool06Btn, true);
    EXPECT_TRUE(applyOpenTool(vc));
    EXPECT_EQ(applied, 1);
}

}  // namespace
// Each panel's tool names the button Enter presses: the one that applies what that panel shows.
TEST_F(EditorTest, EnterPressesTheOpenPanelsOwnApplyButton) {
    ViewController& vc = editor();
    const QAbstractButton* expected[] = {vc.autoRepairBtn,  vc.repairBtn,       vc.gaussApplier,   vc.applytool04btn,
                                         vc.repairBtnTool05, vc.applyTool06Btn, vc.applySharpenBtn, vc.applytool08btn,
                                         vc.colorizeBtn,     vc.restFaceBtn};
    for (int n = 1; n <= 10; ++n) {
        const Tool* tool = vc.tool(vc.panel(n));
        ASSERT_NE(tool, nullptr) << "panel " << n;
        EXPECT_EQ(tool->applyButton(), expected[n - 1]) << "panel " << n;
        EXPECT_TRUE(expected[n - 1]->toolTip().endsWith(QStringLiteral("(Enter)"))) << "panel " << n;
    }
}

}  // namespace pm::testing
