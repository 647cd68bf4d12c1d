// What the keyboard leaves behind: Esc closes a tool and gives the tool strip back, and the
// keyboard returns to the editor when an alert goes.
#include <QShortcut>

#include "editor_fixture.h"
#include "app/shell/keyboard.h"

namespace pm::testing {
namespace {

// The start panel sends the user to the tool strip; after Esc it must be there, whichever way
// the tool left it (the filters collapse it, others toggle it, the user may slide it all out).
TEST_F(EditorTest, EscClosesTheToolAndLeavesTheToolStripToPickFrom) {
    auto& vc = editor();
    for (const char* key : {"firstOpen", "firstOpenEraser", "firstOpenSmooth"}) Preferences::setBool(key, true);
    load(solidPicture(200, 150, {90, 100, 110, 255}));
    struct Case {
        const char* name;
        void (ViewController::*open)();
        bool slideOut;
    } cases[] = {
        {"eraser", &ViewController::tool05open, false},   {"sharpen", &ViewController::tool07open, false},
        {"denoise", &ViewController::tool08open, false},  {"smooth", &ViewController::tool03enable, false},
        {"dehaze, tools slid out", &ViewController::tool06open, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (vc.*c.open)();
        if (c.slideOut) vc.hideEverything();
        // One Esc per thing on top: a hint, a running preview, then the panel.
        for (int presses = 0; presses < 3 && vc.visiblePanelCount() > 0; ++presses) ASSERT_TRUE(escapePressed(vc));
        EXPECT_EQ(vc.visiblePanelCount(), 0);
        EXPECT_FALSE(vc.bottomViewStart->isHidden());
        EXPECT_EQ(vc.toolsTopConst(), 93) << "the strip is collapsed";
        EXPECT_EQ(vc.menuReveal(), 1.0);
        EXPECT_EQ(vc.areaReveal(), 1.0) << "the tool area stayed slid out";
        EXPECT_FALSE(vc.showToolSelector->isHidden());
        EXPECT_EQ(vc.showToolSelector->text(), QStringLiteral("↓"));
    }
}

// Seen without a window manager: after Ok on an alert the shortcuts did nothing until a click.
TEST_F(EditorTest, TheKeyboardComesBackToTheEditorWhenAnAlertCloses) {
    auto& vc = editor();
    load(solidPicture(200, 150, {90, 100, 110, 255}));
    vc.activateWindow();
    QApplication::setActiveWindow(&vc);
    vc.saveBtn->setFocus();
    QApplication::processEvents();
    for (const QString& action : {QStringLiteral("Ok"), QStringLiteral("Cancel")}) {
        SCOPED_TRACE(action.toStdString());
        presentAlert(&vc, QStringLiteral("Error"), QStringLiteral("Something went wrong."),
                     {{QStringLiteral("Ok"), AlertAction::Style::Default, nullptr},
                      {QStringLiteral("Cancel"), AlertAction::Style::Cancel, nullptr}});
        QApplication::processEvents();
        ASSERT_NE(QApplication::activeWindow(), &vc) << "the alert takes the keyboard";
        ASSERT_TRUE(pressAlertAction(action));
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &vc);
        EXPECT_EQ(QApplication::focusWidget(), vc.saveBtn);
    }
}

}  // namespace
}  // namespace pm::testing
