#include "app/core/editor_state.h"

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
}

}  // namespace pm
