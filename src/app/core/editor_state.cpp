/*
 * Holds the one EditorState behind a static pointer; the test reset deletes it, installs a fresh
 * one and clears the edit history.
 */
#include "app/core/editor_state.h"

#include "app/fullres/edit_history.h"

namespace pm {

namespace {
EditorState*& instancePtr() {
    static EditorState* state = new EditorState;
    return state;
}
}  // namespace

EditorState& editorState() { return *instancePtr(); }

void resetEditorStateForTesting() {
    delete instancePtr();
    instancePtr() = new EditorState;
    resetEditHistoryForTesting();
}

}  // namespace pm
