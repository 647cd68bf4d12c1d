// The full-screen progress overlay, the self-dismissing hint and the info screen.
#include <QLabel>

#include "app/platform/dispatch.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/presentation.h"
#include "app/platform/services.h"
#include "app/platform/spinner.h"
#include "app/platform/view_state.h"
#include "app/shell/info_view_controller.h"
#include "app/shell/view_controller.h"

namespace pm {

// Builds a black overlay over the whole root view with a title, a spinner and a status line, and
// keeps it in the editor state. Mask and repair stay disabled until removeLoad runs.
void ViewController::loadScreen() {
    EditorState& s = state();
    const int w = rootView->width();
    const int h = rootView->height();
    auto* overlay = new QWidget(rootView);
    overlay->setObjectName("loadingOverlay");
    overlay->setAutoFillBackground(true);
    overlay->setStyleSheet(QStringLiteral("#loadingOverlay { background: black; }"));
    overlay->setGeometry(0, 0, w, h);

    // The children's order is what the re-layout goes by: title, spinner, status.
    auto* title = new QLabel(localizedString("rep"), overlay);
    title->setObjectName("overlayTitle");
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 48px; font-weight: 200;"));
    // Although hidden, the title is still the first child, so it keeps index 0 in relayoutOverlay.
    title->hide();
    auto* spinner = new Spinner(48, overlay);
    spinner->setObjectName("overlaySpinner");
    spinner->startAnimating();
    auto* status = new QLabel(localizedString("loading"), overlay);
    status->setObjectName("overlayStatus");
    status->setAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    status->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: 300;"));

    // The overlay must be stored before relayoutOverlay, which returns early while no overlay is
    // stored.
    s.loadingOverlay = overlay;
    relayoutOverlay(rootView->size());
    overlay->show();
    // Raising puts the overlay above sibling widgets that were created before it.
    overlay->raise();
    setEnabledWithOpacity(maskBtn, false);
    setEnabledWithOpacity(repairBtn, false);
}

void ViewController::removeLoad() {
    EditorState& s = state();
    if (s.loadingOverlay) {
        s.loadingOverlay->hide();
        s.loadingOverlay->deleteLater();
        // Clearing the pointer makes later calls to showLoadProgress, relayoutOverlay and
        // removeLoad skip the overlay.
        s.loadingOverlay = nullptr;
    }
    // Edit comes back only once a mask is painted and the tool03 panel is hidden.
    if (s.maskPainted && tool03->isHidden()) setEnabledWithOpacity(editBtn, true);
    mainImgV->setAlpha(1.0);
    backimg->hide();
    s.paintEnabled = false;
    // While the tool03 panel is open, mask and repair stay disabled, as loadScreen left them.
    if (tool03->isHidden()) {
        setEnabledWithOpacity(maskBtn, true);
        setEnabledWithOpacity(repairBtn, true);
    }
    s.cannyThreshold = int(thresholdBar->value());
    mainSync([this] { enableUI(); });
}

void ViewController::showLoadProgress(const QString& progress) {
    QWidget* overlay = state().loadingOverlay;
    if (!overlay) return;
    if (auto* status = overlay->findChild<QLabel*>(QStringLiteral("overlayStatus"), Qt::FindDirectChildrenOnly))
        status->setText(localizedString("loading") + QStringLiteral("\n") + progress);
}

void ViewController::relayoutOverlay(const QSize& size) {
    QWidget* overlay = state().loadingOverlay;
    if (!overlay) return;
    const int w = size.width();
    const int h = size.height();
    overlay->setGeometry(0, 0, w, h);
    // Direct children are visited in creation order: title at index 0, spinner at 1, status at 2.
    // For an 800-pixel height, the title goes at y = 100, the status at y = 600, and a 48-by-48
    // spinner in a 1200-pixel width sits at (576, 376).
    const QList<QWidget*> children = overlay->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (int i = 0; i < children.size(); ++i) {
        QWidget* child = children[i];
        if (i == 0) {
            child->setGeometry(0, int(h * 0.125), w, 100);
        } else if (i == 2) {
            child->setGeometry(0, h - 200, w, 100);
        } else {
            child->move(w / 2 - child->width() / 2, h / 2 - child->height() / 2);
        }
    }
}

void ViewController::ShowAlert(const QString& text) { HintBubble::show(this, text); }

void ViewController::alertControllerBackgroundTapped() {
    // Only a hint that is on screen right now is dismissed; with none, the tap does nothing.
    if (auto* bubble = HintBubble::current()) bubble->dismiss();
}

void ViewController::presentTutorial() {
    // A screen on its way out (closed by Esc or Back) is not brought back; a new one is made.
    if (infoScreen_ && infoScreen_->isVisible()) {
        infoScreen_->raise();
        return;
    }
    auto* info = new InfoViewController;
    infoScreen_ = info;
    presentScreen(rootView, info);
}

}  // namespace pm
