#include "app/shell/view_controller.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "engine/core/log.h"
#include "app/automask/automask_tool.h"
#include "app/brushes/brushes.h"
#include "app/core/saving.h"
#include "app/filters/filter_panel.h"
#include "app/fullres/full_res_export.h"
#include "app/inpaint/eraser_tool.h"
#include "app/painting/painting.h"
#include "app/platform/animation.h"
#include "app/platform/dispatch.h"
#include "app/platform/hint_bubble.h"
#include "app/platform/input_suspension.h"
#include "app/platform/services.h"
#include "app/platform/view_state.h"
#include "app/remote/remote_tools.h"
#include "app/shell/drop_indicator.h"
#include "app/shell/history_controls.h"
#include "app/shell/keyboard.h"

namespace pm {
namespace {

// The popover tells the editor when it goes away, however it was closed.
class Popover : public QFrame {
public:
    Popover(QWidget* parent, std::function<void()> onDismiss)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), onDismiss_(std::move(onDismiss)) {}

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        if (auto fn = std::exchange(onDismiss_, nullptr)) fn();
    }

private:
    std::function<void()> onDismiss_;
};

}  // namespace

ViewController::ViewController(QWidget* parent) : QMainWindow(parent) {
    setObjectName("mainv");
    setWindowTitle(QStringLiteral("photomend"));
    setAcceptDrops(true);
    setMinimumSize(360, 560);
    buildEditorOutlets(*this, this);
    buildHistoryControls(*this);
    eraserTool_ = std::make_unique<EraserTool>(*this);
    setCentralWidget(rootView);
    dropIndicator_ = new DropIndicator(rootView, photoArea);
    // A damaged or hand-edited preference file may remember any size; a window larger than the
    // screen would only ask the window system for an enormous backing store.
    const QSize remembered = Preferences::valueForKey("windowSize").toSize();
    const QSize available = screen() ? screen()->availableSize() : QSize(1280, 800);
    resize(remembered.isValid() ? remembered.boundedTo(available.expandedTo(QSize(1280, 800))) : QSize(1280, 800));
    connectActions();
    installPainting(*this);
    installAutoMask(*this);
    installRemoteTools(*this);
    installFilters(*this);
    installFullResExport();
    installBrushes(*this);
    // After the tools: the keys reach them through the panels' tools.
    installShortcuts();
    // The arrow hint floats over the screen next to the header; follow the header around.
    bottomHeader->installEventFilter(this);
    photoArea->installEventFilter(this);
    arrowUpLabel->installEventFilter(this);
    for (int n = 1; n <= 10; ++n) connect(panel(n), &ToolPanel::arranged, this, [this] { applyBottomGeometry(); });
    // The arrow points at the Eraser button, which moves when the strip is laid out or scrolled.
    auto* strip = static_cast<QScrollArea*>(toolMenu);
    strip->widget()->installEventFilter(this);
    connect(strip->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeSpringArrow(false); });
    viewDidLoad();
}

// The tools go first, while the screen they serve is whole: the widgets' own teardown sends
// events that a tool's filters would otherwise see with the screen half gone.
ViewController::~ViewController() {
    tools_.fill(nullptr);
    eraserTool_.reset();
    const QObjectList children = this->children();
    std::vector<QPointer<QObject>> tools;
    for (QObject* child : children)
        if (!child->isWidgetType() && !child->inherits("QLayout")) tools.emplace_back(child);
    for (const QPointer<QObject>& tool : tools) delete tool.data();
}

// The export is handed what it works from when it starts, and tells its notices as hints.
void ViewController::installFullResExport() {
    QPointer<ViewController> self(this);
    auto request = [self] {
        ExportRequest r;
        if (!self || self->state().loadedImage.isNull()) return r;
        const EditorState& s = self->state();
        r.shown = s.currentImage.isNull() ? s.loadedImage : s.currentImage;
        r.original = &editHistory().original();
        r.steps = editHistory().stepsForExport(self->originalShown());
        r.foldedSteps = editHistory().foldedSteps();
        return r;
    };
    auto* fullRes = new FullResExport(this, request, [self](const QString& notice) {
        if (self) self->ShowAlert(notice);
    });
    connect(exportBtn, &QToolButton::clicked, fullRes, &FullResExport::start);
}

