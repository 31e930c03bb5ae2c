#pragma once
// velko-editor as the editor benchmarks run it: headless at 1280 x 720, its thumbnails
// rendered (never read from a cache), so that every benchmark times the same editor.

#include "editor/editor.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace velko::bench {

// The editor, not started yet (a benchmark that times the start-up runs its steps itself).
inline std::unique_ptr<Editor> headlessEditor() {
    unsetenv("VELKO_THUMBNAIL_CACHE");
    auto editor = std::make_unique<Editor>();
    editor->options.headless = true;
    editor->options.width = 1280;
    editor->options.height = 720;
    return editor;
}

// Starts `editor` on the starter island with its start options, before its first frame;
// false when it could not start.
inline bool startEditor(Editor& editor) {
    if (!editor.startUp()) return false;
    editor.buildContent();
    editor.applyStartOptions();
    return true;
}

// Adds `count` cube actors, "Cube1", "Cube2", ..., 2 m apart in rows of 100 (the Cube mesh
// must be loaded: the editor's content built, or its built-in assets added).
inline void addCubes(Editor& editor, int count) {
    Mesh* cube = editor.assets.mesh("Cube");
    for (int i = 1; i <= count; ++i) {
        Transform t;
        t.position = {2.0f * static_cast<float>(i % 100) - 100.0f, 0.5f, 2.0f * static_cast<float>(i / 100) + 40.0f};
        const Entity e = editor.scene.create("Cube" + std::to_string(i), t);
        MeshRenderer renderer;
        renderer.mesh = cube;
        renderer.visible = true;
        renderer.collision = true;
        editor.scene.world.pool<MeshRenderer>().add(e, renderer);
    }
}

}  // namespace velko::bench
