#include "app/shell/keyboard.h"

#include <QApplication>
#include <QFrame>
#include <QPointer>
#include <QKeyEvent>
#include <QShortcut>
#include <functional>
#include <initializer_list>

#include "engine/core/log.h"
#include "app/fullres/full_res_export.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/input_suspension.h"
#include "app/platform/presentation.h"
#include "app/shell/history_controls.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

constexpr double kZoomStep = 1.25;

struct Binding {
    ShortcutEntry entry;
    std::function<void(ViewController&)> run;
};

const std::vector<Binding>& bindings() {
    static const std::vector<Binding> table = {
        // Open obeys the Open button: while a mask is edited or a repair is armed, a new photo
        // would leave that work's state behind.
        {{QKeySequence::Open, "Open a photo"}, [](ViewController& vc) {
             if (vc.addBtn->isEnabled()) vc.addImage();
         }},
        {{QKeySequence::Save, "Save the result"}, [](ViewController& vc) { vc.saveImg(); }},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), "Export full resolution…"}, [](ViewController& vc) {
             if (FullResExport* e = fullResExport(vc)) e->start();
         }},
        {{QKeySequence::Undo, "Undo the last result"}, [](ViewController& vc) {
             if (vc.undoBtn->isEnabled() && vc.undoBtn->isVisible()) vc.undoPress();
         }},
        {{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "Redo the last undone result (also Ctrl+Y)"}, redoIfOffered},
        {{QKeySequence(Qt::CTRL | Qt::Key_Y), QString()}, redoIfOffered},
        {{QKeySequence(Qt::Key_Return), "Apply the open tool (Repair, Apply)"},
         [](ViewController& vc) { applyOpenTool(vc); }},
        {{QKeySequence(Qt::Key_Enter), QString()}, [](ViewController& vc) { applyOpenTool(vc); }},
        {{QKeySequence(Qt::Key_Escape),
          "Close the hint, info screen or tool panel; cancel a running repair, filter, remote job or export"},
         [](ViewController& vc) { escapePressed(vc); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_0), "Fit the photo to the window"},
         [](ViewController& vc) { zoomToFit(vc); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_1), "Show the photo at 100 %"},
         [](ViewController& vc) { zoomToActualPixels(vc); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_Plus), "Zoom in"}, [](ViewController& vc) { zoomBy(vc, kZoomStep); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_Equal), QString()}, [](ViewController& vc) { zoomBy(vc, kZoomStep); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_Minus), "Zoom out"},
         [](ViewController& vc) { zoomBy(vc, 1 / kZoomStep); }},
        {{QKeySequence(Qt::Key_F1), "Show how photomend works and these shortcuts"},
         [](ViewController& vc) { vc.presentTutorial(); }},
        {{QKeySequence(Qt::CTRL | Qt::Key_Q), "Quit"}, [](ViewController& vc) { vc.close(); }},
    };
    return table;
}

// Space held with the pointer over the photo turns a drag into panning, in Paint mode too.
// Away from the photo, and whenever the focus was moved with Tab (the focus ring then shows
// what Space presses), Space keeps its usual meaning of pressing the focused control.
class SpacePan : public QObject {
public:
    explicit SpacePan(ViewController& vc) : QObject(&vc), vc_(vc) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            tabbed_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
            return false;
        }
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier) return false;
        if (event->type() == QEvent::KeyPress) {
            const bool focusShown = tabbed_ && QApplication::focusWidget();
            if (!held_ && (focusShown || !vc_.isActiveWindow() || !vc_.scrollV->underMouse())) return false;
            if (!key->isAutoRepeat() && !held_) begin();
            return true;
        }
        if (!held_) return false;
        if (!key->isAutoRepeat()) end();
        return true;
    }

private:
    void begin() {
        held_ = true;
        wasPanning_ = vc_.state().panMode;
        vc_.state().panMode = true;
        vc_.scrollV->setUserInteractionEnabled(true);
    }
    void end() {
        held_ = false;
        if (wasPanning_) return;
        vc_.state().panMode = false;
        vc_.scrollV->setUserInteractionEnabled(false);
    }

    ViewController& vc_;
    bool held_ = false;
    bool wasPanning_ = false;
    bool tabbed_ = false;  // the focus came with Tab or Shift+Tab
};

