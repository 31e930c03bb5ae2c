#pragma once
// velko-editor as the editor benchmarks run it: headless at 1280 x 720, its thumbnails
// rendered (never read from a cache), so that every benchmark times the same editor.

#include "editor/editor.h"
#include "engine/core/log.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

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
    if (!editor.buildContent()) return false;
    editor.applyStartOptions();
    return true;
}

// A folder of its own (under the temporary folder) holding the editor's preferences with
// Realtime on or off, for XDG_CONFIG_HOME: the user's own are never read or written.
inline std::string preferencesFolder(bool realtime) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("velko-bench-config-" + std::to_string(::getpid()));
    fs::create_directories(folder / "velko");
    std::ofstream(folder / "velko" / "editor.prefs") << "viewport.realtime " << (realtime ? "true" : "false") << "\n";
    return folder.string();
}

// The editor in a 1280 x 720 window on the X display, with Realtime on or off from its own
// preferences folder (XDG_CONFIG_HOME is set to it), started on the starter island; null,
// with the reason in *why, without a display or when it cannot start.
inline std::unique_ptr<Editor> windowedEditor(bool realtime, std::string* why) {
    if (std::getenv("DISPLAY") == nullptr) {
        *why = "needs an X display (DISPLAY): run under xvfb-run";
        return nullptr;
    }
    setenv("XDG_CONFIG_HOME", preferencesFolder(realtime).c_str(), 1);
    auto editor = std::make_unique<Editor>();
    editor->options.width = 1280;
    editor->options.height = 720;
    if (!startEditor(*editor)) {
        *why = "the editor could not open its window";
        return nullptr;
    }
    return editor;
}

// Frames until the viewport has settled and no capture waits (400 at most), each frame's
// input cleared after it as a poll would.
inline void settleViewport(Editor& editor) {
    for (int i = 0; i < 400 && editor.viewportState.refresh.settling(editor.renderer.capturesPending()); ++i) {
        editor.frame(1.0f / 60.0f);
        editor.window->input.beginFrame();
    }
}

// Adds `count` cube actors, "Cube1", "Cube2", ..., 2 m apart in rows of 100, colliding unless
// asked not to (the Cube mesh must be loaded: the editor's content built, or its built-in
// assets added).
inline void addCubes(Editor& editor, int count, bool collision = true) {
    Mesh* cube = editor.assets.mesh("Cube");
    for (int i = 1; i <= count; ++i) {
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
    addCubes(editor, actors - 1, collision);  // the floor is the first actor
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
