#pragma once
// Small GL-free fixtures for the simulation tests: a mesh that carries only the CPU copies
// the scene's ray casts read (no GL names, so it needs no context), and quaternion and
// vector comparisons.

#include "engine/world/components.h"
#include "engine/gpu/mesh.h"
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <memory>

namespace velko::simtest {

// Horizontal quad from (x0, z0) to (x1, z1) at height y, as two triangles.
inline std::unique_ptr<Mesh> groundQuad(float x0, float x1, float z0, float z1, float y) {
    auto mesh = std::make_unique<Mesh>();
    mesh->positions = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
    mesh->indices = {0, 1, 2, 0, 2, 3};
    mesh->boundsMin = {x0, y, z0};
    mesh->boundsMax = {x1, y, z1};
    return mesh;
}

inline void expectNear(const Vec3& a, const Vec3& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

inline void expectNear(const Quat& a, const Quat& b, float eps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

}  // namespace velko::simtest

namespace velko::simtest {

// A visible MeshRenderer drawing `mesh` with the default material.
inline MeshRenderer meshRenderer(Mesh* mesh) {
    MeshRenderer r;
    r.mesh = mesh;
    return r;
}

}  // namespace velko::simtest