void ViewController::connectActions() {
    connect(addBtn, &QToolButton::clicked, this, &ViewController::addImage);
    connect(startOpenBtn, &QPushButton::clicked, this, &ViewController::addImage);
    connect(saveBtn, &QToolButton::clicked, this, &ViewController::saveImg);
    connect(undoBtn, &QToolButton::clicked, this, &ViewController::undoPress);
    connect(setInitialBtn, &QToolButton::clicked, this, &ViewController::setSrcInitial);
    connect(infoBtn, &QToolButton::clicked, this, &ViewController::infoset);
    connect(showToolSelector, &QPushButton::clicked, this, &ViewController::openMenu);
    connect(hideTools, &QPushButton::clicked, this, &ViewController::hideEverything);
    connect(zoomSeg, &SegmentedControl::valueChanged, this, [this] {
        zoomChange();
        popoverBtn();
    });
    void (ViewController::*const opens[])() = {
        &ViewController::tool01enable, &ViewController::tool02enable, &ViewController::tool03enable,
        &ViewController::tool04enable, &ViewController::tool05open,   &ViewController::tool06open,
        &ViewController::tool07open,   &ViewController::tool08open,   &ViewController::tool09open,
        &ViewController::tool10enable};
    for (int n = 1; n <= 10; ++n) connect(toolButton(n), &QToolButton::clicked, this, opens[n - 1]);
}

void ViewController::installShortcuts() { installKeyboard(*this); }

void ViewController::viewDidLoad() {
    EditorState& s = state();
    s.endpointFlags = QStringList{QStringLiteral("0"), QStringLiteral("0")};

    loadingSpinner->startAnimating();
    loadingtxt2->setText(QString());
    loadingBar->hide();
    QPointer<ViewController> self(this);
    mainAsync([self] {
        if (!self) return;
        self->loadingInd->hide();
        self->loadingSpinner->stopAnimating();
        self->loadingBar->show();
        self->loadingTxt3->show();
    });

    for (int n = 1; n <= 10; ++n) toolButton(n)->setEnabled(false);
    hazePowerSlider->setContinuous(false);
    sharpenSlider->setContinuous(false);
    denoiseSlider->setContinuous(false);
    undoDrawBtn->hide();
    prepareLayout();

    scrollV->setZoomRange(1, 6);

    if (s.sessionStarted) return;

    s.panMode = false;
    scrollV->setUserInteractionEnabled(false);
    closeTools();
    closeTools();
    createMagnifier();
    setEnabledWithOpacity(repairBtn, false);
    blursegment->setSelectedSegmentIndex(1);
    s.cannyThreshold = int(thresholdBar->value());
    setEnabledWithOpacity(editBtn, false);
    setEnabledWithOpacity(maskBtn, false);
    s.brushRadius = 10;
    s.sessionStarted = true;
    s.cannyThreshold = int(thresholdBar->value());
    checkLastSaved();
}

void ViewController::createMagnifier() {
    EditorState& s = state();
    // The loupe is as tall as the mask controls' block, from the threshold label to the second
    // repair button. The panel may not have been laid out yet, so lay it out at its natural size.
    tool02->resize(tool02->sizeHint().expandedTo(QSize(width(), 0)));
    tool02->layout()->activate();
    int side = int(repairBtn2->geometry().bottom() + 1) - int(labSliderT->geometry().top());
    if (side < 80) side = 120;
    const int h = rootView->height() > 0 ? rootView->height() : height();
    auto* view = new ImageView(rootView);
    view->setObjectName("magnifierView");
    view->setFit(ImageView::Fit::AspectFill);
    view->setGeometry(20, h - side - 26, side, side);
    view->hide();
    auto* grid = new ImageView(view);
    grid->setObjectName("magnifierGrid");
    grid->setGeometry(0, 0, side, side);
    initAppResources();
    grid->setImage(QImage(QStringLiteral(":/grid.png")));
    s.magnifierView = view;
    s.magnifierGrid = grid;
}

