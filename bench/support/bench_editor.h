#pragma once
// velko-editor as the editor benchmarks run it: headless at 1280 x 720, its thumbnails
// rendered (never read from a cache), so that every benchmark times the same editor.

#include "editor/editor.h"
#include "engine/core/log.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>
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

// A large level in a folder of its own, for the benchmarks that time the interface alone: the
// editor started with Realtime off (an idle frame renders no viewport image, and one after a
// change renders it once, without settling), its level `actors` actors (fillWithCubes), the
// working folder a new one under the temporary folder (levels saved there go with it) and the
// log at errors only; all put back at destruction. `editor` is null when it could not start.
class LargeLevelRun {
public:
    LargeLevelRun(const std::string& name, int actors, bool collision);
    ~LargeLevelRun();
    LargeLevelRun(const LargeLevelRun&) = delete;
    LargeLevelRun& operator=(const LargeLevelRun&) = delete;
    std::unique_ptr<Editor> editor;

private:
    std::filesystem::path mFolder, mOld;
};

// Makes `editor`'s level a new one of `actors` actors: the floor and unit cubes in rows of a
// hundred, 2 m apart (collision as given).
inline void fillWithCubes(Editor& editor, int actors, bool collision) {
    editor.createLevel();
    Mesh* cube = editor.assets.mesh("Cube");
    for (int i = 1; i < actors; ++i) {  // the floor is the first actor
        Transform t;
        t.position = {2.0f * static_cast<float>(i % 100) - 100.0f, 0.5f, 2.0f * static_cast<float>(i / 100) + 40.0f};
        const Entity e = editor.scene.create("Cube" + std::to_string(i), t);
        MeshRenderer renderer;
        renderer.mesh = cube;
        renderer.visible = true;
        renderer.collision = collision;
        editor.scene.world.pool<MeshRenderer>().add(e, renderer);
    }
}

inline LargeLevelRun::LargeLevelRun(const std::string& name, int actors, bool collision) {
    editor = headlessEditor();
    if (!editor->startUp()) {
        editor.reset();
        return;
    }
    editor->setRealtime(false);
    editor->viewportState.refresh.settleFrames = 0;
    editor->assets.addBuiltins();
    mFolder = std::filesystem::temp_directory_path() / ("velko-bench-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
    mOld = std::filesystem::current_path();
    std::filesystem::current_path(mFolder);
    setLogLevel(LogLevel::Error);
    fillWithCubes(*editor, actors, collision);
    editor->frame(1.0f / 60.0f);
}

inline LargeLevelRun::~LargeLevelRun() {
    if (mFolder.empty()) return;
    setLogLevel(LogLevel::Info);
    std::filesystem::current_path(mOld);
    std::error_code ec;
    std::filesystem::remove_all(mFolder, ec);
}

}  // namespace velko::bench
