/*
 * Runs the paged tutorial screen, whose pages are built only on its first non-spontaneous show.
 * The pages are laid side by side in a PagingScrollView by their placement slot, with the final
 * page after them. Scroll callbacks move the page indicator and the stored page in the
 * process-wide TutorialState, and the layingOut flag keeps scrolls caused by layout from changing
 * that stored page. Keys, dots and the page buttons turn pages, play clips in a presented player
 * screen, or finish the tutorial. A show runs loadViewIfNeeded, which builds the pages once, and
 * then viewDidAppear; a resize reruns updateSize, which does nothing until loading has happened.
 */
#include "app/shell/tutorial_view_controller.h"

#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/log.h"
#include "app/platform/paging_view.h"
#include "app/platform/presentation.h"
#include "app/platform/services.h"
#include "app/platform/video_player.h"
#include "app/shell/tutorial_pages.h"

namespace pm {

TutorialState& tutorialState() {
    // A function-local static: created on first use and shared by every controller for the rest of
    // the process.
    static TutorialState state;
    return state;
}

void resetTutorialStateForTesting() {
    // The state only holds a QPointer to the player, so assigning a fresh state would drop the
    // pointer but leave the screen alive; it is deleted here first.
    if (auto* player = tutorialState().player.data()) delete player;
    tutorialState() = TutorialState{};
}

TutorialViewController::TutorialViewController(QWidget* parent) : QWidget(parent) {
    setObjectName("tutVc01");
    setWindowTitle(QStringLiteral("photomend"));
    setFocusPolicy(Qt::StrongFocus);
    // A screen covers what it is presented over; its style sheet background must be painted.
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    setMinimumSize(360, 560);
    setStyleSheet(QStringLiteral(R"(
#tutVc01 { background: #0f1113; }
#tutTitle { color: #ffffff; font-size: 26px; font-weight: bold; }
#tutText { color: #c9ccd1; font-size: 16px; }
QPushButton[tutRound="true"] { border-radius: 18px; padding: 8px 22px; }
#skipBtn { background: transparent; border: none; color: #9aa0a6; }
#skipBtn:hover { color: #ffffff; }
)"));
    scrollV = new PagingScrollView(this);
    scrollV->setObjectName("scrollV");
    pageIndicator = new PageIndicator(this);
    // A dot tap goes through goToPage, so it counts as the user's own scrolling and updates the
    // stored page.
    pageIndicator->pageTapped = [this](int page) { goToPage(page); };
    skipBtn = new QPushButton(localizedString("tutskip"), this);
    skipBtn->setObjectName("skipBtn");
    skipBtn->setFocusPolicy(Qt::NoFocus);
    skipBtn->setCursor(Qt::PointingHandCursor);
    // Skip finishes the same way as the last page's button, but without running startRepairing.
    connect(skipBtn, &QPushButton::clicked, this, &TutorialViewController::TutorialDone);
}

TutorialViewController::~TutorialViewController() = default;

void TutorialViewController::loadViewIfNeeded() {
    // Every show calls this, and the flag makes viewDidLoad run only once per controller.
    if (loaded_) return;
    loaded_ = true;
    viewDidLoad();
}

void TutorialViewController::viewDidLoad() {
    TutorialState& st = tutorialState();
    // closeMode is copied when the screen loads, so changing shouldDismiss after loading has no
    // effect on how TutorialDone leaves.
    st.closeMode = shouldDismiss;
    logLine("CheckDismiss %d", st.closeMode ? 1 : 0);
    scrollV->delegate.didScroll = [this] { scrollViewDidScroll(); };
    scrollV->delegate.willBeginDragging = [this] { scrollViewWillBeginDragging(); };
    buildPages();
    initTut();
}

void TutorialViewController::buildPages() {
    QWidget* content = scrollV->contentView();
    const auto& order = tutorialPlacement();
    for (const TutorialPage& page : tutorialPages()) {
        QPushButton* button = nullptr;
        pages_.push_back(buildTutorialPage(page, *this, content, &button));
        // Only buttons whose name starts with "p" (p1b … p5b) are collected; colTutBtn and
        // faceTutBtn stay out but are still found by pageButtonAt. page.button is non-null here
        // because a button is returned only when the entry names one.
        if (button && std::strncmp(page.button, "p", 1) == 0) pageButtons.push_back(button);
        const auto at = std::find_if(order.begin(), order.end(),
                                     [&](const char* name) { return std::strcmp(name, page.name) == 0; });
        // A page's slot is the position of its name in the placement list; for example,
        // containerView05, fifth in the page list, gets slot 2.
        placement_.push_back(int(at - order.begin()));
    }
    // Sorting by object name puts the buttons in the order p1b, p2b, p3b, p4b, p5b, not in the
    // page-list order of p1b, p2b, p5b, p4b, p3b.
    std::sort(pageButtons.begin(), pageButtons.end(),
              [](QPushButton* a, QPushButton* b) { return a->objectName() < b->objectName(); });
    containerView = buildFinalPage(*this, content, &tutBtnf);
    // The screen is already on its way to being shown; pages made now must be shown themselves.
    for (QWidget* page : pages_) page->show();
    containerView->show();
}

// After updateSize the content width is (pages + 1) times the view width, so the span is one view
// width.
double TutorialViewController::pageSpan() const { return scrollV->contentSize().width() / pageCount(); }

void TutorialViewController::initTut() {
    TutorialState& st = tutorialState();
    // Set before updateSize so that the scroll caused by restoring the offset does not overwrite
    // the stored page.
    st.layingOut = true;
    logLine("Current ind %lu", st.currentIndex);
    updateSize();
}

// Page i goes to x = slot × width and the final page to 16 × width, so the content is 17 widths
// wide with 17 dots. The saved page is then scrolled back into view: for example, page 3 at a
// width of 400 gives an offset of 1200. Before loading, no pages or final page exist yet, which is
// why the early return is needed.
void TutorialViewController::updateSize() {
    if (!loaded_) return;
    TutorialState& st = tutorialState();
    st.layingOut = true;
    scrollV->setGeometry(rect());
    const int w = width();
    const int h = height();
    const int n = int(pages_.size());
    for (int i = 0; i < n; ++i) pages_[size_t(i)]->setGeometry(placement_[size_t(i)] * w, 0, w, h);
    containerView->setGeometry(n * w, 0, w, h);
    scrollV->setContentSize(QSizeF(double(n + 1) * w, h));
    pageIndicator->setNumberOfPages(n + 1);
    scrollV->setContentOffset(QPointF(pageSpan() * double(st.currentIndex), 0));
    // Runs after the geometry is set because it places the dot indicator and the Skip button from
    // the current width and height.
    layoutChrome();
}

void TutorialViewController::layoutChrome() {
    const QSize hint = pageIndicator->sizeHint();
    // The indicator is centred 14 px above the bottom edge and Skip is placed 16 px from the right
    // and 12 px from the top. raise keeps both above the scroll view.
    pageIndicator->setGeometry((width() - hint.width()) / 2, height() - hint.height() - 14, hint.width(),
                               hint.height());
    pageIndicator->raise();
    skipBtn->adjustSize();
    skipBtn->move(width() - skipBtn->width() - 16, 12);
    skipBtn->raise();
}

void TutorialViewController::scrollViewDidScroll() {
    const QPointF offset = scrollV->contentOffset();
    if (offset.y() != 0) {
        scrollV->setContentOffset(QPointF(offset.x(), 0));  // pages move sideways only
        return;
    }
    const double span = pageSpan();
    if (span <= 0) return;  // not laid out yet
    // The current dot is the offset divided by the span, rounded down and clamped to 0…16. For
    // example, an offset of 1199 with a span of 400 gives dot 2.
    const long dot = std::clamp(long(offset.x() / span), 0L, long(pages_.size()));
    pageIndicator->setCurrentPage(int(dot));
    // Skip is hidden only on the final page, where the dot equals the number of ordinary pages.
    skipBtn->setVisible(dot < long(pages_.size()));
    TutorialState& st = tutorialState();
    // During layout only the indicator follows the scroll; the stored page is kept.
    if (st.layingOut) return;
    st.currentIndex = (unsigned long)dot;
    logLine("Scrolled %ld", dot);
}

void TutorialViewController::scrollViewWillBeginDragging() {
    tutorialState().layingOut = false;
    targetPage_ = -1;  // a drag of the user's own takes over from a page turn on its way
}

void TutorialViewController::goToPage(int page) {
    // The target is clamped to the first and last dot, so Right on the last page stays there.
    page = std::clamp(page, 0, pageCount() - 1);
    // Dots and arrow keys are the user's own scrolling too.
    scrollViewWillBeginDragging();
    targetPage_ = page;
    scrollV->setContentOffsetAnimated(QPointF(pageSpan() * page, 0));
}

int TutorialViewController::keyBasePage() const {
    // The dot changes only when the turn arrives; a key pressed on the way counts from where
    // the turn goes, so quick presses add up instead of repeating the same turn.
    const double span = pageSpan();
    // A turn counts as still moving while the offset is more than half a pixel from the target's
    // position; the tolerance absorbs rounding. For example, if the view is on dot 2 moving to 3
    // and Right is pressed again, the key counts from 3 and the turn goes to 4.
    const bool moving = targetPage_ >= 0 && span > 0 && std::abs(scrollV->contentOffset().x() - span * targetPage_) > 0.5;
    return moving ? targetPage_ : pageIndicator->currentPage();
}

void TutorialViewController::viewDidAppear() {
    initTut();
    // The play buttons and the finish button get the tutRound property here. A property selector
    // is matched when a widget is polished, so each button is unpolished and polished again for
    // the new rule to apply.
    std::vector<QPushButton*> rounded = pageButtons;
    rounded.push_back(tutBtnf);
    for (QPushButton* b : rounded) {
        b->setProperty("tutRound", true);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void TutorialViewController::playTut01() {}
void TutorialViewController::playTut02() { playNameVideo(QStringLiteral("tut02"), QStringLiteral("mov")); }
void TutorialViewController::playTut03() { playNameVideo(QStringLiteral("tut03"), QStringLiteral("mov")); }
void TutorialViewController::playrepTut() { playNameVideo(QStringLiteral("replicatorhq")); }
void TutorialViewController::playerTut() { playNameVideo(QStringLiteral("autoeraserhq")); }
void TutorialViewController::playcolTut() { playNameVideo(QStringLiteral("colorizehq")); }
void TutorialViewController::playFaceTut() { playNameVideo(QStringLiteral("faceresthq")); }
void TutorialViewController::playAutoTut() { playNameVideo(QStringLiteral("automaskhq")); }

// The type defaults to mp4; tut02 and tut03 pass "mov". Any earlier player is scheduled for
// deletion before the new one is made.
void TutorialViewController::playNameVideo(const QString& name, const QString& type) {
    TutorialState& st = tutorialState();
    if (st.player) st.player->deleteLater();
    auto* screen = new VideoPlayerScreen;
    // For example, "tut02" and "mov" give ":/tutorial/clips/tut02.mov". The existence check uses
    // this resource path, while the player is given the same path as a "qrc" URL.
    const QString path = QStringLiteral(":/tutorial/clips/%1.%2").arg(name, type);
    if (QFile::exists(path)) {
        screen->setSource(QUrl(QStringLiteral("qrc") + path));
    } else {
        // The clip of a tool that has not been recorded yet: an empty player that says so.
        logLine("Video %s.%s is missing", qPrintable(name), qPrintable(type));
        screen->setSource(QUrl(), localizedString("noclip"));
    }
    screen->setShowsPlaybackControls(false);
    screen->onTap = [this] { hideshow(); };
    // The QPointer becomes null once the screen is deleted, for example by the deleteLater of a
    // later clip, and onDone then does nothing.
    QPointer<VideoPlayerScreen> guard(screen);
    screen->onDone = [this, guard] {
        if (!guard) return;
        dismissScreen(guard);
        // Focus returns to the controller so the arrow keys turn pages again.
        setFocus();
    };
    // Kept in the shared state so hideshow and the test reset can reach the current player.
    st.player = screen;
    presentScreen(this, screen);
    screen->play();
}

void TutorialViewController::hideshow() {
    // A tap toggles the playback controls; with no player, or one already deleted, nothing
    // happens.
    if (auto* player = tutorialState().player.data())
        player->setShowsPlaybackControls(!player->showsPlaybackControls());
}

void TutorialViewController::TutorialDone() {
    // The flag is written only if it is not already set, but preferences are synchronized either
    // way.
    if (!Preferences::boolForKey(QStringLiteral("tutDone"))) Preferences::setBool(QStringLiteral("tutDone"), true);
    Preferences::synchronize();
    TutorialState& st = tutorialState();
    shouldDismiss = false;
    st.layingOut = false;
    // The stored page goes back to 0, so the next opening starts on the first page.
    st.currentIndex = 0;
    // In close mode the screen is dismissed when it has a parent and closed when it is a top-level
    // window. Otherwise it goes to the editor if that callback is set; with no callback, only the
    // state is reset.
    if (st.closeMode) {
        if (parentWidget())
            dismissScreen(this);
        else
            close();
    } else if (showEditor) {
        showEditor();
    }
}

void TutorialViewController::undoBtn() {}

void TutorialViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, so only shows made by the application
    // load and prepare the screen.
    if (event->spontaneous()) return;
    loadViewIfNeeded();
    viewDidAppear();
    setFocus();
}

void TutorialViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateSize();
}

QPushButton* TutorialViewController::pageButtonAt(int dot) const {
    // The last dot is the final page, whose button finishes the tutorial. For any other dot, the
    // page whose slot matches is searched for a button; a page without a play button gives null.
    if (dot == pageCount() - 1) return tutBtnf;
    for (size_t i = 0; i < pages_.size(); ++i)
        if (placement_[i] == dot) return pages_[i]->findChild<QPushButton*>();
    return nullptr;
}

void TutorialViewController::keyPressEvent(QKeyEvent* event) {
    // Counting from keyBasePage lets quick presses add up while a page turn is still moving.
    const int dot = keyBasePage();
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        goToPage(dot + 1);
        break;
    case Qt::Key_Left:
    case Qt::Key_PageUp:
        goToPage(dot - 1);
        break;
    case Qt::Key_Home:
        goToPage(0);
        break;
    case Qt::Key_End:
        goToPage(pageCount() - 1);
        break;
    // The buttons take no focus (the arrows turn the pages), so the keys press them: Esc is
    // Skip, Enter the page's own button (Watch, or Start repairing on the last page).
    case Qt::Key_Escape:
        skipBtn->click();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (QPushButton* button = pageButtonAt(dot)) {
            button->click();
        } else {
            // Enter on a page that has no button of its own turns to the next page.
            goToPage(dot + 1);
        }
        break;
    default:
        // Keys not handled here go to QWidget's default handling.
        QWidget::keyPressEvent(event);
    }
}

}  // namespace pm
