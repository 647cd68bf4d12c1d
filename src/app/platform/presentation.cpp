/*
 * Presents a screen over its host by reparenting it, placing it one host height below and sliding
 * its position up; a CoverHost owned by the screen keeps it sized to the host from then on.
 * Dismissal slides the screen down, then hides and deletes it. Links open through a replaceable
 * function, or through the desktop when none is set.
 */
#include "app/platform/presentation.h"

#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "app/platform/animation.h"

namespace pm {
namespace {

constexpr int kSlideMs = 260;

// Keeps a presented screen the size of its host.
class CoverHost : public QObject {
public:
    // Owned by the screen, so it is destroyed along with it.
    CoverHost(QWidget* host, QWidget* screen) : QObject(screen), screen_(screen) { host->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && screen_)
            screen_->setGeometry(static_cast<QWidget*>(watched)->rect());
        return false;
    }

private:
    QPointer<QWidget> screen_;
};

UrlOpener& opener() {
    static UrlOpener fn;
    return fn;
}

}  // namespace

void presentScreen(QWidget* host, QWidget* screen) {
    screen->setParent(host);
    new CoverHost(host, screen);
    const QRect r = host->rect();
    screen->setGeometry(r.translated(0, r.height()));
    screen->show();
    screen->raise();
    screen->setFocus();
    animateProperty(screen, "pos", r.topLeft(), kSlideMs, QEasingCurve::OutCubic);
}

void dismissScreen(QWidget* screen, std::function<void()> completion) {
    QPointer<QWidget> guard(screen);
    // When the screen is already gone, finish skips the hiding but still runs the completion.
    auto finish = [guard, completion] {
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
        if (completion) completion();
    };
    const QWidget* host = screen->parentWidget();
    const QPoint below(0, host ? host->height() : screen->height());
    // When animateProperty returns no animation, the screen is finished at once instead of on the
    // animation's finished signal.
    if (auto* anim = animateProperty(screen, "pos", below, kSlideMs, QEasingCurve::InCubic))
        QObject::connect(anim, &QPropertyAnimation::finished, screen, finish);
    else
        finish();
}

void openURL(const QUrl& url) {
    if (opener())
        opener()(url);
    else
        QDesktopServices::openUrl(url);
}

UrlOpener setUrlOpener(UrlOpener fn) { return std::exchange(opener(), std::move(fn)); }

}  // namespace pm
