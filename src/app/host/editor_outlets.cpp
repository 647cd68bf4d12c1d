/*
 * Builds the editor screen's widgets and stores each one in its EditorOutlets field.
 * buildEditorOutlets stacks a top bar, the zoomable photo area, a bottom header and a slide area,
 * which holds the tool strip above a host for the start panel and the ten tool panels. The outlet
 * helpers create buttons, labels, sliders and segments with a common object name, focus policy and
 * cursor. panel and toolButton map tool numbers 1 to 10 onto the outlet fields. buildPanels must
 * fill the panel fields before the loop that adds each o.panel(n) to the host.
 */
#include "app/host/editor_outlets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "engine/filters/sharpen_denoise.h"
#include "app/host/outlet_builders.h"
#include "app/platform/icons.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"

namespace pm {
namespace {

// The zoomed content: every image view fills it, except the floating patch, which the
// replicator places itself.
class ZoomContent : public QWidget {
public:
    using QWidget::QWidget;
    // These widgets are stretched over the whole content on every resize; tmp3 is left out so the
    // replicator can place it.
    std::vector<QWidget*> fillers;

protected:
    void resizeEvent(QResizeEvent*) override {
        for (auto* w : fillers) w->setGeometry(rect());
    }
};

}  // namespace

namespace outlet {

// Top-bar style: a 20 px icon with the text beside it.
QToolButton* barButton(QWidget* parent, const char* name, const QString& glyph, const QString& text,
                       const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(glyphIcon(glyph, 20));
    b->setIconSize(QSize(20, 20));
    b->setText(text);
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // TabFocus: reachable with Tab, but a click does not take keyboard focus.
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Fixed 84 by 66 tiles with a 28 px icon above the label, which doubles as the tooltip.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& glyph, const QString& label) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setProperty("toolButton", true);
    b->setIcon(glyphIcon(glyph, 28));
    b->setIconSize(QSize(28, 28));
    b->setText(label);
    b->setToolTip(label);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setFixedSize(84, 66);
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& text, bool primary) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    // The property is set only on primary buttons; other buttons never get it.
    if (primary) b->setProperty("primary", true);
    b->setFocusPolicy(Qt::TabFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* label(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setProperty("caption", true);
    return l;
}

// At least 90 px wide, so a squeezed row still leaves the slider usable.
FloatSlider* slider(QWidget* parent, const char* name, float min, float max, float value) {
    auto* s = new FloatSlider(min, max, value, parent);
    s->setObjectName(name);
    s->setMinimumWidth(90);
    s->setFocusPolicy(Qt::TabFocus);
    return s;
}

// A brush slider with the brush's width beside it, in pixels of the working photo: a stroke is
// twice the radius wide, and the radius is the slider value's whole part.
QWidget* withBrushSize(QWidget* parent, FloatSlider* s) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(s, 1);
    // A value of 12.7 has whole part 12, so the label reads "24 px".
    auto* size = new SliderValueLabel(s, [](float v) { return QStringLiteral("%1 px").arg(2 * int(v)); }, row);
    // The label's name follows from the slider's, such as "brushSize" giving "brushSizeSize".
    size->setObjectName(s->objectName() + QStringLiteral("Size"));
    size->setToolTip(QStringLiteral("Brush width in pixels of the photo"));
    layout->addWidget(size);
    return row;
}

SegmentedControl* segments(QWidget* parent, const char* name, const QStringList& titles) {
    auto* s = new SegmentedControl(titles, parent);
    s->setObjectName(name);
    return s;
}

}  // namespace outlet

