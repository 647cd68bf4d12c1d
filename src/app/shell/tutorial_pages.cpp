/*
 * Builds the tutorial's page widgets from a static table. Each entry gives a page name, a text
 * key, a picture and an optional play button bound to a member function of TutorialViewController.
 * A second table gives the left-to-right order by name, and the controller matches the two tables
 * by name. The final page is built separately, with a finish button that ends the tutorial and
 * then runs an optional follow-up.
 */
#include "app/shell/tutorial_pages.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/image_view.h"
#include "app/platform/services.h"
#include "app/shell/tutorial_view_controller.h"

namespace pm {
namespace {

using T = TutorialViewController;

// A centred, word-wrapped label; its object name selects the #tutTitle or #tutText rule in the
// controller's style sheet.
QLabel* text(QWidget* parent, const char* name, const QString& value) {
    auto* l = new QLabel(value, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    l->setWordWrap(true);
    return l;
}

// The primary property selects the theme's primary-button rule. The button takes no focus because
// the controller's key handling presses it.
QPushButton* roundButton(QWidget* parent, const char* name, const QString& title) {
    auto* b = new QPushButton(title, parent);
    b->setObjectName(name);
    b->setProperty("primary", true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumSize(200, 36);
    return b;
}

// Returns the page and hands back its layout through the out-parameter, so the caller must pass a
// valid pointer.
QWidget* pageFrame(QWidget* parent, const char* name, QVBoxLayout** layout) {
    auto* page = new QWidget(parent);
    page->setObjectName(name);
    page->setProperty("tutorialPage", true);
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(48, 28, 48, 64);
    (*layout)->setSpacing(12);
    return page;
}

}  // namespace

const std::vector<TutorialPage>& tutorialPages() {
    // Built once on first call and returned by reference. Each name must match a name in
    // tutorialPlacement exactly, and an entry without a button also has no play function.
    static const std::vector<TutorialPage> pages = {
        {"containerView01", "welcome", "welcome", nullptr, nullptr},
        {"_containerView02", "open", "open", "p1b", &T::playTut02},
        {"containerView03", "sharpen", "sharpen", nullptr, nullptr},
        {"containerView04", "mask", "mask", nullptr, nullptr},
        {"containerView05", "eraser", "eraser", "p2b", &T::playTut03},
        {"containerView06", "autorepair", "autorepair", "p5b", &T::playerTut},
        {"containerView07", "precision", "precision", nullptr, nullptr},
        {"containerView08", "dehaze", "dehaze", nullptr, nullptr},
        {"containerView09", "replicator", "replicator", "p4b", &T::playrepTut},
        {"cont10", "automask", "automask", "p3b", &T::playAutoTut},
        {"containerView11", "colorize", "colorize", "colTutBtn", &T::playcolTut},
        {"containerView12", "faces", "faces", "faceTutBtn", &T::playFaceTut},
        {"containerView13", "undo", "undo", nullptr, nullptr},
        {"containerView14", "save", "save", nullptr, nullptr},
        {"containerView15", "geometry", "geometry", nullptr, nullptr},
        {"containerView16", "smooth", "smooth", nullptr, nullptr},
    };
    return pages;
}

const std::vector<const char*>& tutorialPlacement() {
    // Each name from the page list appears here once. A name's position becomes its horizontal
    // slot; for example, containerView05, fifth in the page list, stands third.
    static const std::vector<const char*> order = {
        "containerView01", "_containerView02", "containerView05", "containerView07",
        "containerView04", "cont10",           "containerView09", "containerView15",
        "containerView16", "containerView08",  "containerView03", "containerView06",
        "containerView11", "containerView12",  "containerView13", "containerView14"};
    return order;
}

QWidget* buildTutorialPage(const TutorialPage& entry, TutorialViewController& tutorial, QWidget* parent,
                           QPushButton** button) {
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageFrame(parent, entry.name, &layout);
    auto* picture = new ImageView(page);
    picture->setObjectName("tutPicture");
    // For example, the picture "welcome" loads ":/tutorial/pictures/welcome.jpg".
    picture->setImage(QImage(QStringLiteral(":/tutorial/pictures/%1.jpg").arg(QLatin1String(entry.picture))));
    // Presses and drags on the picture pass through to the widgets beneath it.
    picture->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(picture, 1);
    // For example, the key "open" reads "tut_open" for the title and "tut_open_text" for the body.
    const QString key = QLatin1String("tut_") + QLatin1String(entry.key);
    layout->addWidget(text(page, "tutTitle", localizedString(key)));
    layout->addWidget(text(page, "tutText", localizedString(key + QLatin1String("_text"))));
    *button = nullptr;
    // The out-parameter was set to null above, so the caller can tell which pages have no play
    // button.
    if (entry.button) {
        QPushButton* play = roundButton(page, entry.button, QStringLiteral("▶  ") + localizedString("tutwatch"));
        // The tutorial object is the receiver, so the clip's member function runs on it and the
        // connection ends when it is destroyed.
        QObject::connect(play, &QPushButton::clicked, &tutorial, entry.play);
        layout->addWidget(play, 0, Qt::AlignHCenter);
        *button = play;
    }
    return page;
}

QWidget* buildFinalPage(TutorialViewController& tutorial, QWidget* parent, QPushButton** finish) {
    QVBoxLayout* layout = nullptr;
    QWidget* page = pageFrame(parent, "containerView", &layout);
    // The stretches before and after the texts and button centre them vertically on the page.
    layout->addStretch(1);
    layout->addWidget(text(page, "tutTitle", localizedString("tut_done")));
    layout->addWidget(text(page, "tutText", localizedString("tut_done_text")));
    *finish = roundButton(page, "tutBtnf", localizedString("tutfinish"));
    QObject::connect(*finish, &QPushButton::clicked, &tutorial, [&tutorial] {
        // startRepairing is copied before TutorialDone runs, so the follow-up is taken from the
        // local copy whatever TutorialDone does to the controller.
        const auto onwards = tutorial.startRepairing;
        tutorial.TutorialDone();
        if (onwards) onwards();
    });
    layout->addSpacing(12);
    layout->addWidget(*finish, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

}  // namespace pm
