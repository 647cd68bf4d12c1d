// The editor at desktop and phone-narrow window sizes: the loupe, the first-use arrow and the
// tool panels keep their places and their texts whole at every size.
#include <QAbstractButton>
#include <algorithm>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include "editor_fixture.h"
#include "app/painting/painting.h"
#include "app/painting/stroke_input.h"

namespace pm::testing {
namespace {

const QSize kSizes[] = {{1280, 800}, {1920, 1080}, {430, 900}};

class WindowSizeTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        Preferences::setBool("firstOpen", true);
        Preferences::setBool("firstOpenEraser", true);
        Preferences::setBool("firstOpenManual", true);
    }
    ViewController& vc() { return editor(); }

    void resizeTo(QSize size) {
        vc().resize(size);
        // The layout settles over a few passes: the panels wrap, the tool area follows.
        waitFor([] { return false; }, 100);
        ASSERT_EQ(vc().size(), size);
    }

    QRect inRoot(const QWidget* w) const { return {w->mapTo(vc_->rootView, QPoint(0, 0)), w->size()}; }
};

TEST_F(WindowSizeTest, LoupeStaysInsideThePhotoViewAndClearOfThePointer) {
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    for (const QSize size : kSizes) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        resizeTo(size);
        vc().tool05open();
        vc().closeTools();
        waitFor([] { return false; }, 50);
        const QRect view = inRoot(vc().scrollV);
        ImageView* loupe = st().magnifierView;
        const QRect inner = view.adjusted(2, 2, -2, -2);
        const QPoint pointers[] = {inner.topLeft(),    inner.topRight(),    inner.bottomLeft(), inner.bottomRight(),
                                   {inner.center().x(), inner.top()},       {inner.center().x(), inner.bottom()},
                                   {inner.left(), inner.center().y()},      {inner.right(), inner.center().y()},
                                   inner.center()};
        for (const QPoint p : pointers) {
            SCOPED_TRACE(::testing::Message() << "pointer " << p.x() << "," << p.y());
            const QPointF local = vc().mainImgV->mapFrom(vc().rootView, QPointF(p));
            const QPointF towardsCentre = local + (QPointF(vc().mainImgV->rect().center()) - local) * 0.01;
            sendMouse(QEvent::MouseButtonPress, vc().mainImgV, local);
            sendMouse(QEvent::MouseMove, vc().mainImgV, towardsCentre);
            ASSERT_FALSE(loupe->isHidden());
            EXPECT_TRUE(view.contains(loupe->geometry())) << "loupe " << loupe->geometry().x() << ","
                                                          << loupe->geometry().y() << " " << loupe->width();
            // Clear of the square it magnifies around the pointer.
            const QPoint pointer = vc().mainImgV->mapTo(vc().rootView, towardsCentre).toPoint();
            EXPECT_FALSE(loupe->geometry().intersects(QRect(pointer - QPoint(loupe->width() / 2, loupe->width() / 2),
                                                            loupe->size())));
            EXPECT_GE(loupe->width(), 40);
            EXPECT_EQ(strokeInput(vc()).zoomViewImg().size(), loupe->size());
            sendMouse(QEvent::MouseButtonRelease, vc().mainImgV, towardsCentre);
        }
        // The brush preview of the mask panel uses the loupe too.
        vc().brushSlid->setValue(30.0f);
        emit vc().brushSlid->valueChangedF(30.0f);
        ASSERT_FALSE(loupe->isHidden());
        EXPECT_TRUE(view.contains(loupe->geometry()));
        emit vc().brushSlid->sliderReleased();
    }
}

// The arrow stands over the Eraser button, which is scrolled into sight when the strip is too
// narrow for all tools, after the photo opens and after every resize.
TEST_F(WindowSizeTest, SpringArrowPointsAtTheEraserButton) {
    vc().resize(kSizes[2]);
    QApplication::processEvents();
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    auto* strip = static_cast<QScrollArea*>(vc().toolMenu);
    for (const QSize size : {kSizes[2], kSizes[0], kSizes[1], kSizes[2]}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        resizeTo(size);
        ASSERT_FALSE(vc().arrowUp->isHidden());
        const QRect arrow = inRoot(vc().arrowUp);
        const QRect eraser = inRoot(vc().tool05Btn);
        EXPECT_NEAR(arrow.center().x(), eraser.center().x(), 1);
        EXPECT_LE(arrow.bottom(), eraser.top());
        EXPECT_GE(arrow.top(), inRoot(vc().bottomHeader).top());
        EXPECT_TRUE(inRoot(strip->viewport()).contains(eraser)) << "the Eraser button is in sight";
        EXPECT_TRUE(vc().rootView->rect().contains(arrow));
    }
    // A scroll by the user takes the arrow along.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->value() + 30);
    EXPECT_NEAR(inRoot(vc().arrowUp).center().x(), inRoot(vc().tool05Btn).center().x(), 1);
}

