#pragma once
// ToolHost: the part of the editor screen a tool may use. Tools are handed a ToolHost, never
// the screen itself, so a reader of a tool sees everything it may touch here, and the screen's
// other operations can change without touching a tool. Posting to the main thread and the
// pool is the platform layer's (app/platform/dispatch.h), not the host's.
#include <QString>
#include <QWidget>

namespace pm {

struct EditorOutlets;
struct EditorState;
class Tool;
class ToolPanel;

class ToolHost {
public:
    // The editor's state: the working image, the masks and the brush settings.
    virtual EditorState& state() const = 0;
    // The screen's widgets: the photo views a tool paints on, its panel's controls, and the
    // top bar's buttons that a tool run disables and gives back.
    virtual EditorOutlets& outlets() = 0;
    // The editor window: the parent of a tool's dialogs and shortcuts and the owner of the
    // tool objects, so they go when the editor goes.
    virtual QWidget* editorWindow() = 0;

    // The history push: the working image becomes a new undo step and the last-worked photo.
    virtual void arrayAddCurImage() = 0;
    // Whether Original has the photo as loaded on screen over the newest result.
    virtual bool originalShown() const = 0;

    // A hint bubble placed clear of the photo.
    virtual void ShowAlert(const QString& text) = 0;
    // The full-screen progress overlay that holds the input during long work, and its status.
    virtual void loadScreen() = 0;
    virtual void removeLoad() = 0;
    virtual void showLoadProgress(const QString& progress) = 0;
    // The top bar and tool strip taken from the user while a tool paints or runs, and given
    // back after (restoreToolChrome when a run ended without a result).
    virtual void disableUI() = 0;
    virtual void enableUI() = 0;
    virtual void restoreToolChrome() = 0;

    // Panels: the common opening sequence, closing, the tool menu, and the mask panel, which
    // other tools hand their masks to for correcting.
    virtual void openToolPanel(ToolPanel* panel) = 0;
    virtual void closeTools() = 0;
    virtual void openMenu() = 0;
    virtual void tool02enable() = 0;

    // The tool behind a panel. A tool registers itself for the panels it serves.
    virtual void setTool(ToolPanel* panel, Tool* tool) = 0;
    virtual Tool* tool(const ToolPanel* panel) const = 0;

protected:
    ~ToolHost() = default;
};

// The one object of a tool class the editor owns, found among the editor window's children.
template <typename T>
T* findTool(ToolHost& host) {
    return host.editorWindow()->findChild<T*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace pm
