// The tutorial's paging and its finish, the launch decision, the way back to the info screen
// and the clips' player.
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QMediaPlayer>
#include <algorithm>

#include "editor_fixture.h"
#include "engine/core/log.h"
#include "app/platform/animation.h"
#include "app/platform/paging_view.h"
#include "app/platform/video_player.h"
#include "app/shell/app_delegate.h"
#include "app/shell/info_view_controller.h"
#include "app/shell/tutorial_pages.h"
#include "app/shell/tutorial_view_controller.h"

namespace pm::testing {
namespace {

// Each test starts and ends with the shared tutorial state reset, so a page index stored by one
// test cannot carry into the next.
class TutorialTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        resetTutorialStateForTesting();
    }
    // The controller is destroyed first, then the shared state is reset, and only then does the
    // base fixture tear down.
    void TearDown() override {
        tutorial_.reset();
        resetTutorialStateForTesting();
        EditorTest::TearDown();
    }

    // Each call replaces, and so destroys, any controller the fixture already holds. It shows the
    // new one at 1000x600 by default, so one page is 1000 px wide, and processes events so the
    // layout is done before geometry is read.
    TutorialViewController& tutorial(QSize size = {1000, 600}) {
        tutorial_ = std::make_unique<TutorialViewController>();
        tutorial_->resize(size);
        tutorial_->show();
        QApplication::processEvents();
        return *tutorial_;
    }

    // The user drags the pages to a horizontal offset.
    static void dragTo(TutorialViewController& t, double x) {
        // Announcing the drag first matters: the layout test shows that an offset set without it
        // moves the dot but leaves the stored page alone.
        t.scrollViewWillBeginDragging();
        t.scrollV->setContentOffset(QPointF(x, 0));
    }

    static void key(QWidget& w, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&w, &e);
    }

    // processEvents alone does not run the DeferredDelete events that deleteLater posts. Sending
    // them explicitly makes objects scheduled for deletion go away before a test checks that its
    // pointer has become null.
    static void flushDeletes() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<TutorialViewController> tutorial_;
};