void ViewController::prepareLayout() {
    // Rounded corners come from the style sheet; buttons that clip their content are the
    // ones the sheet marks with a background.
    for (QWidget* w : std::initializer_list<QWidget*>{repairBtn, hideTools, showToolSelector, undoBtn, maskBtn,
                                                      editBtn, setInitialBtn, repairBtnTool05})
        w->setProperty("rounded", true);
}

void ViewController::viewDidAppear() {
    EditorState& s = state();
    if (!Preferences::boolForKey("firstOpen")) ShowAlert(localizedString("open2"));
    s.cannyThreshold = int(thresholdBar->value());
    brushSlid->setValue(float(s.brushRadius));
    zoomSeg->setSelectedSegmentIndex(s.panMode ? 0 : 1);
}

void ViewController::zoomChange() { state().panMode = zoomSeg->selectedSegmentIndex() == 0; }

void ViewController::restoreZoom() {
    scrollV->setUserInteractionEnabled(false);
    scrollV->setZoomScaleAnimated(1.0);
    state().panMode = false;
    zoomSeg->setSelectedSegmentIndex(1);
}

void ViewController::popoverBtn() {
    if (popover_) popover_->close();
    QPointer<ViewController> self(this);
    auto* pop = new Popover(this, [self] {
        if (!self) return;
        self->popover_ = nullptr;
        self->popoverDidDismiss();
    });
    pop->setObjectName("pop");
    pop->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(pop);
    layout->setContentsMargins(14, 10, 14, 10);
    auto* text = new QLabel(state().panMode ? QStringLiteral("Pan & zoom: drag to move, scroll to zoom.")
                                            : QStringLiteral("Paint: draw on the photo with the open tool."),
                            pop);
    text->setWordWrap(true);
    layout->addWidget(text);
    pop->setFixedSize(300, 60);
    pop->move(rootView->mapToGlobal(QPoint(80, 100)));
    popover_ = pop;
    pop->show();
}

void ViewController::popoverDidDismiss() {
    const bool pan = state().panMode;
    scrollV->setUserInteractionEnabled(pan);
    logLine("zoom %d and userint %d", pan ? 1 : 0, scrollV->userInteractionEnabled() ? 1 : 0);
}

void ViewController::infoset() {
    // The window and its editor stay while the info screen is up, so the photo and its edits
    // are kept; nothing here asks for a new editor set-up.
    presentTutorial();
}

void ViewController::disableUI() { InputSuspension::instance().begin(); }

void ViewController::enableUI() {
    if (InputSuspension::instance().isIgnoring()) InputSuspension::instance().end();
}

void ViewController::addImage() { showPick(); }

void ViewController::restoreToolChrome() {
    addBtn->setEnabled(true);
    showToolSelector->show();
    undoBtn->show();
    const auto& history = state().aOfImgs;
    setEnabledWithOpacity(undoBtn, history && history->size() >= 2);
}

void ViewController::saveImg() {
    if (state().currentImage.isNull()) {
        // Nothing has been repaired since the photo was opened; a word says why nothing happens.
        ShowAlert(localizedString("nothingtosave"));
        return;
    }
    QPointer<ViewController> self(this);
    requestAuthorizationWithRedirectionToSettingsSave(
        {this, state().currentImage, state().openedPhotoSize, [self] {
             // The result is safe in the library, so the last-worked photo is not offered again.
             if (self) self->removeImage(QStringLiteral("lastSaved.jpg"));
         }});
}

void ViewController::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) viewDidAppear();
}

