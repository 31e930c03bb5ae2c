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
    // One place of an instanced node's meshes, relative to the node.
    struct Instance {
        Vec3 position{0.0f, 0.0f, 0.0f};
        Quat rotation;
        Vec3 scale{1.0f, 1.0f, 1.0f};
    };

    // One visited glTF node; parents come before their children (parent < own index).
    struct Node {
        std::string name;         // glTF name, or "Node " and the record's index
        int32_t parent = -1;      // index in `nodes`; -1 for a root
        Vec3 position{0.0f, 0.0f, 0.0f};
        Quat rotation;            // identity by default
        Vec3 scale{1.0f, 1.0f, 1.0f};
        std::vector<MeshAsset*> meshes;  // one per imported primitive; shared between nodes
        int32_t skin = -1;        // index into `skins`; -1 for none
        bool joint = false;       // a joint of any skin of the file
        std::vector<float> weights;   // morph weights of its meshes; empty: each mesh's defaults
        int32_t light = -1;           // index into `lights`; -1 for none
        std::vector<Instance> instances;  // its meshes drawn once at each (instancing); empty: once
        // The node's own animation (a skin of one joint, the node, whose clips move it and set
        // its morph weights), registered with the skins; null when no clip moves it.
        Skin* animation = nullptr;
        // The same clips' morph weights alone (a skin without joints), for the entities of its
        // meshes that are not the node's own (a second mesh, an instance); null when no clip
        // sets weights.
        Skin* weightsAnimation = nullptr;
    };

    // A light of the file, placed at its node, shining down the node's -z axis.
    struct Light {
        std::string name;
        bool directional = false;  // a sun-like light: no place, no range (see velko-viewer)
        bool spot = false;
        Vec3 color{1.0f, 1.0f, 1.0f};  // sRGB, as the engine's lights take it
        // The engine's units: the file's candela (point, spot) or lux (directional) times the
        // exposure the import chose for the file's lights (engine/formats/photometric.h).
        float intensity = 1.0f;
        float range = 10.0f;           // metres in the model's space
        float outerAngle = 45.0f;      // spot: full cone, degrees
        float softness = 1.0f;         // spot: share of the half-angle faded from the edge inward
    };

    std::string name;    // unique model name: the file's stem, or "stem 2", "stem 3", ...
    std::string group;   // "Models/" + name
    std::string source;  // the import path as the caller passed it (modelBySource key)
    // The size it is placed at: its own units times this (an import's "scale"; a file made in
    // centimetres takes 0.01). Placing multiplies the root's scale by it; the level keeps it
    // on the import line.
    float importScale = 1.0f;
    std::vector<Node> nodes;
    Vec3 boundsMin{0.0f, 0.0f, 0.0f};  // model space
    Vec3 boundsMax{0.0f, 0.0f, 0.0f};
    size_t triangles = 0;
    std::vector<Skin*> skins;  // owned by the registry's skin list, in file order
    std::vector<Light> lights; // in file order
    float lightExposure = 0.0f; // EV100 its lights were taken into the engine's units at (0: none)
    // The names of its material variants (KHR_materials_variants), in file order; its meshes
    // point at this list (MeshAsset::variantNames).
    std::vector<std::string> variants;
};

// The model-space matrix of every node of `model`, in its order (a parent's before its
// children's; a node whose parent does not come before it stands as a root).
inline std::vector<Mat4> nodeMatrices(const Model& model) {
    std::vector<Mat4> placed(model.nodes.size());
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const Model::Node& n = model.nodes[i];
        const Mat4 local = Mat4::compose(n.position, n.rotation, n.scale);
        placed[i] = n.parent >= 0 && static_cast<size_t>(n.parent) < i ? placed[static_cast<size_t>(n.parent)] * local
                                                                        : local;
    }
    return placed;
}

}  // namespace velko