// The 16 pages and the container take 17 page widths, so the content is 17 * 1000 = 17000 px wide
// and the container sits at x 16000.
TEST_F(TutorialTest, SixteenPagesStandInPlacementOrderWithSeventeenDots) {
    auto& t = tutorial();
    ASSERT_EQ(t.pageList().size(), 16u);
    EXPECT_EQ(t.pageIndicator->numberOfPages(), 17);
    EXPECT_EQ(t.scrollV->contentSize(), QSizeF(17 * 1000, 600));
    std::vector<QWidget*> byX = t.pageList();
    // The list is sorted by x because only the on-screen order is checked against
    // tutorialPlacement, not the order in which pageList returns the pages.
    std::sort(byX.begin(), byX.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    for (size_t i = 0; i < byX.size(); ++i) {
        EXPECT_EQ(byX[i]->objectName(), QLatin1String(tutorialPlacement()[i])) << i;
        EXPECT_EQ(byX[i]->geometry(), QRect(int(i) * 1000, 0, 1000, 600)) << i;
    }
    EXPECT_EQ(t.containerView->geometry(), QRect(16000, 0, 1000, 600));
    for (QWidget* page : t.pageList()) EXPECT_FALSE(page->findChild<QLabel*>("tutTitle")->text().isEmpty());
    ASSERT_EQ(t.pageButtons.size(), 5u);
    EXPECT_EQ(t.pageButtons.front()->objectName(), "p1b");
    EXPECT_TRUE(t.tutBtnf->property("tutRound").toBool());
}

TEST_F(TutorialTest, TheDotTruncatesTheOffset) {
    auto& t = tutorial();
    // The dot is the offset divided by the page width, truncated: 2990 px gives 2, 3500 px gives
    // 3, and 16000 px is the container's page, 16.
    struct Case { double pages; int dot; } cases[] = {{0.0, 0}, {2.99, 2}, {3.5, 3}, {16.0, 16}};
    for (const auto& c : cases) {
        // A fresh capture for each case, so the "Scrolled" check sees only that case's lines.
        LogCapture log;
        dragTo(t, c.pages * 1000);
        EXPECT_EQ(t.pageIndicator->currentPage(), c.dot) << c.pages;
        EXPECT_EQ(tutorialState().currentIndex, (unsigned long)c.dot) << c.pages;
        EXPECT_TRUE(log.contains("Scrolled " + std::to_string(c.dot))) << c.pages;
    }
}

TEST_F(TutorialTest, LayoutKeepsTheStoredPageAndANewTutorialReopensOnIt) {
    auto& t = tutorial();
    dragTo(t, 5000);
    // A new size lays the pages out again on the same page ...
    t.resize(800, 700);
    QApplication::processEvents();
    // Page 5 was stored, so laying out again at 800 wide puts the offset at 5 * 800 = 4000.
    EXPECT_EQ(t.scrollV->contentOffset(), QPointF(4000, 0));
    EXPECT_EQ(t.pageList()[0]->geometry(), QRect(0, 0, 800, 700));
    // ... and scrolling that the user did not start never moves the stored page.
    t.scrollV->setContentOffset(QPointF(1600, 0));
    // 1600 / 800 moves the dot to page 2, while the stored index stays at 5.
    EXPECT_EQ(t.pageIndicator->currentPage(), 2);
    EXPECT_EQ(tutorialState().currentIndex, 5u);

    LogCapture log;
    // The new controller reads the stored index 5 and opens at 5 * 1000. At launch its log says
    // "CheckDismiss 0", while one opened from the info screen says "CheckDismiss 1".
    auto& again = tutorial();
    EXPECT_TRUE(log.contains("CheckDismiss 0"));
    EXPECT_TRUE(log.contains("Current ind 5"));
    EXPECT_EQ(again.scrollV->contentOffset(), QPointF(5000, 0));
    EXPECT_EQ(again.pageIndicator->currentPage(), 5);
}

TEST_F(TutorialTest, ArrowKeysAndDotsTurnPages) {
    auto& t = tutorial();
    key(t, Qt::Key_Right);
    key(t, Qt::Key_Right);
    EXPECT_EQ(tutorialState().currentIndex, 2u);
    key(t, Qt::Key_Left);
    EXPECT_EQ(tutorialState().currentIndex, 1u);
    // Tapping dot 9 scrolls to 9 * 1000 and stores 9, just as the arrow keys store their page.
    t.pageIndicator->pageTapped(9);
    EXPECT_EQ(t.scrollV->contentOffset(), QPointF(9000, 0));
    EXPECT_EQ(tutorialState().currentIndex, 9u);
}

// Presses quicker than the page turn's animation all count: the second one turns on from where
// the first is going, not from the page still shown.
TEST_F(TutorialTest, QuickArrowPressesAddUp) {
    // Real animations are on here, so each press lands while the earlier turn is still moving.
    // Three Rights and one Left from page 0 give 0 + 3 - 1 = 2, so the pages settle at 2000.
    setAnimationsInstant(false);
    auto& t = tutorial();
    key(t, Qt::Key_Right);
    key(t, Qt::Key_Right);
    key(t, Qt::Key_Right);
    key(t, Qt::Key_Left);
    const bool settled = waitFor([&] { return t.scrollV->contentOffset() == QPointF(2000, 0); }, 3000);
    // Instant animations are restored right after the wait, before any expectation is checked.
    setAnimationsInstant(true);
    EXPECT_TRUE(settled) << "stopped at " << t.scrollV->contentOffset().x();
    EXPECT_EQ(tutorialState().currentIndex, 2u);
}

// The buttons take no focus, so the keys stand in for them: Enter turns a page without a button
// and finishes on the last one; Esc skips from anywhere.
TEST_F(TutorialTest, EnterAndEscFinishTheTutorialFromTheKeyboard) {
    for (int k : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(k);
        // Each pass clears the flag and builds a new controller, so the two keys do not affect
        // each other.
        Preferences::setBool("tutDone", false);
        auto& t = tutorial();
        int finished = 0;
        // A counter replaces the way to the editor, so finishing can be counted without opening
        // anything; it must run exactly once.
        t.showEditor = [&] { ++finished; };
        if (k == Qt::Key_Return) {
            key(t, Qt::Key_Return);  // the welcome page has no button of its own
            EXPECT_EQ(tutorialState().currentIndex, 1u);
            // End goes to the last page, where the following Return finishes.
            key(t, Qt::Key_End);
        }
        key(t, k);
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(Preferences::boolForKey("tutDone"));
    }
}

TEST_F(TutorialTest, FinishingAtFirstLaunchLeadsToTheEditorAndLaterLaunchesStartThere) {
    auto& app = static_cast<QApplication&>(*QCoreApplication::instance());
    {
        AppDelegate first;
        first.didFinishLaunching(app);
        ASSERT_NE(first.tutorial(), nullptr);
        EXPECT_TRUE(first.tutorial()->isVisible());
        EXPECT_EQ(first.editor(), nullptr);
        // Moving to page 7 first makes the check that finishing resets the stored index to 0
        // meaningful.
        dragTo(*first.tutorial(), 7000);
        first.tutorial()->tutBtnf->click();
        ASSERT_NE(first.editor(), nullptr);
        EXPECT_TRUE(first.editor()->isVisible());
        // The tutorial is deleted later, not at once, so its pointer only becomes null after the
        // flush.
        flushDeletes();
        EXPECT_EQ(first.tutorial(), nullptr);
        EXPECT_TRUE(Preferences::boolForKey("tutDone"));
        EXPECT_EQ(tutorialState().currentIndex, 0u);
        EXPECT_FALSE(tutorialState().layingOut);
    }
    AppDelegate second;
    second.didFinishLaunching(app);
    EXPECT_EQ(second.tutorial(), nullptr);
    ASSERT_NE(second.editor(), nullptr);
    EXPECT_TRUE(second.editor()->isVisible());
}

TEST_F(TutorialTest, APhotoOnTheCommandLineOpensTheEditorWithoutMarkingTheTutorialSeen) {
    AppDelegate delegate;
    delegate.didFinishLaunching(static_cast<QApplication&>(*QCoreApplication::instance()), dataPath("fruits.jpg"));
    EXPECT_EQ(delegate.tutorial(), nullptr);
    ASSERT_NE(delegate.editor(), nullptr);
    // The photo loads after launch returns, so the test waits for the working matrix to fill.
    EXPECT_TRUE(waitFor([&] { return !st().imageMat.empty(); }));
    EXPECT_FALSE(Preferences::boolForKey("tutDone"));
}

TEST_F(TutorialTest, FromTheInfoScreenFinishingReturnsThereAndThePhotoIsKept) {
    load(solidPicture(64, 48, {10, 20, 30, 255}));
    toolResult({40, 50, 60, 255});
    // The clone is a separate copy, so later writes to the current raster cannot change the
    // reference.
    const cv::Mat before = st().currentImage.raster.clone();
    editor().infoBtn->click();
    auto* info = qobject_cast<InfoViewController*>(editor().infoScreen());
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(cv::norm(st().currentImage.raster, before, cv::NORM_INF), 0.0);

    LogCapture log;
    info->tutBtn->click();
    QApplication::processEvents();
    // The tutorial is created as a child of the info screen and covers the screen's whole rect.
    auto* t = info->findChild<TutorialViewController*>();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->geometry(), info->rect());
    EXPECT_TRUE(log.contains("CheckDismiss 1"));
    // The test moves to page 3 first, so the reset to 0 after TutorialDone shows that skipping
    // clears the stored page.
    dragTo(*t, 3000);
    t->TutorialDone();
    flushDeletes();
    EXPECT_EQ(info->findChild<TutorialViewController*>(), nullptr);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(tutorialState().currentIndex, 0u);

    // Leaving the info screen closes it, and the edited photo is the same as before the detour.
    info->backBtn->click();
    flushDeletes();
    EXPECT_EQ(editor().infoScreen(), nullptr);
    EXPECT_EQ(cv::norm(st().currentImage.raster, before, cv::NORM_INF), 0.0);
}

