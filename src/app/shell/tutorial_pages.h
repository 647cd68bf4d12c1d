#pragma once
// The tutorial's pages: what each one says and shows, the order of the page list and the order
// in which the pages stand from left to right.
#include <vector>

class QWidget;
class QPushButton;

namespace pm {

class TutorialViewController;

struct TutorialPage {
    const char* name;     // the page view's name
    const char* key;      // the texts "tut_<key>" (title) and "tut_<key>_text" in the string table
    const char* picture;  // ":/tutorial/pictures/<picture>.jpg", a picture of photomend's window
    const char* button;   // the page's play button, or nullptr
    void (TutorialViewController::*play)();
};

// The sixteen pages in page-list order; the final page is built apart.
const std::vector<TutorialPage>& tutorialPages();
// The page names from left to right.
const std::vector<const char*>& tutorialPlacement();

// Builds a page (title, text, picture, play button) and returns it; the play button, if any,
// is connected to the page's clip and returned through `button`.
QWidget* buildTutorialPage(const TutorialPage& page, TutorialViewController& tutorial, QWidget* parent,
                           QPushButton** button);
// The final page, with the button that finishes the tutorial.
QWidget* buildFinalPage(TutorialViewController& tutorial, QWidget* parent, QPushButton** finish);

}  // namespace pm
