/*
 * Drives the editor window through the EditorTest fixture and checks how its shell behaves: the
 * state before any photo, zoom and pan, the progress overlay, drag and drop, suspended input, hint
 * bubbles, the dispatch helpers, and where strings and preferences come from. Each test reaches
 * the window through editor() and its shared state through st(). It acts either by calling
 * controller methods or by sending synthetic Qt events, then reads widgets and state back. Results
 * that arrive asynchronously, such as a loaded image or an expired bubble, are polled with waitFor
 * instead of being expected at once.
 */
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <atomic>

#include "engine/core/log.h"
#include "editor_fixture.h"
#include "app/platform/dispatch.h"

namespace pm::testing {
namespace {

// Before any photo is open, every tool and Undo are unavailable. The loop covers tool buttons 1
// through 10 and streams n, so a failure names the button.
TEST_F(EditorTest, FreshEditorWaitsForAPhoto) {
    auto& vc = editor();
    for (int n = 1; n <= 10; ++n) EXPECT_FALSE(vc.toolButton(n)->isEnabled()) << n;
    EXPECT_FALSE(vc.undoBtn->isEnabled());
    EXPECT_TRUE(vc.setInitialBtn->isHidden());
    EXPECT_EQ(st().endpointFlags, (QStringList{"0", "0"}));
    EXPECT_TRUE(st().sessionStarted);
    EXPECT_EQ(st().brushRadius, 10);
    EXPECT_EQ(vc.toolsTopConst(), 4);
    // EXPECT_FALSE on the index means segment 0 is the selected one.
    EXPECT_FALSE(vc.precisionSelector->selectedSegmentIndex());
    EXPECT_EQ(vc.precisionSelector->titleForSegment(1), QStringLiteral("Fast"));
    ASSERT_TRUE(st().magnifierView);
    EXPECT_TRUE(st().magnifierView->isHidden());
    // The magnifier is square: its width and height must match.
    EXPECT_EQ(st().magnifierView->width(), st().magnifierView->height());
    ASSERT_TRUE(st().magnifierGrid);
    EXPECT_TRUE(st().magnifierGrid->hasImage());  // grid.png from the resources
    EXPECT_FALSE(vc.hazePowerSlider->isContinuous());
    // The first appearance greets a new user.
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_EQ(HintBubble::current()->text(), localizedString("open2"));
}

// Choosing zoom segment 0 enters pan mode, but the scroll view stays non-interactive while the
// popover is up. Only closing the popover hands interaction to the scroll view and writes the log
// line checked below.
TEST_F(EditorTest, PanFollowsTheZoomControlOnlyOnceThePopoverCloses) {
    auto& vc = editor();
    vc.zoomSeg->setSelectedSegmentIndex(0);
    vc.zoomChange();
    EXPECT_TRUE(st().panMode);
    EXPECT_FALSE(vc.scrollV->userInteractionEnabled());
    vc.popoverBtn();
    ASSERT_NE(vc.popover(), nullptr);
    // The capture starts just before close, so only messages caused by closing the popover are
    // searched.
    LogCapture log;
    vc.popover()->close();
    EXPECT_TRUE(vc.scrollV->userInteractionEnabled());
    EXPECT_TRUE(log.contains("zoom 1 and userint 1"));

    // restoreZoom leaves pan mode and resets a scale of 4 back to 1. Asking for 9 afterwards
    // yields 6, so the scroll view clamps zoom at 6.
    vc.scrollV->setZoomScale(4);
    vc.restoreZoom();
    EXPECT_FALSE(st().panMode);
    EXPECT_FALSE(vc.scrollV->userInteractionEnabled());
    EXPECT_EQ(vc.scrollV->zoomScale(), 1.0);
    vc.scrollV->setZoomScale(9);
    EXPECT_EQ(vc.scrollV->zoomScale(), 6.0);
}

TEST_F(EditorTest, ProgressOverlayCoversAndReleasesTheEditor) {
    auto& vc = editor();
    load(solidPicture(80, 60, {1, 2, 3, 255}));
    vc.disableUI();
    vc.loadScreen();
    ASSERT_TRUE(st().loadingOverlay);
    // Only direct children are listed, so the overlay counts exactly three widgets. The indexes
    // below depend on their creation order: title, spinner, bottom strip.
    const auto children = st().loadingOverlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 3);
    EXPECT_TRUE(children[0]->isHidden());  // title
    EXPECT_FALSE(children[1]->isHidden());  // spinner
    EXPECT_FALSE(vc.maskBtn->isEnabled());
    EXPECT_FALSE(vc.repairBtn->isEnabled());
    EXPECT_TRUE(InputSuspension::instance().isIgnoring());

