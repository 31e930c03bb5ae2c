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
    const UndoHistory::DocumentAction action(history);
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
    // A folder that cannot be made fails the save below, which says why.
    if (path != document.file) (void)createDirectories(kLevelFolder);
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
    autosave.levelSaved();  // the level file holds it all now
    log(LogLevel::Info, "Saved level %s (%s)", printableText(path).c_str(), actorCountText(scene.world.liveCount).c_str());
    return true;
}

void Editor::saveCurrentLevel() {
    if (!document.untitled) {
        (void)saveLevel(levelName);  // says itself why it did not save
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
    const UndoHistory::DocumentAction action(history);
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
    autosave.levelLeft();  // the level left behind was saved, or its changes dropped
    levelName = name;
    document.file = path;
    document.untitled = false;
    history.clear();
    unsaved = false;
    statusBar.notice.clear();  // a level the user asked for is open now
    select(kNoEntity);
    // The camera of the level left behind would look at nothing in this one.
    if (document.framesOpenedLevels) focusAll();
    log(LogLevel::Info, "Opened level %s (%s)", printableText(path).c_str(), actorCountText(scene.world.liveCount).c_str());
    return true;
}

void Editor::createLevel() {
    const UndoHistory::DocumentAction action(history);
    stopPlayIfPlaying();
    // A document of its own, as after Open: an undo step of the level left behind would bring
    // its actors into this one, which cannot be saved under that level's name.
    history.clear();
    unsaved = true;  // never saved: leaving it asks

    scene.reset();
    sun = Sun();
    environment = Environment();
    autosave.levelLeft();  // a new level: the next autosave is its own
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

void Editor::pushUndo() { history.push(); }

void Editor::undo() { history.undo(); }

void Editor::redo() { history.redo(); }

void UndoHistory::pushSnapshot(LevelSnapshot snapshot) {
    // Play runs on a copy: nothing done to it is a step of the level's history, and Stop
    // discards it all.
    if (mEditor.playing) return;
    mUndo.push_back(std::move(snapshot));
    if (mUndo.size() > kMaxUndoSnapshots) mUndo.erase(mUndo.begin());
    mRedo.clear();
    mEditor.unsaved = true;
    mCaptured = true;  // the interaction under way, if any, has its step
    noteLevelEdit();   // the operation that pushed it changes the level next
}

namespace {

size_t namedActors(const Scene& scene) {
    const World::Pool<Name>* names = scene.world.findPool<Name>();
    return names != nullptr ? names->size() : 0;
}

}  // namespace

LevelSnapshot UndoHistory::levelText() {
    // Placing actor after actor must not write the whole level for each one. The text pushed
    // before the last placed actor, with that actor's block after it, is the level's text
    // while nothing else changed: no actor released and no level replaced (the release
    // stamp), no other actor created, no interface frame run (which may edit anything in
    // place), and the actor still the last one, without a parent and without a model's
    // mesh (which would add an import line to the header). One-step operations push a
    // snapshot before they change anything, and that push ends this record.
    Scene& scene = mEditor.scene;
    const PushedLevel& p = mLastPush;
    const World::Pool<Name>* names = scene.world.findPool<Name>();
    if (p.valid && p.actor != kNoEntity && !mEditor.playing && p.uiFrame == mEditor.ui.frame &&
        p.releaseStamp == scene.world.releaseStamp && names != nullptr && names->size() == p.names + 1 &&
        names->ids.back() == p.actor) {
        const MeshRenderer* mesh = scene.world.get<MeshRenderer>(p.actor);
        const MeshAsset* entry = mesh != nullptr ? mEditor.assets.meshEntryOf(mesh->mesh) : nullptr;
        if (entry == nullptr || entry->modelFile.empty()) {
            const std::string block = serializeRootEntity(scene, mEditor.assets, p.actor);
            if (!block.empty()) return p.text.appended(block);
        }
    }
    return currentLevelText();
}

std::string UndoHistory::currentLevelText() {
    // The baseline is the level's text as long as nothing changed the level since it was
    // written.
    Editor& e = mEditor;
    if (!mBaseline.empty() && mBaselineStamp == e.scene.world.changeStamp && !e.playing) return mBaseline;
    return serializeLevel(e.scene, e.assets, e.sun, e.environment);
}

void UndoHistory::notePlaced(Entity e) {
    if (mLastPush.valid && mLastPush.actor == kNoEntity) mLastPush.actor = e;
}

void UndoHistory::push() {
    if (mEditor.playing) return;  // not a step of the level's history (pushSnapshot)
    LevelSnapshot text = levelText();
    Scene& scene = mEditor.scene;
    mLastPush = {true, text, kNoEntity, scene.world.releaseStamp, namedActors(scene), mEditor.ui.frame};
    pushSnapshot(std::move(text));
}

void UndoHistory::undo() {
    const DocumentAction action(*this);
    if (mUndo.empty() || mEditor.playing) return;
    if (restoreSnapshot(mUndo, mRedo, "undo")) log(LogLevel::Info, "Undo");
}

void UndoHistory::redo() {
    const DocumentAction action(*this);
    if (mRedo.empty() || mEditor.playing) return;
    if (restoreSnapshot(mRedo, mUndo, "redo")) log(LogLevel::Info, "Redo");
}

void UndoHistory::clear() {
    mUndo.clear();
    mRedo.clear();
}

bool UndoHistory::restoreSnapshot(std::vector<LevelSnapshot>& from, std::vector<LevelSnapshot>& to, const char* action) {
    Editor& e = mEditor;
    const Editor::SelectionMark selection = e.markSelection();
    std::string current = currentLevelText();
    std::string text = from.back().str();
    from.pop_back();
    // A text that does not read back is no step to restore: the level, the selection, the
    // other stack and the saved state stay as they are (parseLevel replaces nothing then).
    // The snapshot goes, so that the steps under it still restore.
    std::string why;
    if (!parseLevel(e.scene, e.assets, text, e.sun, e.environment, &why)) {
        log(LogLevel::Error, "Could not %s: the level's snapshot does not read back (%s); the level stays as it is",
            action, why.c_str());
        return false;
    }
    to.push_back(std::move(current));
    // The restored text is the level's text from now on: the baseline, which is then not
    // written again.
    mBaseline = std::move(text);
    mBaselineStamp = mComparedStamp = e.scene.world.changeStamp;
    e.reselect(selection);
    e.unsaved = true;  // the level differs from its file
    return true;
}

// --- The frame's capture of widget edits ---

void UndoHistory::beginFrame() {
    const Editor& e = mEditor;
    mInteraction = e.ui.active != 0 || e.ui.focused != 0 || e.gizmoAxis >= 0;
    // Edits during Play or Simulate change only the playing copy: no baseline, no capture.
    if (e.playing) {
        mBaseline.clear();
        return;
    }
    if (!mInteraction) {
        mCaptured = false;
        takeBaseline();
    }
}

void UndoHistory::takeBaseline() {
    // The level is written again only when it changed since: at 10,000 actors its text is
    // megabytes, too much to write every idle frame.
    Editor& e = mEditor;
    if (!mBaseline.empty() && mBaselineStamp == e.scene.world.changeStamp) return;
    mBaseline = serializeLevel(e.scene, e.assets, e.sun, e.environment);
    mBaselineStamp = mComparedStamp = e.scene.world.changeStamp;
}

void UndoHistory::capture() {
    // An interaction may end in the frame that changes the level: a check box toggles on the
    // release, a typed number is stored by Enter, which ends the field's focus.
    Editor& e = mEditor;
    const bool interacting = mInteraction || e.ui.active != 0 || e.ui.focused != 0;
    if (mCaptured || mBaseline.empty() || !interacting) return;
    // Compared only when something may have changed the level since the baseline (or since
    // the last comparison, which found it the same): typing in the console or a search field
    // writes nothing.
    if (e.scene.world.changeStamp == mComparedStamp) return;
    mComparedStamp = e.scene.world.changeStamp;
    if (serializeLevel(e.scene, e.assets, e.sun, e.environment) == mBaseline) return;
    // One interaction, one undo step: the level as it was before the interaction.
    pushSnapshot(mBaseline);
    mCaptured = true;
}

void UndoHistory::endFrame() {
    capture();
    // An operation pushes its undo step before it changes the level, in place or not: the
    // change stamp moves again once it is done.
    if (mLevelEdited) {
        mEditor.scene.world.touch();
        mLevelEdited = false;
    }
}

void UndoHistory::restartCapture() {
    mCaptured = false;
    if (mEditor.playing) {
        mBaseline.clear();
        return;
    }
    takeBaseline();
}

void UndoHistory::noteLevelEdit() {
    mEditor.scene.world.touch();
    mLevelEdited = true;
}

}  // namespace velko
