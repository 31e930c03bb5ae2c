// The play-mode mannequin's meshes: a torso and one limb mesh each for the legs and the arms,
// low-polygon and faceted, coloured per vertex (light and dark grey, a blue accent, a dark
// visor) under one shared material. Built from the core shapes the first time a level is
// played (or when the editor lists its content) and registered in group "Engine/Mannequin".

#include "engine/game/player.h"

#include "engine/gpu/shapes.h"
#include "engine/world/assets.h"

namespace velko {

namespace {

constexpr Vec3 kPaleGrey{0.86f, 0.87f, 0.89f};
constexpr Vec3 kDarkGrey{0.22f, 0.23f, 0.26f};
constexpr Vec3 kAccentBlue{0.2f, 0.52f, 0.98f};
constexpr Vec3 kVisorTint{0.05f, 0.06f, 0.08f};

constexpr const char* kMannequinGroup = "Engine/Mannequin";

Mat4 shapeAt(float x, float y, float z) { return Mat4::translation({x, y, z}); }

// The torso, origin at the feet, +Z forward: belly, chest, shoulders, chest band, hips, neck,
// head (an egg), visor and visor stripe.
MeshData buildTorso() {
    MeshData m;
    m.append(makeCylinder(0.17f, 0.21f, 0.32f, 8, kPaleGrey), shapeAt(0.0f, 1.12f, 0.0f));
    m.append(makeCylinder(0.21f, 0.25f, 0.22f, 8, kPaleGrey), shapeAt(0.0f, 1.30f, 0.0f));
    m.append(makeCylinder(0.25f, 0.12f, 0.08f, 8, kPaleGrey), shapeAt(0.0f, 1.52f, 0.0f));
    m.append(makeBox({0.3f, 0.05f, 0.03f}, kAccentBlue), shapeAt(0.0f, 1.36f, 0.225f));
    m.append(makeCylinder(0.15f, 0.17f, 0.14f, 8, kDarkGrey), shapeAt(0.0f, 0.94f, 0.0f));
    m.append(makeCylinder(0.05f, 0.05f, 0.1f, 6, kDarkGrey), shapeAt(0.0f, 1.58f, 0.0f));
    m.append(makeIcosphere(0.135f, 1, kPaleGrey), shapeAt(0.0f, 1.75f, 0.0f) * Mat4::scaling({1.0f, 1.12f, 1.05f}));
    m.append(makeBox({0.2f, 0.07f, 0.06f}, kVisorTint), shapeAt(0.0f, 1.77f, 0.115f));
    m.append(makeBox({0.16f, 0.015f, 0.01f}, kAccentBlue), shapeAt(0.0f, 1.77f, 0.148f));
    return m;
}

}  // namespace

MeshData Player::buildLimbMesh(float upperRadius, float lowerRadius, float length, Vec3 endSize) {
    const float r1 = upperRadius, r2 = lowerRadius, L = length;
    MeshData m;
    // Upper joint; upper segment from -0.48 L to the joint; middle joint; lower segment from
    // -0.98 L to -0.52 L.
    m.append(makeIcosphere(1.15f * r1, 1, kDarkGrey), Mat4::identity());
    m.append(makeCylinder(r2, r1, 0.48f * L, 7, kPaleGrey), shapeAt(0.0f, -0.48f * L, 0.0f));
    m.append(makeIcosphere(1.1f * r2, 1, kDarkGrey), shapeAt(0.0f, -0.5f * L, 0.0f));
    m.append(makeCylinder(0.8f * r2, r2, 0.46f * L, 7, kPaleGrey), shapeAt(0.0f, -0.98f * L, 0.0f));
    // Foot or hand: under the limb, overlapping it by 0.02, a quarter of its depth forward.
    m.append(makeBox(endSize, kDarkGrey), shapeAt(0.0f, -L - endSize.y / 2.0f + 0.02f, endSize.z / 4.0f));
    return m;
}

void Assets::buildMannequin() {
    if (mesh("Mannequin Torso") != nullptr) return;  // built by an earlier Play

    // The vertex colours give the look: a white base with a little sheen.
    Material material;
    material.baseColor = {1.0f, 1.0f, 1.0f};
    material.metallic = 0.1f;
    material.roughness = 0.45f;

    const auto add = [&](const char* name, MeshData data) {
        data.flatten();
        addMeshWithMaterial(name, data, material, kMannequinGroup);
    };
    add("Mannequin Torso", buildTorso());
    add("Mannequin Leg", Player::buildLimbMesh(0.085f, 0.065f, 0.86f, {0.12f, 0.07f, 0.24f}));
    add("Mannequin Arm", Player::buildLimbMesh(0.06f, 0.048f, 0.58f, {0.08f, 0.1f, 0.06f}));
}

}  // namespace velko