    // processEvents lets the layout run after the resize. For a root of width W and height H, the
    // bottom strip must sit at y = H - 200, span W and be 100 high, and the spinner stays centred.
    vc.resize(430, 900);
    QApplication::processEvents();
    const QSize root = vc.rootView->size();
    EXPECT_EQ(children[2]->geometry(), QRect(0, root.height() - 200, root.width(), 100));
    EXPECT_EQ(children[1]->geometry().center(), QRect(QPoint(), root).center());

    vc.removeLoad();
    EXPECT_FALSE(st().loadingOverlay);
    EXPECT_TRUE(vc.maskBtn->isEnabled());
    EXPECT_TRUE(vc.repairBtn->isEnabled());
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());

    // After tool03enable, a loadScreen/removeLoad round trip must not re-enable a repair button
    // that was already off.
    vc.tool03enable();  // the smoothing brush keeps its buttons as they are
    setEnabledWithOpacity(vc.repairBtn, false);
    vc.loadScreen();
    vc.removeLoad();
    EXPECT_FALSE(vc.repairBtn->isEnabled());
}

// A photo dropped on the window opens like a picked one; other drops are left alone, and while
// the editor is busy the drop never reaches it.
TEST_F(EditorTest, DroppedPhotoOpensLikeAPickedOne) {
    auto& vc = editor();
    // A non-local URL is refused and returns false; only a local file is opened.
    EXPECT_FALSE(vc.openDroppedUrls({QUrl(QStringLiteral("https://example.org/photo.jpg"))}));
    EXPECT_TRUE(vc.openDroppedUrls({QUrl::fromLocalFile(dataPath("fruits.jpg"))}));
    // Loading finishes asynchronously, so the test polls until imageMat is filled; the test photo
    // is 1024 by 960.
    ASSERT_TRUE(waitFor([&] { return !st().imageMat.empty(); }));
    EXPECT_EQ(st().imageMat.size(), cv::Size(1024, 960));

    // A plain QObject that counts Drop events reaching it. Any filtering of the drop while the
    // editor is disabled must happen before delivery.
    struct DropCounter : QObject {
        int drops = 0;
        bool event(QEvent* e) override {
            drops += e->type() == QEvent::Drop;
            return QObject::event(e);
        }
    } counter;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dataPath("fruits.jpg"))});
    // The same drop event is sent twice, once while disabled and once after enableUI, so only the
    // editor's state differs.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    vc.disableUI();
    QApplication::sendEvent(&counter, &drop);
    EXPECT_EQ(counter.drops, 0) << "a drop got through while the editor was busy";
    vc.enableUI();
    QApplication::sendEvent(&counter, &drop);
    EXPECT_EQ(counter.drops, 1);
}

// A photo dragged over the window lights up the photo area until it leaves or is dropped;
// other files, and any drag while Open is off, are refused without it.
TEST_F(EditorTest, ThePhotoAreaShowsWhereADraggedPhotoWillDrop) {
    auto& vc = editor();
    // The file has a photo's extension but text bytes, to show that the drag check looks at more
    // than the name.
    QFile text(dir_.filePath("photo.jpg"));  // a photo's name, but not a photo's bytes
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    // The event is ignored before sending, so isAccepted reports only what the editor decided. The
    // mime data lives only for this call.
    const auto dragEnter = [&](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(600, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        enter.ignore();
        QApplication::sendEvent(&vc, &enter);
        return enter.isAccepted();
    };
    QWidget* indicator = vc.dropIndicator();
    ASSERT_NE(indicator, nullptr);

    // A visible hint before the drag shows that accepting a photo drag dismisses the bubble.
    vc.ShowAlert(QStringLiteral("a hint"));
    EXPECT_TRUE(dragEnter(dataPath("fruits.jpg")));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(HintBubble::current(), nullptr) << "the hint would cover the indicator";
    EXPECT_TRUE(vc.photoArea->geometry().contains(indicator->geometry()));
    QDragLeaveEvent leave;
    QApplication::sendEvent(&vc, &leave);
    EXPECT_FALSE(indicator->isVisible());

    // Both a wrong-content file and a path that does not exist must be refused without showing the
    // indicator.
    for (const QString& refused : {text.fileName(), dir_.filePath("missing.png")}) {
        EXPECT_FALSE(dragEnter(refused)) << refused.toStdString();
        EXPECT_FALSE(indicator->isVisible()) << refused.toStdString();
    }
    // With Open disabled, even a real photo is refused.
    vc.addBtn->setEnabled(false);
    EXPECT_FALSE(dragEnter(dataPath("fruits.jpg")));
    EXPECT_FALSE(indicator->isVisible());
    vc.addBtn->setEnabled(true);

    // The drop itself puts the indicator away and opens the photo.
    ASSERT_TRUE(dragEnter(dataPath("fruits.jpg")));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(dataPath("fruits.jpg"))});
    QDropEvent drop(QPointF(600, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&vc, &drop);
    EXPECT_FALSE(indicator->isVisible());
    EXPECT_TRUE(waitFor([&] { return !st().imageMat.empty(); }));
}

