#pragma once
// The Atelier, the showcase's interior scene, as velko-showcase and velko-bench build it:
//
//     buildAtelierAssets(assets, "content/showcase");   // textures, meshes, models, fox
//     buildAtelierWorld(scene, assets, sun, environment);
//     ...every frame: updateAtelier(scene, seconds);     // the fox walks, the fire flickers
//     ...camera shots: atelierShots()
//
// Main thread; the asset build needs the OpenGL context current (textures and meshes upload
// as they register). The procedural parts are in atelier_textures.h and atelier_meshes.h.

#include "engine/core/math.h"
#include "engine/world/entity.h"

#include <functional>
#include <string>
#include <vector>

namespace velko {

class Assets;
class Scene;
struct Environment;
struct Material;
struct Sun;
struct Transform;

// The six sample models the Atelier places, by file stem, in search order.
inline constexpr const char* kAtelierModels[6] = {"ABeautifulGame", "SheenChair", "ScatteringSkull",
                                                  "Lantern",        "WaterBottle", "BoomBox"};

// Fills the registry with the Atelier's textures ("Oak", "Oak Grain", "Plaster", "Stone"
// sets, the rug and ember images, group "Atelier/Textures"), its 17 meshes, the six models
// (each "<name>.glb" looked up in `folder`, then in "content/models"; a missing or broken
// one is logged as a warning naming tools/fetch_showcase_assets.sh) and the fox
// ("content/models/Fox.glb", unless a model "Fox" is registered already). Does nothing
// when the registry already holds the mesh "Atelier Floor". `goOn`, when given, is asked
// before each step (a texture set, the meshes, a model): when it answers false the build
// stops there and returns false (what was registered stays); true otherwise.
bool buildAtelierAssets(Assets& assets, const std::string& folder, const std::function<bool()>& goOn = {});

// --- The world ---

// Empties the scene and fills it with the Atelier (entities, lights, emitters, probes, the
// models found in the registry, the walking fox), and sets the sun and every field of the
// environment to the Atelier's. Looks assets up by name; what is missing is left out (a
// missing mesh leaves its renderer without one).
void buildAtelierWorld(Scene& scene, Assets& assets, Sun& sun, Environment& environment);

// A new entity with a visible, colliding MeshRenderer of the named mesh (null when the
// registry has none) and a copy of the material.
Entity addMeshEntity(Scene& scene, Assets& assets, const std::string& name, const char* meshName,
                     const Transform& transform, const Material& material);

// Places the registered model: instantiated under displayName with the yaw (radians about
// +y), scaled so that its height (byHeight) or its larger horizontal extent is `size`
// metres, then moved so that it stands on position.y centred over position.x and .z.
// kNoEntity when the registry has no such model.
Entity placeAtelierModel(Scene& scene, Assets& assets, const char* modelName, const Vec3& position, float size,
                         bool byHeight, float yaw, const char* displayName);

// Every animator at or below `root` plays "Walk" (at once, without a cross-fade) with foot
// IK on the fox's two legs.
void setupFoxWalk(Scene& scene, Entity root);

// --- Shots and animation ---

// One named camera shot of the Atelier.
struct ShowcaseShot {
    const char* name;  // static text
    Vec3 position;     // camera position
    Vec3 target;       // point looked at
    float fovDeg;      // vertical field of view, degrees
    float focus;       // focus distance in metres for depth of field; 0 = no depth of field
};

// The five shots "hall", "windows", "hearth", "chess", "floor", in that order; the same
// list on every call (made on first use).
const std::vector<ShowcaseShot>& atelierShots();

// Poses the scene for time t in seconds: the entity "Fox" walks an ellipse of 2.3 m by
// 2.9 m around (0.6, 0, 0.3), facing along its path, and the light of "Fire" flickers and
// wanders. Keeps no state (any t, in any order); missing entities are skipped.
void updateAtelier(Scene& scene, float time);

}  // namespace velko
