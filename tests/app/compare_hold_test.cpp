// Holding to compare: backslash, the middle button on the photo, or a long press on Original
// shows the photo as loaded until let go, and leaves the history, the working image and the
// views beneath exactly as they were. A short click on Original still goes back to it.
#include <QKeyEvent>
#include <QMouseEvent>
#include <functional>

#include "app/shell/history_controls.h"
#include "editor_fixture.h"

namespace pm::testing {
namespace {

class CompareHoldTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenEraser", true);
        load(solidPicture(120, 90, {200, 40, 40, 255}));
        toolResult({30, 180, 60, 255});
        editor().tool05open();  // the eraser ready for the next stroke: the mask look
        if (auto* bubble = HintBubble::current()) bubble->dismiss();
        editor().setInitialBtn->show();  // as a repair leaves it
        editor().activateWindow();
        QApplication::setActiveWindow(&editor());
    }

    CompareHold& hold() { return *compareHold(editor()); }
    // A key's release ends the look once no press follows it (that would be auto-repeat).
    void releaseKey() {
        key(QEvent::KeyRelease);
        EXPECT_TRUE(waitFor([this] { return !lookShown(); }, 20 * CompareHold::kRepeatGapMs));
    }
    ImageView* look() { return editor().tmpV->findChild<ImageView*>("compareLook"); }
    bool lookShown() { return look() && look()->isVisible(); }

    void key(QEvent::Type type, bool autoRepeat = false) {
        QKeyEvent e(type, Qt::Key_Backslash, Qt::NoModifier, QStringLiteral("\\"), autoRepeat);
        QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : &editor(), &e);
    }
    void mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
        const QPointF p = QRectF(w->rect()).center();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, p, w->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

TEST_F(CompareHoldTest, EveryHoldShowsThePhotoAsLoadedUntilLetGoAndChangesNothing) {
    auto& vc = editor();
    struct Hold {
        const char* name;
        std::function<void()> press, release;
    };
    QWidget* photo = vc.scrollV->viewport();
    const Hold holds[] = {
        {"backslash", [&] { key(QEvent::KeyPress); }, [&] { releaseKey(); }},
        {"middle button", [&] { mouse(photo, QEvent::MouseButtonPress, Qt::MiddleButton); },
         [&] { mouse(photo, QEvent::MouseButtonRelease, Qt::MiddleButton); }},
        {"long press on Original",
         [&] {
             mouse(vc.setInitialBtn, QEvent::MouseButtonPress, Qt::LeftButton);
             ASSERT_TRUE(waitFor([&] { return hold().isShown(); }, 5 * CompareHold::kLongPressMs));
         },
         [&] { mouse(vc.setInitialBtn, QEvent::MouseButtonRelease, Qt::LeftButton); }},
    };
    for (const Hold& h : holds) {
        SCOPED_TRACE(h.name);
        ASSERT_FALSE(vc.setInitialBtn->isHidden());
        const size_t entries = st().aOfImgs->size();
        const uchar* current = st().currentImage.raster.data;
        const uchar* front = vc.mainImgV->picture().raster.data;
        const uchar* back = vc.backimg->picture().raster.data;
        const cv::Mat mask = st().maskMat.clone();

        h.press();
        ASSERT_TRUE(lookShown());
        EXPECT_EQ(look()->picture().raster.data, st().loadedImage.raster.data);
        EXPECT_EQ(look()->geometry(), vc.tmpV->rect());
        h.release();
        EXPECT_FALSE(lookShown());

        EXPECT_EQ(st().aOfImgs->size(), entries);
        EXPECT_EQ(st().currentImage.raster.data, current);
        EXPECT_EQ(vc.mainImgV->picture().raster.data, front);
        EXPECT_EQ(vc.backimg->picture().raster.data, back);
        EXPECT_FALSE(vc.originalShown()) << "the long press was taken for a click";
        EXPECT_EQ(cv::countNonZero(st().maskMat != mask), 0) << "the hold painted";
    }
}

// Auto-repeat comes as release and press pairs, marked as repeats or (from a busy X server)
// not; neither ends the look, only the last release does.
TEST_F(CompareHoldTest, KeyAutoRepeatKeepsTheLookAndOnlyTheRealReleaseEndsIt) {
    key(QEvent::KeyPress);
    ASSERT_TRUE(lookShown());
    for (bool marked : {true, false, true, false}) {
        key(QEvent::KeyRelease, marked);
        key(QEvent::KeyPress, marked);
        QApplication::processEvents();
        EXPECT_TRUE(lookShown()) << marked;
    }
    waitFor([] { return false; }, 3 * CompareHold::kRepeatGapMs);
    EXPECT_TRUE(lookShown()) << "the key is still held";
    releaseKey();
    // Two holds at once: the look stays until the last lets go.
    key(QEvent::KeyPress);
    mouse(editor().scrollV->viewport(), QEvent::MouseButtonPress, Qt::MiddleButton);
    key(QEvent::KeyRelease);
    waitFor([] { return false; }, 3 * CompareHold::kRepeatGapMs);
    EXPECT_TRUE(lookShown());
    mouse(editor().scrollV->viewport(), QEvent::MouseButtonRelease, Qt::MiddleButton);
    EXPECT_FALSE(lookShown());
}

TEST_F(CompareHoldTest, AShortClickOnOriginalStillGoesBackToThePhoto) {
    auto& vc = editor();
    clickAsUser(vc.setInitialBtn);
    EXPECT_FALSE(hold().isShown());
    EXPECT_TRUE(vc.originalShown());
    EXPECT_TRUE(st().currentImage.isNull());
    EXPECT_EQ(st().aOfImgs->size(), 2u);
}

}  // namespace
}  // namespace pm::testing