TEST_F(EditorTest, SuspendedInputSwallowsClicks) {
    auto& vc = editor();
    int clicks = 0;
    QObject::connect(vc.startOpenBtn, &QPushButton::pressed, [&] { ++clicks; });
    const auto press = [&] {
        // The press uses the local point (5, 5) and its global mapping. It is sent through
        // QApplication, so application-level filtering of suspended input still applies.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), vc.startOpenBtn->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(vc.startOpenBtn, &e);
    };
    // Calling enableUI first must not leave input suspended.
    vc.enableUI();  // without a disableUI this changes nothing
    EXPECT_FALSE(InputSuspension::instance().isIgnoring());
    vc.disableUI();
    press();
    EXPECT_EQ(clicks, 0);
    vc.enableUI();
    press();
    EXPECT_EQ(clicks, 1);
}

TEST_F(EditorTest, HintBubbleGoesOnAnOutsideClickOrByItself) {
    auto& vc = editor();
    vc.ShowAlert("first");
    HintBubble* bubble = HintBubble::current();
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(bubble->text(), QStringLiteral("first"));
    // (-10, -10) lies outside the bubble's own rect and stands for a click elsewhere.
    QMouseEvent outside(QEvent::MouseButtonPress, QPointF(-10, -10), QPointF(-10, -10), Qt::LeftButton,
                        Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bubble, &outside);
    EXPECT_EQ(HintBubble::current(), nullptr);

    // A 30 ms lifetime lets the bubble expire within waitFor's polling.
    HintBubble::setLifetimeMs(30);
    vc.ShowAlert("second");
    ASSERT_NE(HintBubble::current(), nullptr);
    EXPECT_TRUE(waitFor([] { return HintBubble::current() == nullptr; }));
}

TEST(Dispatch, MainSyncRunsInlineOnTheMainThreadAndWaitsFromAWorker) {
    bool ran = false;
    // Called on the main thread, mainSync runs the block before returning, so ran is already true.
    mainSync([&] { ran = true; });
    EXPECT_TRUE(ran);

    // On a serial queue the four items run one at a time, so seen needs no lock and records them
    // in submission order.
    auto queue = DispatchQueue::serial("DISPATCH_QUEUE_SERIAL");
    auto group = DispatchGroup::create();
    std::atomic<int> onMain{0};
    std::atomic<int> order{0};
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i)
        group->async(*queue, [&, i] {
            seen.push_back(i);  // serial: no two items at once
            // Each worker hands its block to the main thread; all four must run there for onMain
            // to reach 4.
            mainSync([&] { onMain += isMainThread() ? 1 : 0; });
        });
    bool notified = false;
    // notify fires after every async item in the group has finished.
    group->notify([&] { notified = true; });
    EXPECT_TRUE(waitFor([&] { return notified; }));
    EXPECT_EQ(onMain.load(), 4);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    (void)order;
}

// Preferences land in prefs.ini inside the test directory, and documentsFolder lies under it, so
// the test stays inside its own folder.
TEST_F(EditorTest, StringsAndPreferencesStayInTheirOwnPlaces) {
    EXPECT_FALSE(localizedString("yesphoto").isEmpty());
    EXPECT_TRUE(localizedString("no such key").isEmpty());
    Preferences::setBool("tutDone", true);
    QSettings file(dir_.filePath("prefs.ini"), QSettings::IniFormat);
    EXPECT_TRUE(file.value("tutDone").toBool());
    EXPECT_TRUE(documentsFolder().startsWith(dir_.path()));
}

}  // namespace
}  // namespace pm::testing
