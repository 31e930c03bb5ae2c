// The level document: named levels under "levels/", Open, Save and New, and the undo and
// redo history of whole-level snapshots (level text).

#include "editor/editor.h"

#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace velko {

namespace {

constexpr const char* kLevelFolder = "levels";
constexpr const char* kLevelExtension = "vlevel";

// Open, New, Save, Undo and Redo are never widget edits, whichever widget started them (a menu
// or popup row, the console field, a toolbar button, a key pressed while a widget is held).
// Around each, the frame's capture of widget edits is settled: what the interaction under way
// changed before the action is pushed as its own step first, and afterwards the capture
// compares with the level as the action left it. Without this the capture would take the
// level an Open replaced (or the state an Undo left) for the widget's edit and push it.
class DocumentAction {
public:
    explicit DocumentAction(Editor& editor) : mEditor(editor) { mEditor.captureUndo(); }
    ~DocumentAction() { mEditor.restartUndoCapture(); }
    DocumentAction(const DocumentAction&) = delete;
    DocumentAction& operator=(const DocumentAction&) = delete;

private:
    Editor& mEditor;
};

}  // namespace

std::string levelNameProblem(const std::string& name) {
    if (name.empty()) return "a level needs a name";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "a level name may not hold '/' or '\\'";
        if (b < 32 || b == 127) return "a level name may not hold control characters";
    }
    if (name.find("..") != std::string::npos) return "a level name may not hold \"..\"";
    // A file whose name begins with '.' is hidden: no list would show the level.
    if (name[0] == '.') return "a level name may not begin with '.'";
    return {};
}

std::string Editor::levelPath(const std::string& name) const {
    return std::string(kLevelFolder) + "/" + name + "." + kLevelExtension;
}

std::vector<std::string> Editor::listLevels() const {
    std::vector<std::string> names;
    for (const std::string& path : listDirectory(kLevelFolder, {kLevelExtension})) names.push_back(stem(path));
    return names;
}

std::string Editor::levelFileFor(const std::string& name) const {
    const std::string path = levelPath(name);
    if (fileExists(path)) return path;
    // The list shows a level whose extension is in capitals (levels/UP.VLEVEL as UP) too.
    for (const std::string& listed : listDirectory(kLevelFolder, {kLevelExtension})) {
        if (stem(listed) == name) return listed;
    }
    return path;
}

std::string Editor::saveTarget(const std::string& name, std::string& path) const {
    // The level's own name saves it back to the file it came from, wherever that is (a level
    // opened by its path). Any other name is a file under "levels/", which must not reach
    // elsewhere and must not replace a different level saved there.
    if (name == levelName && !document.file.empty()) {
        path = document.file;
        return {};
    }
    std::string problem = levelNameProblem(name);
    if (!problem.empty()) return problem;
    path = levelFileFor(name);
    std::error_code ec;
    if (fileExists(path) && (document.file.empty() || !std::filesystem::equivalent(path, document.file, ec))) {
        return "another level is saved as " + printableText(path);
    }
    return {};
}

bool Editor::saveLevel(const std::string& name, std::string* failure) {
    const DocumentAction action(*this);
    std::string path;
    const std::string problem = saveTarget(name, path);
    if (!problem.empty()) {
        const std::string message = "Cannot save the level as \"" + printableText(name) + "\": " + problem;
        log(LogLevel::Warn, "%s", message.c_str());
        if (failure != nullptr) *failure = message;
        return false;
    }
    // Play runs on a copy: what is saved is the level, so leave play first.
    stopPlayIfPlaying();
    if (path != document.file) createDirectories(kLevelFolder);
    std::string why;
    if (!velko::saveLevel(path, scene, assets, sun, environment, &why)) {
        const std::string message = "Could not save " + printableText(path) + ": " + why;
        log(LogLevel::Error, "%s", message.c_str());
        if (failure != nullptr) *failure = message;
        return false;
    }
    levelName = name;
    document.file = path;
    document.untitled = false;
    unsaved = false;
    removeRecovery();  // the level file holds it all now
    log(LogLevel::Info, "Saved level %s (%s)", printableText(path).c_str(), actorCountText(scene.world.liveCount).c_str());
    return true;
}

void Editor::saveCurrentLevel() {
    if (!document.untitled) {
        saveLevel(levelName);
        return;
    }
    // A new level has no name of its own yet: "Untitled" is never written without asking.
    saveAsName = levelName;
    ui.openPopup("save-as");
    log(LogLevel::Info, "Save: the new level has no file yet; Save As asks for its name");
}

