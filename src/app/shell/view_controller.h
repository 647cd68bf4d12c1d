#pragma once
// ViewController: the editor screen. One window holding the zoomable photo view, the tool menu
// and the ten tool panels. Its operations are split by subsystem:
//   view_controller.cpp  set-up, appearance, zoom and paint mode, input suspension, keys, drops
//   photo_intake.cpp     the picker, the load sequence, the last-worked photo, the rating counter
//   undo_history.cpp     the history push, the undo button and the undo step
//   panels.cpp           the tool menu, the tool area, the opening sequence, tool-switch alerts
//   overlays.cpp         the progress overlay, the hint bubble, presenting the info screen
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/editor_state.h"
#include "app/host/editor_outlets.h"
#include "app/host/tool.h"
#include "app/host/tool_host.h"

namespace pm {

class DropIndicator;
class EraserTool;

class ViewController : public QMainWindow, public EditorOutlets, public ToolHost {
    Q_OBJECT
    // How much of the tool menu and of the tool area is on screen (0..1); these animate, while
    // the layout constants below change at once, as the tool code compares with them.
    Q_PROPERTY(double menuReveal READ menuReveal WRITE setMenuReveal)
    Q_PROPERTY(double areaReveal READ areaReveal WRITE setAreaReveal)
    // How far the first-use arrow is lifted above its place over the Eraser button, in pixels;
    // its spring animates this, so the arrow follows the button while it bounces.
    Q_PROPERTY(double arrowLift READ arrowLift WRITE setArrowLift)
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    EditorState& state() const override { return editorState(); }
    EditorOutlets& outlets() override { return *this; }
    QWidget* editorWindow() override { return this; }
    void setTool(ToolPanel* panel, Tool* tool) override;
    Tool* tool(const ToolPanel* panel) const override;

    // The tools' steps under the names the screen's sequences know them by; each forwards to
    // the tool behind the panel.
    void setupTool03() { setUpTool(tool03); }
    void setupTool04() { setUpTool(tool04); }
    void resetupTool05() { setUpTool(tool05); }
    void setupTool06() { setUpTool(tool06); }
    void setupTool07() { setUpTool(tool07); }
    void setupTool08() { setUpTool(tool08); }

    // The tools with panels of their own.
    EraserTool* eraserTool() const { return eraserTool_.get(); }

    // --- Start-up and main screen (view_controller.cpp)
    void viewDidLoad();
    void viewDidAppear();
    void prepareLayout();
    void restoreZoom();
    void zoomChange();
    QWidget* viewForZoomingInScrollView() const { return tmpV; }
    void popoverBtn();
    void popoverDidDismiss();
    QWidget* popover() const { return popover_; }
    void infoset();
    void disableUI() override;
    void enableUI() override;
    void addImage();
    void saveImg();
    // A tool run that ended without a result gives back what painting or editing put aside:
    // the Open button, the tool menu and Undo (enabled when there is a step to undo).
    void restoreToolChrome() override;

    // --- Photo intake (photo_intake.cpp)
    enum class LoadPath { Picker, LastPhoto };
    // The picker: returns the chosen file or an empty text when the user cancels. Tests replace it.
    static std::function<QString(QWidget*)>& photoPicker();
    void showPick();
    // Reads, checks and loads a photo file; a file that is not a photo gets an alert and changes
    // nothing. Returns whether the photo was loaded.
    bool openPhotoFile(const QString& path);
    // A drop on the window: the first local file is opened once the drag has finished. Like
    // the Open shortcut, a drop does nothing while the Open button is disabled.
    bool openDroppedUrls(const QList<QUrl>& urls);
    // A photo named at start (on the command line) is what the user asked for: it opens once
    // the event loop runs, and the last worked photo is not offered over it. Further photos
    // named with it stay closed, and a notice says so.
    void openPhotoAtStart(const QString& path, const QStringList& notOpened = {});
    void loadSequence(const Picture& picture, LoadPath path);
    void checkLastSaved();
    void removeImage(const QString& fileName);
    void showrtalert();

    // --- Back to the photo as loaded (src_initial.cpp)
    void setSrcInitial();
    // Whether "Original" has put the photo as loaded on screen over the newest result.
    bool originalShown() const override { return originalShown_; }

