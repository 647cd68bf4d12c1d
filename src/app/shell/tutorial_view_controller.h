#pragma once
// TutorialViewController: the horizontally paged introduction. Sixteen pages and a final page sit
// side by side in a paging scroll view, with one dot per page; some pages play a short clip of
// photomend at work. The tutorial is the first screen until the user finishes it once; later it
// is opened from the info screen, and finishing it then returns there.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QPushButton;

namespace pm {

class PageIndicator;
class PagingScrollView;
class VideoPlayerScreen;

// Kept for the whole process and shared by every tutorial screen, so the tutorial reopens on the
// page it was left on.
struct TutorialState {
    unsigned long currentIndex = 0;
    // Set while the pages are laid out; only the user's own scrolling clears it, so layout
    // never moves the stored page.
    bool layingOut = false;
    bool closeMode = false;
    QPointer<VideoPlayerScreen> player;
};
TutorialState& tutorialState();
void resetTutorialStateForTesting();

class TutorialViewController : public QWidget {
    Q_OBJECT
public:
    explicit TutorialViewController(QWidget* parent = nullptr);
    ~TutorialViewController() override;

    // Set before the screen loads: finishing then closes the tutorial instead of going on to
    // the editor.
    bool shouldDismiss = false;
    // The way to the editor ("showMC"); the application delegate provides it.
    std::function<void()> showEditor;
    // Opened from the info screen, "Start repairing" on the last page goes on to the editor:
    // the info screen sets this to close itself too. Skip still returns to the info screen.
    std::function<void()> startRepairing;

    void loadViewIfNeeded();
    void viewDidLoad();
    void viewDidAppear();
    void initTut();
    void updateSize();
    void scrollViewDidScroll();
    void scrollViewWillBeginDragging();

    void playTut01();
    void playTut02();
    void playTut03();
    void playrepTut();
    void playerTut();
    void playcolTut();
    void playFaceTut();
    void playAutoTut();
    void playNameVideo(const QString& name, const QString& type = QStringLiteral("mp4"));
    void hideshow();
    void TutorialDone();
    void undoBtn();

    // Outlets.
    PagingScrollView* scrollV = nullptr;
    PageIndicator* pageIndicator = nullptr;
    QPushButton* skipBtn = nullptr;
    QPushButton* tutBtnf = nullptr;
    std::vector<QPushButton*> pageButtons;  // p1b … p5b
    QWidget* containerView = nullptr;       // the final page
    const std::vector<QWidget*>& pageList() const { return pages_; }
    void goToPage(int page);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildPages();
    void layoutChrome();
    int pageCount() const { return int(pages_.size()) + 1; }
    // The button of the page at a dot: its play button, the finishing one on the last page.
    QPushButton* pageButtonAt(int dot) const;
    double pageSpan() const;
    // The page the keys count from: the one a page turn is still moving to, else the one shown.
    int keyBasePage() const;

    bool loaded_ = false;
    int targetPage_ = -1;  // where the last page turn goes
    std::vector<QWidget*> pages_;
    std::vector<int> placement_;
};

}  // namespace pm
