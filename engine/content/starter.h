#pragma once
// The starter island in two calls: register its assets, then build its level.
//
//     Assets assets;
//     assets.addBuiltins();
//     installStarterAssets(assets);          // meshes every call, sounds once per run
//     buildStarterLevel(scene, assets, sun, environment, false);
//
// Both are deterministic: two runs (or two programs) register identical vertex and sample
// data and build identical levels. installStarterAssets needs the OpenGL context current
// (meshes upload); the level only looks meshes up.

#include "engine/gpu/mesh_data.h"

#include <string>
#include <vector>

namespace velko {

class Assets;
class Scene;
struct Environment;
struct Sun;

// One starter mesh before upload: its registry name, its group and its data.
struct StarterMesh {
    std::string name;
    std::string group;  // "Island/Landscape", "Island/Water", "Island/Foliage", ...
    MeshData data;
};

// The starter meshes in registration order, built on the CPU (no GL needed).
std::vector<StarterMesh> makeStarterMeshes();

// Registers the island's meshes (terrain, sea, forest, rocks, tree and rock prototypes,
// windmill tower and blades, six houses, lantern, pier, boat, crate, barrel, beach ball) in
// that order, and, when no sound "Ocean" exists yet, the six synthesized sounds. Calling it
// again re-uploads every mesh in place (pointers stay valid) and leaves the sounds alone.
void installStarterAssets(Assets& assets);

// Empties the scene (fresh World, no bob rest poses, time 0), writes the sun and sky of a
// day or, with `evening`, an evening, and creates the level's 36 entities. Meshes are looked
// up by name (a missing one leaves a null mesh); sounds keep their names. Fields of the sun
// and environment that the level does not set keep the caller's values.
void buildStarterLevel(Scene& scene, const Assets& assets, Sun& sun, Environment& environment, bool evening);

}  // namespace velko
