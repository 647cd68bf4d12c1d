/*
 * Puts a full-window progress cover over the editor's root view and keeps it sized to that view.
 * showLoadingTool05 first disables the host's UI and then builds the view, while loadingNoLock
 * builds it alone. The view built last and its label are kept in process-wide QPointers, which
 * become null once those widgets are deleted. removeLoadingTool05 hides that view, schedules its
 * deletion and clears the pointer.
 */
#include "app/inpaint/loading_overlay.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QPixmap>

#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool_host.h"
#include "app/platform/spinner.h"

namespace pm {
namespace {

constexpr int kSpinnerSide = 100;

// Covers the root view and follows its size, so a window resized during a repair stays covered.
class EraserLoadingView : public QWidget {
public:
    // Only the blurred look gets the snapshot, the veil and the percentage label. The plain look
    // is a black background with the spinner.
    EraserLoadingView(QWidget* root, bool blurred) : QWidget(root) {
        setObjectName("eraserLoadingView");
        setAttribute(Qt::WA_StyledBackground);
        if (blurred) {
            // The snapshot is taken before this view exists, so it shows the editor only. Its
            // blurred edges fade into the black behind it rather than into the live screen.
            const QPixmap behind = root->grab();
            setStyleSheet(QStringLiteral("#eraserLoadingView { background: black; }"));
            snapshot_ = new QLabel(this);
            snapshot_->setObjectName("eraserLoadingSnapshot");
            snapshot_->setScaledContents(true);
            snapshot_->setPixmap(behind);
            auto* blur = new QGraphicsBlurEffect(snapshot_);
            blur->setBlurRadius(28);
            blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
            snapshot_->setGraphicsEffect(blur);
            veil_ = new QWidget(this);
            veil_->setObjectName("eraserLoadingVeil");
            veil_->setAttribute(Qt::WA_StyledBackground);
            veil_->setStyleSheet(QStringLiteral("#eraserLoadingVeil { background: rgba(0, 0, 0, 150); }"));
        } else {
            setStyleSheet(QStringLiteral("#eraserLoadingView { background: black; }"));
        }
        spinner_ = new Spinner(kSpinnerSide, this);
        spinner_->setObjectName("eraserLoadingSpinner");
        spinner_->startAnimating();
        if (blurred) {
            label_ = new QLabel(this);
            label_->setObjectName("progressLabel");
            label_->setAlignment(Qt::AlignCenter);
            QFont font(QStringList{QStringLiteral("HelveticaNeue-Thin"), QStringLiteral("Helvetica Neue"),
                                   QStringLiteral("DejaVu Sans")});
            font.setPointSize(22);
            font.setWeight(QFont::Thin);
            label_->setFont(font);
            label_->setStyleSheet(QStringLiteral("color: white;"));
        }
        // Watching the root's resize events keeps the cover matched to the window. The relayout
        // right after sizes everything for the current window.
        root->installEventFilter(this);
        relayout();
    }

    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The base filter's result is returned, so the resize still reaches the root as usual.
        if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
        return QWidget::eventFilter(watched, event);
    }

private:
    void relayout() {
        const QRect bounds = parentWidget()->rect();
        setGeometry(bounds);
        const int w = bounds.width();
        const int h = bounds.height();
        if (snapshot_) snapshot_->setGeometry(0, 0, w, h);
        if (veil_) veil_->setGeometry(0, 0, w, h);
        // Centres the spinner: in an 800 × 600 window its top-left corner lands at (350, 250).
        spinner_->move(w / 2 - kSpinnerSide / 2, h / 2 - kSpinnerSide / 2);
        // The label is 100 pixels tall and starts one sixth of the height above the bottom. In a
        // 600-high window that is 500 to 600, flush with the bottom edge.
        if (label_) label_->setGeometry(0, h - h / 6, w, 100);
    }

    QLabel* snapshot_ = nullptr;
    QWidget* veil_ = nullptr;
    Spinner* spinner_ = nullptr;
    QLabel* label_ = nullptr;
};

void putUp(ToolHost& host) {
    // The blurred look is used unless the environment asks for reduced transparency.
    const bool plain = reduceTransparencyEnabled();
    auto* view = new EraserLoadingView(host.outlets().rootView, !plain);
    if (!plain) progressLabel() = view->label();
    eraserLoadingView() = view;
    view->show();
    view->raise();
}

}  // namespace

QPointer<QWidget>& eraserLoadingView() {
    // A function-local static, created on the first call and shared by every caller afterwards.
    static QPointer<QWidget> view;
    return view;
}

QPointer<QLabel>& progressLabel() {
    static QPointer<QLabel> label;
    return label;
}

bool reduceTransparencyEnabled() {
    // Trimmed and lower-cased first, so " TRUE " counts. Unset or any other value gives false.
    const QByteArray value = qgetenv("PHOTOMEND_REDUCE_TRANSPARENCY").trimmed().toLower();
    return value == "1" || value == "true" || value == "yes";
}

void showLoadingTool05(ToolHost& host) {
    // Input is disabled before the overlay exists.
    host.disableUI();
    putUp(host);
}

void loadingNoLock(ToolHost& host) { putUp(host); }

void removeLoadingTool05() {
    // deleteLater defers the deletion to the event loop. With no overlay up, only the pointer is
    // reset.
    if (QWidget* view = eraserLoadingView()) {
        view->hide();
        view->deleteLater();
    }
    eraserLoadingView() = nullptr;
}

}  // namespace pm
