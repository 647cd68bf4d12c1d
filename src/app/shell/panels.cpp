// The tool panels: one open at a time through a common opening sequence, the collapsible tool
// menu, the bottom tool area that slides out, and the confirmations before a tool switch that
// resets the history.
#include <QLayout>

#include "engine/core/conversions.h"
#include "engine/core/log.h"
#include "app/brushes/brushes.h"
#include "app/brushes/replicator_tool.h"
#include "app/brushes/smooth_tool.h"
#include "app/inpaint/eraser_tool.h"
#include "app/painting/mask_tool.h"
#include "app/painting/painting.h"
#include "app/platform/alerts.h"
#include "app/platform/animation.h"
#include "app/platform/dispatch.h"
#include "app/shell/view_controller.h"

namespace pm {
namespace {

// The layout constants keep the values the tool code compares with; these are their extremes.
constexpr double kMenuCollapsed = 4;
constexpr double kMenuExpanded = 93;
constexpr double kAreaShown = 0;
constexpr double kAreaHidden = -230;
constexpr int kMenuStripHeight = 84;

// The panels whose tools paint on the photo: the mask, the smoothing brush, the replicator and
// the eraser. Every other tool works on the photo as a whole.
bool paintsOnPhoto(const ToolPanel& p) { return p.number() >= 2 && p.number() <= 5; }

// A panel that does not paint must not leave a brush armed: a stroke would otherwise go to the
// eraser and paint onto whatever the front view shows, even the photo itself, which a repair
// would then take as its mask.
void showPhotoWithoutPainting(ViewController& vc) {
    EditorState& s = vc.state();
    s.paintEnabled = false;
    s.maskPainted = false;
    vc.mainImgV->setPicture(s.currentImage.isNull() ? s.loadedImage : s.currentImage);
    vc.mainImgV->setAlpha(1.0);
}

}  // namespace

void ViewController::setToolsTopConst(double value, int ms) {
    toolsTopConst_ = value;
    const double reveal = std::clamp((value - kMenuCollapsed) / (kMenuExpanded - kMenuCollapsed), 0.0, 1.0);
    animateProperty(this, "menuReveal", reveal, ms);
}

void ViewController::setToolAreaConst(double value, int ms) {
    tool01c_ = value;
    tool02c_ = value;
    const double reveal = std::clamp((value - kAreaHidden) / (kAreaShown - kAreaHidden), 0.0, 1.0);
    animateProperty(this, "areaReveal", reveal, ms);
}

void ViewController::setMenuReveal(double value) {
    menuReveal_ = value;
    applyBottomGeometry();
}

void ViewController::setAreaReveal(double value) {
    areaReveal_ = value;
    applyBottomGeometry();
}

void ViewController::applyBottomGeometry() {
    toolMenu->setFixedHeight(int(kMenuStripHeight * menuReveal_ + 0.5));
    // The area is never taller than what it shows, so the photo gets the rest of the window.
    toolMenu->parentWidget()->layout()->invalidate();
    // Wrapped hint texts need more lines in a narrow window, so the height follows the width.
    const int width = std::max(slideArea->width(), rootView->width());
    // A narrow window wraps the panels' rows, which makes them taller.
    for (int n = 1; n <= 10; ++n) panel(n)->arrangeFor(width);
    // A panel that changed asks its host for a new layout only later; measure it now.
    tool01->parentWidget()->layout()->invalidate();
    const int natural = slideArea->hasHeightForWidth() ? std::max(slideArea->heightForWidth(width),
                                                                  slideArea->sizeHint().height())
                                                       : slideArea->sizeHint().height();
    slideArea->setMaximumHeight(int(natural * areaReveal_));
}

void ViewController::openMenu() {
    if (toolsTopConst_ < kMenuExpanded) {
        setToolsTopConst(kMenuExpanded, 300);
        showToolSelector->setText(QStringLiteral("↓"));
    } else {
        setToolsTopConst(kMenuCollapsed, 200);
        showToolSelector->setText(QStringLiteral("↑"));
    }
    logLine("done");
}

void ViewController::closeTools() {
    setToolsTopConst(kMenuCollapsed, 200);
    showToolSelector->setText(QStringLiteral("↑"));
}

void ViewController::hideEverything() {
    if (tool01c_ > kAreaHidden) {
        setToolAreaConst(kAreaHidden, 300);
        hideTools->setText(QStringLiteral("↑"));
        showToolSelector->hide();
    } else {
        setToolAreaConst(kAreaShown, 200);
        hideTools->setText(QStringLiteral("↓"));
        if (!state().maskEditMode) showToolSelector->show();
    }
    logLine("done");
}

void ViewController::showOnlyPanels(std::initializer_list<ToolPanel*> shown) {
    for (int n = 1; n <= 10; ++n) {
        ToolPanel* p = panel(n);
        p->setHidden(std::find(shown.begin(), shown.end(), p) == shown.end());
    }
    markToolButton(shown.size() == 1 ? *shown.begin() : nullptr);
    applyBottomGeometry();
}

void ViewController::markToolButton(ToolPanel* open) {
    for (int n = 1; n <= 10; ++n) toolButton(n)->setChecked(open && open->number() == n);
}

int ViewController::visiblePanelCount() const {
    int count = 0;
    for (int n = 1; n <= 10; ++n) count += panel(n)->isHidden() ? 0 : 1;
    return count;
}

void ViewController::setTool(ToolPanel* panel, Tool* tool) { tools_.at(size_t(panel->number() - 1)) = tool; }

Tool* ViewController::tool(const ToolPanel* panel) const {
    return panel ? tools_.at(size_t(panel->number() - 1)) : nullptr;
}

void ViewController::setUpTool(const ToolPanel* panel) {
    if (Tool* t = tool(panel)) t->setUp();
}

// The common opening sequence; the variations of individual tools are in their openers.
void ViewController::openToolPanel(ToolPanel* p) {
    showOnlyPanels({p});
    // The "choose a tool" hint has done its job once a tool is open.
    arrowUp->hide();
    arrowUpLabel->hide();
    centerBtn->hide();
    mainSync([this] { restoreZoom(); });
    bottomViewStart->hide();
    const bool painting = paintsOnPhoto(*p);
    if (!painting) showPhotoWithoutPainting(*this);
    p->runSetup();
    // The tool's own setup may put a preview in the front view, but painting stays off.
    if (!painting) {
        state().paintEnabled = false;
        state().maskPainted = false;
    }
    if (p->menuAfterOpen() == ToolPanel::MenuAfterOpen::Open) {
        openMenu();
    } else {
        closeTools();
    }
}

void ViewController::tool01enable() { openToolPanel(tool01); }

void ViewController::tool02enable() { maskTool(*this).tool02enable(); }
void ViewController::tool03enable() { smoothTool(*this).tool03enable(); }
void ViewController::tool04enable() { replicatorTool(*this).tool04enable(); }
void ViewController::openReplicator() { replicatorTool(*this).openReplicator(true); }

void ViewController::tool05open() { eraserTool_->tool05open(); }
void ViewController::tool06open() { openToolPanel(tool06); }
void ViewController::tool07open() { openToolPanel(tool07); }
void ViewController::tool08open() { openToolPanel(tool08); }

void ViewController::tool09open() { openToolPanel(tool09); }
void ViewController::tool10enable() { openToolPanel(tool10); }

void ViewController::confirmToolSwitch(std::initializer_list<ToolPanel*> shown, bool setupReplicator) {
    const std::vector<ToolPanel*> panels(shown);
    QPointer<ViewController> self(this);
    presentAlert(this, QStringLiteral("Alert"),
                 QStringLiteral("Please keep in mind that if you switch to this tool you will loose mask undo memory "
                                "and the current result will be set as active."),
                 {{QStringLiteral("Ok"), AlertAction::Style::Default,
                   [self, panels, setupReplicator] {
                       if (!self) return;
                       EditorState& s = self->state();
                       for (int n = 1; n <= 10; ++n) {
                           ToolPanel* p = self->panel(n);
                           p->setHidden(std::find(panels.begin(), panels.end(), p) == panels.end());
                       }
                       self->markToolButton(panels.size() == 1 ? panels.front() : nullptr);
                       self->applyBottomGeometry();
                       if (!s.currentImage.isNull()) s.imageMat = imageMatFromPicture(s.currentImage);
                       if (setupReplicator) self->setupTool04();
                       if (s.aOfImgs) s.aOfImgs->clear();
                       self->arrayAddCurImage();
                       self->brushSliderSmooth->setValue(float(s.brushRadius));
                       self->openMenu();
                   }},
                  {QStringLiteral("Cancel"), AlertAction::Style::Default, nullptr}});
}

void ViewController::showPreviousStepsAlert() { confirmToolSwitch({tool03}, true); }
void ViewController::showPreviousStepsAlert2() { confirmToolSwitch({tool01}, false); }
void ViewController::showPreviousStepsAlert4() { confirmToolSwitch({tool04, tool05, tool06, tool07, tool08}, true); }

}  // namespace pm