// "Start repairing" says where it goes: from the info screen too it leads to the editor, while
// Skip (covered above through TutorialDone) returns to the info screen.
TEST_F(TutorialTest, StartRepairingFromTheInfoScreenGoesToTheEditor) {
    load(solidPicture(64, 48, {10, 20, 30, 255}));
    editor().infoBtn->click();
    auto* info = qobject_cast<InfoViewController*>(editor().infoScreen());
    ASSERT_NE(info, nullptr);
    info->tutBtn->click();
    QApplication::processEvents();
    auto* t = info->findChild<TutorialViewController*>();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->tutBtnf, nullptr);
    // Unlike TutorialDone, this button removes the info screen as well and also sets tutDone.
    t->tutBtnf->click();
    flushDeletes();
    EXPECT_EQ(editor().infoScreen(), nullptr) << "back on the info screen instead of the editor";
    EXPECT_TRUE(editor().isVisible());
    EXPECT_TRUE(Preferences::boolForKey("tutDone"));
}

// Every clip built into the editor decodes: Qt Multimedia finds its length without a display.
TEST(TutorialClips, EveryClipInTheResourcesDecodes) {
    const QStringList clips = QDir(QStringLiteral(":/tutorial/clips")).entryList(QDir::Files);
    // The assertion keeps an empty resource folder from passing the loop without checking
    // anything.
    ASSERT_FALSE(clips.isEmpty());
    for (const QString& name : clips) {
        // A new player for each clip. A length above zero within 10 s shows the file was parsed.
        QMediaPlayer player;
        player.setSource(QUrl(QStringLiteral("qrc:/tutorial/clips/") + name));
        EXPECT_TRUE(waitFor([&] { return player.duration() > 0; }, 10000)) << name.toStdString();
        EXPECT_EQ(player.error(), QMediaPlayer::NoError) << name.toStdString();
    }
}

TEST_F(TutorialTest, AClipPlaysFullScreenAndAClickTogglesItsControls) {
    auto& t = tutorial();
    t.playTut03();
    // The player is kept in the shared tutorial state, so the test reaches it there rather than
    // through the controller.
    VideoPlayerScreen* player = tutorialState().player;
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->hasItem());
    EXPECT_EQ(player->geometry(), t.rect());
    EXPECT_FALSE(player->showsPlaybackControls());
    // Each click flips the controls: they start hidden, the first click shows them and the second
    // hides them again.
    clickAsUser(player);
    EXPECT_TRUE(player->showsPlaybackControls());
    clickAsUser(player);
    EXPECT_FALSE(player->showsPlaybackControls());

    // A clip that has not been recorded gives a player with no item, and the log says so.
    LogCapture log;
    // The name is given without an extension, and ".mp4" is added to it, as the log line shows.
    t.playNameVideo("notrecorded");
    player = tutorialState().player;
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->hasItem());
    EXPECT_TRUE(log.contains("Video notrecorded.mp4 is missing"));
}

}  // namespace
}  // namespace pm::testing