// The top bar at its fullest, after an edit (Original, Undo and Redo beside Open, Save and
// Export), cuts no label: where the words do not fit, the buttons show their icons, and their
// tooltips keep the words.
TEST_F(WindowSizeTest, TopBarKeepsEveryTextWhole) {
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    for (QWidget* w : {vc().setInitialBtn, vc().undoBtn}) w->show();
    for (const QSize size : {kSizes[0], QSize(960, 800), QSize(640, 800), QSize(430, 800)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        resizeTo(size);
        const auto buttons = vc().topBar->findChildren<QToolButton*>();
        // The bar is laid out again after the window's own resize has been handled.
        waitFor([&] {
            return std::all_of(buttons.begin(), buttons.end(), [](QToolButton* b) {
                return b->isHidden() || b->width() >= b->sizeHint().width();
            });
        }, 2000);
        for (QToolButton* b : buttons) {
            if (!b->isVisibleTo(vc().topBar)) continue;
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_GE(b->width(), b->sizeHint().width()) << "its label is cut";
            EXPECT_FALSE(b->toolTip().isEmpty());
            EXPECT_TRUE(vc().topBar->rect().contains(QRect(b->mapTo(vc().topBar, QPoint(0, 0)), b->size())));
        }
    }
}

// A hint never hides the photo: the automatic mask's hint once covered marks the user had to
// check, which the repair then turned into blobs.
TEST_F(WindowSizeTest, HintsStayOffThePhoto) {
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    for (const QSize size : {kSizes[0], kSizes[1], QSize(430, 800), QSize(360, 700)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        resizeTo(size);
        // The mask panel's first-use hint comes up as the panel opens, which moves the photo.
        Preferences::setBool("firstOpenManual", false);
        vc().tool02enable();
        waitFor([] { return false; }, 100);
        HintBubble* bubble = HintBubble::current();
        ASSERT_NE(bubble, nullptr);
        const QRectF fit = vc().mainImgV->fitRect();
        const QRect photo(vc().mainImgV->mapTo(&vc(), fit.topLeft().toPoint()), fit.size().toSize());
        const QRect area(vc().photoArea->mapTo(&vc(), QPoint(0, 0)), vc().photoArea->size());
        EXPECT_FALSE(bubble->geometry().intersects(photo & area))
            << "bubble " << bubble->geometry().y() << "+" << bubble->height() << ", photo " << photo.y() << "+"
            << photo.height();
        EXPECT_TRUE(vc().rect().contains(bubble->geometry()));
        bubble->dismiss();
    }
}

// No text is cut in any panel: each label and button is at least as wide as its text needs and
// lies inside its panel; a narrow window wraps the eraser's row instead of squeezing it.
TEST_F(WindowSizeTest, PanelsKeepEveryTextWhole) {
    ASSERT_TRUE(vc().openPhotoFile(dataPath("fruits.jpg")));
    struct Case {
        QSize size;
        bool eraserWraps;
    } cases[] = {{kSizes[0], false}, {{560, 900}, true}, {kSizes[2], true}, {{430, 800}, true}, {{360, 700}, true}};
    for (const Case& c : cases) {
        resizeTo(c.size);
        for (int n = 1; n <= 10; ++n) {
            SCOPED_TRACE(::testing::Message() << c.size.width() << " wide, panel " << n);
            ToolPanel* panel = vc().panel(n);
            vc().openToolPanel(panel);
            // The clone tool's placing controls share the panel with its brush controls.
            if (n == 4)
                for (QWidget* w : {static_cast<QWidget*>(vc().mirrorUp), static_cast<QWidget*>(vc().rotationSlider),
                                   static_cast<QWidget*>(vc().centerBtn), static_cast<QWidget*>(vc().mirrorIcon)})
                    w->show();
            waitFor([] { return false; }, 50);
            ASSERT_FALSE(panel->isHidden());
            const auto needed = [panel] {
                return panel->hasHeightForWidth() ? panel->heightForWidth(panel->width())
                                                  : panel->minimumSizeHint().height();
            };
            EXPECT_TRUE(waitFor([&] { return panel->height() >= needed(); }, 1000))
                << "the whole panel is shown: " << panel->height() << " of " << needed();
            EXPECT_LE(inRoot(panel).bottom(), vc().rootView->rect().bottom());
            if (n == 5) {
                EXPECT_EQ(panel->wrapped(), c.eraserWraps);
            }
            QList<QWidget*> texts;
            for (QLabel* l : panel->findChildren<QLabel*>())
                if (!l->wordWrap() && !l->text().isEmpty()) texts.push_back(l);
            for (QAbstractButton* b : panel->findChildren<QAbstractButton*>()) texts.push_back(b);
            for (QWidget* w : texts) {
                if (!w->isVisibleTo(panel)) continue;
                SCOPED_TRACE(w->objectName().toStdString() + " " +
                             (qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                       : qobject_cast<QAbstractButton*>(w)->text())
                                 .toStdString());
                EXPECT_GE(w->width(), w->sizeHint().width());
                EXPECT_TRUE(panel->rect().contains(QRect(w->mapTo(panel, QPoint(0, 0)), w->size())));
            }
            if (n == 4)
                for (QWidget* w : {static_cast<QWidget*>(vc().mirrorUp), static_cast<QWidget*>(vc().rotationSlider),
                                   static_cast<QWidget*>(vc().centerBtn), static_cast<QWidget*>(vc().mirrorIcon)})
                    w->hide();
        }
    }
}

}  // namespace
}  // namespace pm::testing
