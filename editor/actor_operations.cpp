// Actor operations: selection and deletion.

#include "editor/editor.h"

#include "engine/core/log.h"

namespace velko {

void Editor::select(Entity e) {
    if (e != kNoEntity && !scene.world.alive(e)) e = kNoEntity;
    selected = e;
    nameEditEntity = kNoEntity;  // the Details panel reloads its name field
    if (e == kNoEntity) return;
    // Open the outliner down to the actor. Parents come from level files, which name only
    // earlier actors, but a hand-made cycle must not hang the walk.
    const Transform* t = scene.world.get<Transform>(e);
    for (int depth = 0; t != nullptr && t->parent != kNoEntity && depth < kMaxHierarchyDepth; ++depth) {
        outlinerExpanded[t->parent] = true;
        t = scene.world.get<Transform>(t->parent);
    }
}

void Editor::deleteSelected() {
    pushUndo();
    const Name* name = scene.world.get<Name>(selected);
    log(LogLevel::Info, "Deleted %s", name != nullptr ? name->value.c_str() : "");
    scene.destroy(selected);
    selected = kNoEntity;
}

void Editor::deleteSelectedIfAny() {
    if (selected != kNoEntity) deleteSelected();
}

}  // namespace velko
