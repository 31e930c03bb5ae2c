#pragma once
// Level files (".vlevel"): line-based text holding a scene's entities and components, the
// models they use, the sun and the environment. The same text is the editor's undo and
// play snapshot, so the writer is a deterministic function of its inputs.
//
//     const std::string path = "levels/cove.vlevel";
//     std::string err;
//     if (!loadLevel(path, scene, assets, sun, env, &err))
//         log(LogLevel::Warn, "Could not open %s: %s", path.c_str(), err.c_str());
//
// Reading is transactional for the scene, sun and environment: everything is built in a
// fresh scene and in copies, and only a text that parses completely replaces the caller's
// objects. Models imported and sky images loaded by the text stay in the asset registry
// even when a later line fails. Main thread only, with the GL context current (imports and
// skies upload textures and meshes).

#include "engine/world/entity.h"

#include <string>
#include <vector>

namespace velko {

class Assets;
class Scene;
struct Environment;
struct Sun;

// Reads the file whole and parses it. An unreadable file gives "cannot read <path>" and
// changes nothing. The models, sky and sound files the level names are looked for in the
// working folder, under the data root and then beside the level file (ContentFolderScope).
[[nodiscard]] bool loadLevel(const std::string& path, Scene& scene, Assets& assets, Sun& sun, Environment& env,
               std::string* error = nullptr);

// Parses level text into the caller's scene, sun and environment. On failure returns false
// with "line N: message" in *error and leaves the three untouched; unknown asset names and
// failed imports are warnings ("Level: ..."), not failures.
[[nodiscard]] bool parseLevel(Scene& scene, Assets& assets, const std::string& text, Sun& sun, Environment& env,
                std::string* error = nullptr);

// Reads level text as parseLevel does, without reading the files it names or looking up its
// asset names, and changes nothing: true when parseLevel would take the text, else false
// with "line N: message". A program checks a level with it before it opens a window.
[[nodiscard]] bool checkLevelText(const std::string& text, std::string* error = nullptr);

// The level text of the scene: header, imports of the models in use, sun, environment,
// post, atmosphere (when on), then every named entity, parents before their children.
// Does not change the scene; equal inputs give equal text.
std::string serializeLevel(Scene& scene, const Assets& assets, const Sun& sun,
                           const Environment& env);

// The named entities in the order serializeLevel writes them (parents before their
// children). A scene made by parseLevel holds its entities in this order, so a place in it
// names the same actor in the level text and in the scene read back from it.
std::vector<Entity> levelEntityOrder(Scene& scene);

// The block serializeLevel writes for one named entity without a parent, from the blank line
// before "entity" to "end": what the level text gains at its end when such an entity is
// created last and its meshes bring no import. Empty for an unnamed entity or one with a
// parent.
std::string serializeRootEntity(Scene& scene, const Assets& assets, Entity e);

// An absolute file path as a level writes it: relative to the working folder, or else to the
// data root, when it lies inside one of them; the path as it is otherwise (and any relative
// path as it is).
std::string portableFilePath(const std::string& path);

// serializeLevel written to `path` through an atomic replace: a failed save leaves the old
// file as it was. Every file the level names is written relative (portableFilePath), so the
// level travels to another machine; a file outside the project is refused with its path in
// *error, and nothing written. True only when the whole file was written; else *error (when
// given) says why, in writeFile's words.
[[nodiscard]] bool saveLevel(const std::string& path, Scene& scene, const Assets& assets, const Sun& sun,
               const Environment& env, std::string* error = nullptr);

}  // namespace velko
