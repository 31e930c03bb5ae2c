#pragma once
// velko-editor as the editor benchmarks run it: headless at 1280 x 720, its thumbnails
// rendered (never read from a cache), so that every benchmark times the same editor.

#include "editor/editor.h"

#include <cstdlib>
#include <memory>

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

}  // namespace velko::bench
