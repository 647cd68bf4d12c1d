#pragma once
// Tool: what the editor screen asks of the tool behind a panel. The screen keeps one tool per
// panel (ToolHost::setTool) and reaches the tools only through this interface, so the screen
// knows no tool's class and a tool that leaves a step out keeps the default, which does nothing.
#include <QPointer>
#include <functional>

#include "app/platform/dispatch.h"

class QAbstractButton;

namespace pm {

class Tool {
public:
    virtual ~Tool() = default;

    // The working image changed under the open panel (an undo, a redo, Original): the tool
    // readies its views and its state for the picture now shown.
    virtual void setUp() {}

    // A brush stroke is about to paint on the panel's photo (its first move).
    virtual void strokeBegins() {}

    // The work a finished stroke starts. The screen asks for it on the main thread and runs it
    // on a pool thread, so it may only post to the main thread (mainAsync, guarded, as the
    // editor may be gone by then) and must touch no widget and no editor state. Empty: nothing.
    virtual std::function<void()> strokeEndWork() { return {}; }

    // Enter: the button that applies what the panel shows (Repair, Apply), or none.
    virtual QAbstractButton* applyButton() const { return nullptr; }

    // Esc: stops the tool's running work; returns whether there was any.
    virtual bool cancel() { return false; }
};

// Stroke-end work that posts `step` of `tool` to the main thread, where it runs if the tool is
// still there. Made on the main thread, as the guard must be.
template <typename T>
std::function<void()> postedToMainThread(T* tool, void (T::*step)()) {
    QPointer<T> self(tool);
    return [self, step] {
        mainAsync([self, step] {
            if (self) (self.data()->*step)();
        });
    };
}

}  // namespace pm