// The tool strip and the tool area slide out of sight by shrinking to no height, which leaves
// their controls "visible" to Qt and in the Tab order. A Tab that lands on a control nobody can
// see moves on, in the same direction, to the next one that is on screen.
class TabSkipsClippedControls : public QObject {
public:
    explicit TabSkipsClippedControls(ViewController& vc) : QObject(&vc), vc_(vc) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !watched->isWidgetType()) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != &vc_ || onScreen(widget)) return false;
        if (QWidget* next = nextOnScreen(widget, reason == Qt::TabFocusReason)) {
            QPointer<QWidget> target(next);
            QMetaObject::invokeMethod(
                this, [target, reason] { if (target) target->setFocus(reason); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    static bool onScreen(const QWidget* w) { return w->isVisible() && !w->visibleRegion().isEmpty(); }
    static QWidget* nextOnScreen(QWidget* from, bool forward) {
        QWidget* w = from;
        for (int hops = 0; hops < 1000; ++hops) {
            w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == from) return nullptr;
            if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->window() == from->window() && onScreen(w))
                return w;
        }
        return nullptr;
    }

    ViewController& vc_;
};

// The photo view takes the focus in the Tab order (the arrow keys then move a zoomed photo),
// but a scroll area draws no focus of its own: a ring around it in the photo area's margin
// shows it, only when the focus came from the keyboard (a click on the photo is a stroke).
class PhotoFocusRing : public QFrame {
public:
    PhotoFocusRing(ViewController& vc) : QFrame(vc.photoArea), view_(vc.scrollV) {
        setObjectName(QStringLiteral("photoFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setStyleSheet(QStringLiteral("#photoFocusRing { border: 2px solid #8ab4ff; border-radius: 6px; }"));
        hide();
        view_->setAccessibleName(QStringLiteral("Photo"));
        view_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::FocusIn: {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
                    setGeometry(view_->geometry().adjusted(-4, -4, 4, 4));
                    show();
                    raise();
                }
                break;
            }
            case QEvent::FocusOut:
                hide();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                setGeometry(view_->geometry().adjusted(-4, -4, 4, 4));
                break;
            default:
                break;
        }
        return false;
    }

private:
    QWidget* view_;
};

ToolPanel* openPanel(const ViewController& vc) {
    for (int n = 1; n <= 10; ++n)
        if (!vc.panel(n)->isHidden()) return vc.panel(n);
    return nullptr;
}

// Back to the photo as it stands, at full brightness, with no panel open; an unapplied mask
// is let go, as opening another tool would.
void closeToolPanel(ViewController& vc) {
    EditorState& s = vc.state();
    for (int n = 1; n <= 10; ++n) {
        vc.panel(n)->hide();
        vc.toolButton(n)->setChecked(false);
    }
    vc.bottomViewStart->show();
    const Picture& shown = s.currentImage.isNull() ? s.loadedImage : s.currentImage;
    if (!shown.isNull()) vc.mainImgV->setPicture(shown);
    vc.mainImgV->setAlpha(1.0);
    s.paintEnabled = false;
    s.maskPainted = false;
    vc.restoreToolChrome();
    // The start panel sends the user to the tool strip, so the strip must be there to pick from.
    if (vc.tool01c() < 0) vc.hideEverything();
    if (vc.toolsTopConst() < 93) vc.openMenu();
    vc.setAreaReveal(vc.areaReveal());  // lays the bottom area out again without the panel
}

// The button Enter presses in each of the ten panels, in panel order.
std::vector<QAbstractButton*> applyButtons(const ViewController& vc) {
    std::vector<QAbstractButton*> buttons;
    for (int n = 1; n <= 10; ++n) {
        const Tool* tool = vc.tool(vc.panel(n));
        buttons.push_back(tool ? tool->applyButton() : nullptr);
    }
    return buttons;
}