namespace {

using namespace outlet;

void buildTopBar(EditorOutlets& o) {
    o.topBar = new QFrame(o.rootView);
    o.topBar->setObjectName("topBar");
    auto* bar = new QHBoxLayout(o.topBar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(6);
    o.addBtn = barButton(o.topBar, "addBtn", QStringLiteral("+"), "Open", "Open a photo (Ctrl+O)");
    o.saveBtn = barButton(o.topBar, "saveBtn", QStringLiteral("⤓"), "Save", "Save the result (Ctrl+S)");
    o.exportBtn = barButton(o.topBar, "exportBtn", QStringLiteral("⇱"), "Export full resolution…",
                            "Export every edit at the photo's own size, with its metadata (Ctrl+Shift+S)");
    // A narrow window shows the icon alone; the name stays for screen readers.
    o.exportBtn->setAccessibleName("Export full resolution…");
    o.appTitle = new QLabel(QStringLiteral("photomend"), o.topBar);
    o.appTitle->setObjectName("appTitle");
    o.setInitialBtn = barButton(o.topBar, "setInitialBtn", QStringLiteral("⟲"), "Original",
                                "Start again from the photo as loaded");
    o.undoDrawBtn = barButton(o.topBar, "undoDrawBtn", QStringLiteral("✕"), "Drop patch", "Drop the floating patch");
    o.undoBtn = barButton(o.topBar, "undoBtn", QStringLiteral("↶"), "Undo", "Undo the last result (Ctrl+Z)");
    o.infoBtn = barButton(o.topBar, "infoBtn", QStringLiteral("ℹ"), QString(),
                          "How photomend works, and the keyboard shortcuts (F1)");
    o.infoBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
    o.infoBtn->setAccessibleName("Info");
    // Before a photo is loaded there is nothing to undo or to go back to.
    o.setInitialBtn->hide();
    // Greyed out rather than hidden, so the top bar keeps its layout.
    setEnabledWithOpacity(o.undoBtn, false);
    bar->addWidget(o.addBtn);
    bar->addWidget(o.saveBtn);
    bar->addWidget(o.exportBtn);
    bar->addStretch(1);
    bar->addWidget(o.appTitle);
    bar->addStretch(1);
    bar->addWidget(o.setInitialBtn);
    bar->addWidget(o.undoDrawBtn);
    bar->addWidget(o.undoBtn);
    bar->addWidget(o.infoBtn);
}

void buildPhotoArea(EditorOutlets& o) {
    o.photoArea = new QWidget(o.rootView);
    o.photoArea->setObjectName("photoArea");
    auto* layout = new QVBoxLayout(o.photoArea);
    layout->setContentsMargins(12, 12, 12, 8);
    o.scrollV = new ZoomScrollView(o.photoArea);
    o.scrollV->setObjectName("scrollV");
    // Created without a parent and handed to scrollV through setContent.
    auto* content = new ZoomContent;
    content->setObjectName("tmpV");
    o.tmpV = content;
    // Siblings created later are drawn above earlier ones, so mainImgV covers backimg and tmp3 is
    // on top.
    o.backimg = new ImageView(content);
    o.backimg->setObjectName("backimg");
    o.mainImgV = new ImageView(content);
    o.mainImgV->setObjectName("mainImgV");
    o.tmp3 = new ImageView(content);
    o.tmp3->setObjectName("tmp3");
    o.tmp3->hide();
    // tmp3 is not in the list, so its geometry is left to the code that places the patch.
    content->fillers = {o.backimg, o.mainImgV};
    o.scrollV->setContent(content);
    layout->addWidget(o.scrollV);

    o.topPhotoLabel = new QLabel(localizedString("startphoto"), o.photoArea);
    o.topPhotoLabel->setObjectName("topPhotoLabel");
    o.topPhotoLabel->setAlignment(Qt::AlignCenter);
    // Mouse events pass through the hint to the photo under it.
    o.topPhotoLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void buildBottomHeader(EditorOutlets& o) {
    o.bottomHeader = new QFrame(o.rootView);
    o.bottomHeader->setObjectName("bottomHeader");
    auto* row = new QHBoxLayout(o.bottomHeader);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    o.zoomSeg = segments(o.bottomHeader, "zoomSeg", {QStringLiteral("Pan && zoom"), QStringLiteral("Paint")});
    // Index 1 is Paint, so a new screen starts in painting mode rather than pan and zoom.
    o.zoomSeg->setSelectedSegmentIndex(1);
    o.arrowUpLabel = label(o.bottomHeader, "arrowUpLabel", localizedString("toolshint"));
    o.arrowUpLabel->hide();
    o.showToolSelector = pushButton(o.bottomHeader, "showToolSelector", QStringLiteral("↑"));
    o.showToolSelector->setToolTip("Show or hide the row of tool buttons");
    o.showToolSelector->setAccessibleName("Tool strip");
    o.showToolSelector->setProperty("round", true);
    o.hideTools = pushButton(o.bottomHeader, "hideTools", QStringLiteral("↓"));
    o.hideTools->setToolTip("Slide the whole tool area away to see more of the photo; again to bring it back");
    o.hideTools->setAccessibleName("Tool area");
    o.hideTools->setProperty("round", true);
    row->addWidget(o.zoomSeg);
    row->addStretch(1);
    row->addWidget(o.arrowUpLabel);
    row->addStretch(1);
    row->addWidget(o.showToolSelector);
    row->addWidget(o.hideTools);

    // The arrow floats above the header so its spring animation can move it freely.
    o.arrowUp = new QLabel(QStringLiteral("▼"), o.rootView);
    o.arrowUp->setObjectName("arrowUp");
    o.arrowUp->setAlignment(Qt::AlignCenter);
    o.arrowUp->setFixedSize(28, 22);
    // Decorative only: clicks fall through to the widgets below it.
    o.arrowUp->setAttribute(Qt::WA_TransparentForMouseEvents);
    o.arrowUp->hide();
}

void buildToolMenu(EditorOutlets& o) {
    auto* strip = new QScrollArea(o.slideArea);
    strip->setObjectName("toolMenu");
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    auto* buttons = new QWidget;
    buttons->setObjectName("toolStrip");
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addStretch(1);
    // Each entry points at the outlet field the loop fills, and the table's order is the order of
    // the tool strip.
    struct Def {
        QToolButton** slot;
        const char* name;
        const char* glyph;
        const char* label;
    };
    const Def defs[] = {
        {&o.tool01btn, "tool01btn", "✦", "Auto repair"}, {&o.tool02btn, "tool02btn", "◐", "Mask"},
        {&o.tool03btn, "tool03btn", "≋", "Smooth"},      {&o.tool04btn, "tool04btn", "❐", "Clone"},
        {&o.tool05Btn, "tool05Btn", "✎", "Eraser"},      {&o.tool06Btn, "tool06Btn", "☀", "Dehaze"},
        {&o.tool07Btn, "tool07Btn", "◆", "Sharpen"},     {&o.tool08btn, "tool08btn", "❖", "Denoise"},
        {&o.tool09btn, "tool09btn", "✿", "Colourise"},    {&o.tool10btn, "tool10btn", "☺", "Faces"},
    };
    for (const auto& d : defs) {
        *d.slot = toolButton(buttons, d.name, QString::fromUtf8(d.glyph), QString::fromUtf8(d.label));
        (*d.slot)->setCheckable(true);
        row->addWidget(*d.slot);
    }
    // A stretch on each side centres the buttons when the strip is wider than they are.
    row->addStretch(1);
    strip->setWidget(buttons);
    // Starts with no height, so the strip stays invisible until its height is changed.
    strip->setFixedHeight(0);
    o.toolMenu = strip;
}

void buildStartPanel(EditorOutlets& o, QWidget* host) {
    o.bottomViewStart = new QFrame(host);
    o.bottomViewStart->setObjectName("bottomViewStart");
    o.bottomViewStart->setProperty("panel", true);
    auto* layout = new QHBoxLayout(o.bottomViewStart);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(14);
    o.startHint = new QLabel(localizedString("openphotohint"), o.bottomViewStart);
    o.startHint->setObjectName("startHint");
    o.startHint->setWordWrap(true);
    o.startOpenBtn = pushButton(o.bottomViewStart, "startOpenBtn", localizedString("openphoto"), true);
    o.startOpenBtn->setIcon(glyphIcon(QStringLiteral("+"), 18, Qt::white));
    layout->addWidget(o.startHint, 1);
    layout->addWidget(o.startOpenBtn);
}

}  // namespace

// panel(3) gives tool03, and any number outside 1 to 10, such as 0, gives nullptr.
ToolPanel* EditorOutlets::panel(int number) const {
    ToolPanel* const panels[] = {tool01, tool02, tool03, tool04, tool05, tool06, tool07, tool08, tool09, tool10};
    return number >= 1 && number <= 10 ? panels[number - 1] : nullptr;
}

// Same numbering as panel, over the buttons' own field names; outside 1 to 10 it gives nullptr.
QToolButton* EditorOutlets::toolButton(int number) const {
    QToolButton* const buttons[] = {tool01btn, tool02btn, tool03btn, tool04btn, tool05Btn,
                                    tool06Btn, tool07Btn, tool08btn, tool09btn, tool10btn};
    return number >= 1 && number <= 10 ? buttons[number - 1] : nullptr;
}

void buildEditorOutlets(EditorOutlets& o, QWidget* window) {
    o.rootView = new QWidget(window);
    o.rootView->setObjectName("rootView");
    auto* root = new QVBoxLayout(o.rootView);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // These three set topBar, photoArea and bottomHeader, which are added to the root layout at
    // the end.
    buildTopBar(o);
    buildPhotoArea(o);
    buildBottomHeader(o);

    // Created before buildToolMenu, which parents the strip to slideArea.
    o.slideArea = new QWidget(o.rootView);
    o.slideArea->setObjectName("slideArea");
    auto* slide = new QVBoxLayout(o.slideArea);
    slide->setContentsMargins(0, 0, 0, 0);
    slide->setSpacing(0);
    buildToolMenu(o);
    auto* panelHost = new QWidget(o.slideArea);
    panelHost->setObjectName("panelHost");
    auto* panels = new QVBoxLayout(panelHost);
    panels->setContentsMargins(0, 0, 0, 0);
    panels->setSpacing(0);
    buildStartPanel(o, panelHost);
    buildPanels(o, panelHost);
    buildRemoteProgress(o);
    // The start panel is the only panel left visible; each tool panel is added and then hidden.
    panels->addWidget(o.bottomViewStart);
    for (int n = 1; n <= 10; ++n) {
        panels->addWidget(o.panel(n));
        o.panel(n)->hide();
    }
    // The tool area is as tall as what it shows; the photo takes the rest.
    o.slideArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    slide->addWidget(o.toolMenu);
    slide->addWidget(panelHost);

    // Only the photo area has stretch 1, so it takes all the height the bars and the slide area do
    // not.
    root->addWidget(o.topBar);
    root->addWidget(o.photoArea, 1);
    root->addWidget(o.bottomHeader);
    root->addWidget(o.slideArea);
}

}  // namespace pm