std::string Editor::levelToOpen(const std::string& nameOrPath, std::string& path) const {
    if (nameOrPath.find('/') != std::string::npos) {
        // A path is read where it points, but only a level file.
        if (extension(nameOrPath) != kLevelExtension) return "Cannot open " + printableText(nameOrPath) + ": not a .vlevel file";
        path = nameOrPath;
        return {};
    }
    const std::string problem = levelNameProblem(nameOrPath);
    if (!problem.empty()) return "Cannot open the level \"" + printableText(nameOrPath) + "\": " + problem;
    path = levelFileFor(nameOrPath);
    return {};
}

bool Editor::openLevel(const std::string& nameOrPath, std::string* failure) {
    const DocumentAction action(*this);
    std::string path;
    if (const std::string problem = levelToOpen(nameOrPath, path); !problem.empty()) {
        log(LogLevel::Warn, "%s", problem.c_str());
        if (failure != nullptr) *failure = problem;
        return false;
    }
    stopPlayIfPlaying();
    std::string error;
    if (!loadLevel(path, scene, assets, sun, environment, &error)) {
        const std::string message = "Could not open " + printableText(path) + ": " + error;
        log(LogLevel::Error, "%s", message.c_str());
        if (failure != nullptr) *failure = message;
        return false;
    }
    // The name is the file's name without the level extension (in any letter case, as the
    // list shows it); a level opened by its name keeps that name.
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t suffix = std::string(kLevelExtension).size() + 1;
    if (name.size() > suffix && extension(name) == kLevelExtension) name.resize(name.size() - suffix);
    removeRecovery();  // the level left behind was saved, or its changes dropped
    levelName = name;
    document.file = path;
    document.untitled = false;
    undoStack.clear();
    redoStack.clear();
    unsaved = false;
    statusBar.notice.clear();  // a level the user asked for is open now
    select(kNoEntity);
    // The camera of the level left behind would look at nothing in this one.
    if (document.framesOpenedLevels) focusAll();
    log(LogLevel::Info, "Opened level %s (%s)", printableText(path).c_str(), actorCountText(scene.world.liveCount).c_str());
    return true;
}

void Editor::createLevel() {
    const DocumentAction action(*this);
    stopPlayIfPlaying();
    pushUndo();  // New can be undone

    scene.reset();
    sun = Sun();
    environment = Environment();
    removeRecovery();  // a new level: the next autosave is its own
    levelName = "Untitled";
    document.file.clear();  // saved nowhere yet
    document.untitled = true;

    Transform floorTransform;
    floorTransform.scale = {40.0f, 1.0f, 40.0f};
    const Entity floor = scene.create("Floor", floorTransform);
    MeshRenderer renderer;
    renderer.mesh = assets.mesh("Plane");  // none when the built-in shapes are missing
    renderer.material.baseColor = {0.55f, 0.55f, 0.55f};
    renderer.visible = true;
    renderer.collision = true;
    scene.world.pool<MeshRenderer>().add(floor, renderer);

    select(kNoEntity);
    cameraPosition = {12.0f, 9.0f, 16.0f};
    cameraYaw = -143.1301f;
    cameraPitch = -24.2277f;
    log(LogLevel::Info, "New level");
}

// --- History ---

void Editor::pushSnapshot(LevelSnapshot snapshot) {
    // Play runs on a copy: nothing done to it is a step of the level's history, and Stop
    // discards it all.
    if (playing) return;
    undoStack.push_back(std::move(snapshot));
    if (undoStack.size() > kMaxUndoSnapshots) undoStack.erase(undoStack.begin());
    redoStack.clear();
    unsaved = true;
    undoCaptured = true;  // the interaction under way, if any, has its step
    noteLevelEdit();      // the operation that pushed it changes the level next
}

namespace {

size_t namedActors(const Scene& scene) {
    const World::Pool<Name>* names = scene.world.findPool<Name>();
    return names != nullptr ? names->size() : 0;
}

}  // namespace

LevelSnapshot Editor::levelText() {
    // Placing actor after actor must not write the whole level for each one. The text pushed
    // before the last placed actor, with that actor's block after it, is the level's text
    // while nothing else changed: no actor released and no level replaced (the release
    // stamp), no other actor created, no interface frame run (which may edit anything in
    // place), and the actor still the last one, without a parent and without a model's
    // mesh (which would add an import line to the header). One-step operations push a
    // snapshot before they change anything, and that push ends this record.
    const LevelDocument::PushedLevel& p = document.lastPush;
    const World::Pool<Name>* names = scene.world.findPool<Name>();
    if (p.valid && p.actor != kNoEntity && !playing && p.uiFrame == ui.frame &&
        p.releaseStamp == scene.world.releaseStamp && names != nullptr && names->size() == p.names + 1 &&
        names->ids.back() == p.actor) {
        const MeshRenderer* mesh = scene.world.get<MeshRenderer>(p.actor);
        const MeshAsset* entry = mesh != nullptr ? assets.meshEntryOf(mesh->mesh) : nullptr;
        if (entry == nullptr || entry->modelFile.empty()) {
            const std::string block = serializeRootEntity(scene, assets, p.actor);
            if (!block.empty()) return p.text.appended(block);
        }
    }
    return currentLevelText();
}