    // --- Undo history (undo_history.cpp)
    void arrayAddCurImage() override;
    void undoPress();
    void undoMask();
    // Redo (Ctrl+Shift+Z, Ctrl+Y): the result undone last comes back, under the same panel
    // rules as an undo. A new result lets every undone one go.
    void redoPress();
    void redoMask();
    std::size_t redoCount() const { return redoImgs_.size(); }
    void writeLastSaved();

    // --- Panels (panels.cpp)
    void openMenu() override;
    void closeTools() override;
    void hideEverything();
    void openToolPanel(ToolPanel* panel) override;
    void tool01enable();
    void tool02enable() override;
    void tool03enable();
    void tool04enable();
    void openReplicator();
    void tool05open();
    void tool06open();
    void tool07open();
    void tool08open();
    void tool09open();
    void tool10enable();
    void showPreviousStepsAlert();
    void showPreviousStepsAlert2();
    void showPreviousStepsAlert4();
    int visiblePanelCount() const;

    // Layout constants: the tool menu's (4 collapsed, 93 expanded) and the tool area's
    // (0 shown, -230 slid out). Setting one animates the screen towards it.
    double toolsTopConst() const { return toolsTopConst_; }
    void setToolsTopConst(double value, int ms);
    double tool01c() const { return tool01c_; }
    double tool02c() const { return tool02c_; }
    void setToolAreaConst(double value, int ms);
    double menuReveal() const { return menuReveal_; }
    void setMenuReveal(double value);
    double areaReveal() const { return areaReveal_; }
    void setAreaReveal(double value);

    // --- Overlays and alerts (overlays.cpp)
    void loadScreen() override;
    void removeLoad() override;
    // The overlay's status under its "loading" text: how far the step is and the time left.
    void showLoadProgress(const QString& progress) override;
    void ShowAlert(const QString& text) override;
    // Where a hint bubble of this size goes: clear of the photo where the window allows.
    QPoint hintPosition(QSize bubble) const;
    void alertControllerBackgroundTapped();
    void relayoutOverlay(const QSize& size);
    void presentTutorial();
    QWidget* infoScreen() const { return infoScreen_; }
    // The highlight over the photo area while a photo is dragged over the window.
    QWidget* dropIndicator() const;
    double arrowLift() const { return arrowLift_; }
    void setArrowLift(double lift);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void connectActions();
    void installFullResExport();
    void installShortcuts();
    void createMagnifier();
    void relayoutFloating();
    void applyBottomGeometry();
    void setUpTool(const ToolPanel* panel);
    void stepBack(bool withLog, bool showInMain);
    void stepForward(bool showInMain);
    enum class HistoryStep { None, MainScreen, Panel };
    HistoryStep historyStepHere() const;
    void undoPanelRestore();
    void refreshAfterHistoryStep();
    void confirmToolSwitch(std::initializer_list<ToolPanel*> shown, bool setupReplicator);
    void showOnlyPanels(std::initializer_list<ToolPanel*> shown);
    void markToolButton(ToolPanel* open);
    void springArrow();
    // Puts the first-use arrow over the Eraser button; scrollStrip first scrolls a strip too
    // narrow for all tools so the button sits beside the "choose a tool" hint.
    void placeSpringArrow(bool scrollStrip);

    double toolsTopConst_ = 93;
    double tool01c_ = 0;
    double tool02c_ = 0;
    // "Original" shows the loaded photo without touching the history; the next undo brings the
    // newest result back. Any push or step back ends that state.
    bool originalShown_ = false;
    // The pictures undone since the last result, the one undone last at the back.
    std::vector<Picture> redoImgs_;
    bool photoGivenAtStart_ = false;
    double menuReveal_ = 1;
    double areaReveal_ = 1;
    double arrowLift_ = 0;
    QWidget* popover_ = nullptr;
    QPointer<QWidget> infoScreen_;
    DropIndicator* dropIndicator_ = nullptr;
    std::array<Tool*, 10> tools_{};  // by panel number - 1
    // Destroyed before the widgets, so a running repair is stopped while they still exist.
    std::unique_ptr<EraserTool> eraserTool_;
};

}  // namespace pm