// Esc stops the work of the first of these panels' tools that has any. Work holds the input
// while it runs, so at most one tool should have any; the order is the one Esc always had.
bool cancelToolWork(const ViewController& vc, std::initializer_list<int> panels) {
    for (int n : panels)
        if (Tool* tool = vc.tool(vc.panel(n)); tool && tool->cancel()) return true;
    return false;
}

}  // namespace

const std::vector<ShortcutEntry>& editorShortcuts() {
    static const std::vector<ShortcutEntry> list = [] {
        std::vector<ShortcutEntry> out;
        for (const auto& b : bindings())
            if (!b.entry.action.isEmpty()) out.push_back(b.entry);
        out.push_back({QKeySequence(), "Ctrl+wheel: zoom around the pointer; Space+drag: pan"});
        out.push_back({QKeySequence(), "\\ held, middle button held on the photo, or Original held: the photo as loaded"});
        return out;
    }();
    return list;
}

QString shortcutListText() {
    QStringList lines;
    for (const auto& e : editorShortcuts()) {
        const QString keys = e.keys.toString(QKeySequence::NativeText);
        lines << (keys.isEmpty() ? e.action : keys + QStringLiteral("  ") + e.action);
    }
    return lines.join('\n');
}

void installKeyboard(ViewController& vc) {
    for (const auto& b : bindings()) {
        auto* shortcut = new QShortcut(b.entry.keys, &vc);
        QObject::connect(shortcut, &QShortcut::activated, &vc, [&vc, run = b.run] { run(vc); });
    }
    new SpacePan(vc);
    new PhotoFocusRing(vc);
    new TabSkipsClippedControls(vc);
    // The tool strip's scroll area is no stop of its own; Tab goes straight to its buttons.
    vc.toolMenu->setFocusPolicy(Qt::NoFocus);
    // The buttons Enter presses say so, as the toolbar buttons name their shortcuts.
    for (QAbstractButton* button : applyButtons(vc)) {
        if (!button) continue;
        const QString tip = button->toolTip().isEmpty() ? button->text() : button->toolTip();
        button->setToolTip(tip + QStringLiteral(" (Enter)"));
    }
}

bool escapePressed(ViewController& vc) {
    if (auto* bubble = HintBubble::current()) {
        bubble->dismiss();
        return true;
    }
    if (cancelToolWork(vc, {5})) return true;  // the eraser's repair
    if (FullResExport* e = fullResExport(vc); e && e->cancel()) return true;
    if (cancelToolWork(vc, {6, 7, 8, 1, 9, 10, 2, 3, 4})) return true;  // filters, then the remote tools
    // Work that cannot be cancelled (the automatic mask, a mask fill) still holds the input:
    // closing its panel now would leave the editor half-armed when its result lands.
    if (InputSuspension::instance().isIgnoring()) return true;
    if (QWidget* info = vc.infoScreen(); info && info->isVisible()) {
        dismissScreen(info);
        return true;
    }
    if (!openPanel(vc)) return false;
    closeToolPanel(vc);
    logLine("tool panel closed");
    return true;
}

bool applyOpenTool(ViewController& vc) {
    ToolPanel* open = openPanel(vc);
    if (!open) return false;
    QAbstractButton* button = applyButtons(vc)[size_t(open->number() - 1)];
    if (!button || !button->isVisible() || !button->isEnabled()) return false;
    button->click();
    return true;
}

void zoomToFit(ViewController& vc) { vc.scrollV->setZoomScale(1.0); }

void zoomToActualPixels(ViewController& vc) {
    // At zoom 1 the photo fits the view; 100 % is as many times larger as the photo is
    // larger than the view.
    const cv::Size photo = vc.state().loadedImage.raster.size();
    const QSize view = vc.scrollV->viewport()->size();
    if (photo.width <= 0 || view.isEmpty()) return;
    const double fit = std::min(double(view.width()) / photo.width, double(view.height()) / photo.height);
    vc.scrollV->setZoomScale(1.0 / fit);
}

void zoomBy(ViewController& vc, double factor) { vc.scrollV->setZoomScale(vc.scrollV->zoomScale() * factor); }

}  // namespace pm