void ViewController::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    relayoutOverlay(rootView->size());
    // On a phone-sized window the buttons need the title's room.
    appTitle->setVisible(width() >= 640);
    exportBtn->setToolButtonStyle(width() >= 760 ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    // Narrower than this the words of the top bar would be cut ("+ …", "⟲ O…l") once Original,
    // Drop patch, Redo and Undo are all shown: the buttons show their icons alone, and their
    // tooltips and accessible names keep the words.
    constexpr int kRoomForWords = 960;
    for (QToolButton* b : {addBtn, saveBtn, setInitialBtn, undoDrawBtn, undoBtn})
        b->setToolButtonStyle(width() >= kRoomForWords ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    applyBottomGeometry();
    relayoutFloating();
}

void ViewController::closeEvent(QCloseEvent* event) {
    Preferences::setValue("windowSize", size());
    QMainWindow::closeEvent(event);
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == bottomHeader || watched == photoArea || watched == arrowUpLabel ||
         watched == static_cast<QScrollArea*>(toolMenu)->widget()) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        relayoutFloating();
    return QMainWindow::eventFilter(watched, event);
}

// Only a photo the editor could open now is taken; anything else is refused at once, so the
// pointer says so before the drop.
void ViewController::dragEnterEvent(QDragEnterEvent* event) {
    if (!addBtn->isEnabled() || draggedPhotoPath(event->mimeData()).isEmpty()) return;
    event->acceptProposedAction();
    // A drag is the user's next move, as a click is: a hint bubble goes and leaves the
    // indicator in view.
    if (auto* bubble = HintBubble::current()) bubble->dismiss();
    dropIndicator_->showOverArea();
}

void ViewController::dragLeaveEvent(QDragLeaveEvent* event) {
    dropIndicator_->hide();
    QMainWindow::dragLeaveEvent(event);
}

QWidget* ViewController::dropIndicator() const { return dropIndicator_; }

void ViewController::dropEvent(QDropEvent* event) {
    dropIndicator_->hide();
    if (openDroppedUrls(event->mimeData()->urls())) event->acceptProposedAction();
}

bool ViewController::openDroppedUrls(const QList<QUrl>& urls) {
    // A drop obeys the Open button, as the shortcut does.
    if (!addBtn->isEnabled() || urls.isEmpty() || !urls.first().isLocalFile()) return false;
    const QString path = urls.first().toLocalFile();
    // Loading opens alerts; let the drag finish first.
    QPointer<ViewController> self(this);
    mainAsync([self, path] {
        if (self) self->openPhotoFile(path);
    });
    return true;
}

void ViewController::relayoutFloating() {
    topPhotoLabel->setGeometry(photoArea->rect());
    if (infoScreen_) infoScreen_->setGeometry(rootView->rect());
    placeSpringArrow(true);
}

void ViewController::setArrowLift(double lift) {
    arrowLift_ = lift;
    placeSpringArrow(false);
}

void ViewController::placeSpringArrow(bool scrollStrip) {
    if (arrowUp->isHidden()) return;
    auto* strip = static_cast<QScrollArea*>(toolMenu);
    const int eraserCentre = tool05Btn->width() / 2;
    if (scrollStrip && strip->horizontalScrollBar()->maximum() > 0) {
        // Best just left of the hint, where the arrow stood before it pointed at a button.
        const int wanted = arrowUpLabel->mapTo(rootView, QPoint(0, 0)).x() - 4 - arrowUp->width() / 2;
        const int now = tool05Btn->mapTo(rootView, QPoint(eraserCentre, 0)).x();
        QScrollBar* bar = strip->horizontalScrollBar();
        // Placing follows from the scroll bar's signal, without scrolling again.
        bar->setValue(bar->value() + now - wanted);
    }
    const QPoint headerTop = bottomHeader->mapTo(rootView, QPoint(0, 0));
    const int x = tool05Btn->mapTo(rootView, QPoint(eraserCentre, 0)).x() - arrowUp->width() / 2;
    const int y = headerTop.y() + (bottomHeader->height() - arrowUp->height()) / 2 - int(std::lround(arrowLift_));
    arrowUp->raise();
    arrowUp->move(x, y);
}

}  // namespace pm
