#pragma once
// An imported glTF model: its node tree, bounds and skins. The asset registry owns every
// model; the importer fills it and model instantiation places it in a scene.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

struct MeshAsset;
struct Skin;

// How far a model set on a floor stands above it, as a fraction of its radius (half the
// diagonal of its bounds). A model's own ground (a cloth, a base) lies at its lowest point: a
// floor in the same plane would fight it for every pixel. The gap stays far below what a
// picture shows and above the depth buffer's resolution a few radii from the model.
inline constexpr float kFloorGap = 0.005f;

// kFloorGap times the radius of the box from `boundsMin` to `boundsMax` (0 for an empty or
// inverted box).
inline float floorGap(Vec3 boundsMin, Vec3 boundsMax) {
    const Vec3 e = boundsMax - boundsMin;
    return e.x >= 0.0f && e.y >= 0.0f && e.z >= 0.0f ? kFloorGap * 0.5f * length(e) : 0.0f;
}

struct Model {
    // One visited glTF node; parents come before their children (parent < own index).
    struct Node {
        std::string name;         // glTF name, or "Node " and the record's index
        int32_t parent = -1;      // index in `nodes`; -1 for a root
        Vec3 position{0.0f, 0.0f, 0.0f};
        Quat rotation;            // identity by default
        Vec3 scale{1.0f, 1.0f, 1.0f};
        std::vector<MeshAsset*> meshes;  // one per imported triangle primitive; shared between nodes
        int32_t skin = -1;        // index into `skins`; -1 for none
        bool joint = false;       // a joint of any skin of the file
    };

    std::string name;    // unique model name: the file's stem, or "stem 2", "stem 3", ...
    std::string group;   // "Models/" + name
    std::string source;  // the import path as the caller passed it (modelBySource key)
    std::vector<Node> nodes;
    Vec3 boundsMin{0.0f, 0.0f, 0.0f};  // model space
    Vec3 boundsMax{0.0f, 0.0f, 0.0f};
    size_t triangles = 0;
    std::vector<Skin*> skins;  // owned by the registry's skin list, in file order
};

}  // namespace velko