std::string Editor::currentLevelText() {
    // The undo baseline is the level's text as long as nothing changed the level since it
    // was written.
    if (!undoBaseline.empty() && document.baselineStamp == scene.world.changeStamp && !playing) return undoBaseline;
    return serializeLevel(scene, assets, sun, environment);
}

void Editor::notePlaced(Entity e) {
    if (document.lastPush.valid && document.lastPush.actor == kNoEntity) document.lastPush.actor = e;
}

void Editor::pushUndo() {
    if (playing) return;  // not a step of the level's history (pushSnapshot)
    LevelSnapshot text = levelText();
    document.lastPush = {true, text, kNoEntity, scene.world.releaseStamp, namedActors(scene), ui.frame};
    pushSnapshot(std::move(text));
}

void Editor::undo() {
    const DocumentAction action(*this);
    if (undoStack.empty() || playing) return;
    if (restoreSnapshot(undoStack, redoStack, "undo")) log(LogLevel::Info, "Undo");
}

void Editor::redo() {
    const DocumentAction action(*this);
    if (redoStack.empty() || playing) return;
    if (restoreSnapshot(redoStack, undoStack, "redo")) log(LogLevel::Info, "Redo");
}

bool Editor::restoreSnapshot(std::vector<LevelSnapshot>& from, std::vector<LevelSnapshot>& to, const char* action) {
    const SelectionMark selection = markSelection();
    std::string current = currentLevelText();
    std::string text = from.back().str();
    from.pop_back();
    // A text that does not read back is no step to restore: the level, the selection, the
    // other stack and the saved state stay as they are (parseLevel replaces nothing then).
    // The snapshot goes, so that the steps under it still restore.
    std::string why;
    if (!parseLevel(scene, assets, text, sun, environment, &why)) {
        log(LogLevel::Error, "Could not %s: the level's snapshot does not read back (%s); the level stays as it is",
            action, why.c_str());
        return false;
    }
    to.push_back(std::move(current));
    // The restored text is the level's text from now on: the undo baseline, which is then
    // not written again.
    undoBaseline = std::move(text);
    document.baselineStamp = document.comparedStamp = scene.world.changeStamp;
    reselect(selection);
    unsaved = true;  // the level differs from its file
    return true;
}

// --- The frame's capture of widget edits ---

void Editor::beginInterface() {
    frameState.questionAtStart = ui.modalOpen();
    refreshUndoBaseline();
}

void Editor::refreshUndoBaseline() {
    document.interaction = ui.active != 0 || ui.focused != 0 || gizmoAxis >= 0;
    // Edits during Play or Simulate change only the playing copy: no baseline, no capture.
    if (playing) {
        undoBaseline.clear();
        return;
    }
    if (!document.interaction) {
        undoCaptured = false;
        takeUndoBaseline();
    }
}

void Editor::takeUndoBaseline() {
    // The level is written again only when it changed since: at 10,000 actors its text is
    // megabytes, too much to write every idle frame.
    if (!undoBaseline.empty() && document.baselineStamp == scene.world.changeStamp) return;
    undoBaseline = serializeLevel(scene, assets, sun, environment);
    document.baselineStamp = document.comparedStamp = scene.world.changeStamp;
}

void Editor::captureUndo() {
    // An interaction may end in the frame that changes the level: a check box toggles on the
    // release, a typed number is stored by Enter, which ends the field's focus.
    const bool interacting = document.interaction || ui.active != 0 || ui.focused != 0;
    if (undoCaptured || undoBaseline.empty() || !interacting) return;
    // Compared only when something may have changed the level since the baseline (or since
    // the last comparison, which found it the same): typing in the console or a search field
    // writes nothing.
    if (scene.world.changeStamp == document.comparedStamp) return;
    document.comparedStamp = scene.world.changeStamp;
    if (serializeLevel(scene, assets, sun, environment) == undoBaseline) return;
    // One interaction, one undo step: the level as it was before the interaction.
    pushSnapshot(undoBaseline);
    undoCaptured = true;
}

void Editor::endUndoCapture() {
    captureUndo();
    // An operation pushes its undo step before it changes the level, in place or not: the
    // change stamp moves again once it is done.
    if (document.levelEdited) {
        scene.world.touch();
        document.levelEdited = false;
    }
}

void Editor::restartUndoCapture() {
    undoCaptured = false;
    if (playing) {
        undoBaseline.clear();
        return;
    }
    takeUndoBaseline();
}

void Editor::noteLevelEdit() {
    scene.world.touch();
    document.levelEdited = true;
}

}  // namespace velko
