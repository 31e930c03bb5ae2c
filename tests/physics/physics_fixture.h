#pragma once
// Scenes for the physics tests: meshes with only their CPU copies (no GL context needed, as
// physics reads nothing else), and small helpers to place bodies and step whole seconds.

#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/mesh_data.h"
#include "engine/gpu/shapes.h"
#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace velko::test {

class PhysicsFixture {
public:
    Scene scene;
    Physics physics;

    // A mesh holding positions and indices the way an upload leaves them on the CPU.
    Mesh* mesh(const std::vector<Vec3>& positions, const std::vector<uint32_t>& indices) {
        Mesh& m = mMeshes.emplace_back();
        m.positions = positions;
        m.indices = indices;
        if (!positions.empty()) {
            m.boundsMin = m.boundsMax = positions[0];
            for (const Vec3& p : positions) {
                m.boundsMin = min(m.boundsMin, p);
                m.boundsMax = max(m.boundsMax, p);
            }
        }
        return &m;
    }
    Mesh* mesh(const MeshData& data) {
        std::vector<Vec3> pos;
        for (const Vertex& v : data.vertices) pos.push_back(v.position);
        return mesh(pos, data.indices);
    }
    Mesh* box(Vec3 size) { return mesh(makeBox(size, {1, 1, 1})); }
    // Height field of side `size` centred on the origin.
    Mesh* terrain(float size, int cells, const std::function<float(float, float)>& height) {
        return mesh(makeTerrain(size, cells, height, [](float, float, float, float) { return Vec3{1, 1, 1}; }));
    }

    // An entity drawing `m` (a static collider unless it gets a RigidBody).
    Entity place(const std::string& name, Mesh* m, Vec3 position, Quat rotation = {}, Vec3 scale = {1, 1, 1}) {
        Transform t;
        t.position = position;
        t.rotation = rotation;
        t.scale = scale;
        const Entity e = scene.create(name, t);
        if (m != nullptr) {
            MeshRenderer r;
            r.mesh = m;
            scene.world.pool<MeshRenderer>().add(e, r);
        }
        return e;
    }
    Entity body(const std::string& name, Mesh* m, Vec3 position, RigidBody rb) {
        const Entity e = place(name, m, position);
        scene.world.pool<RigidBody>().add(e, rb);
        return e;
    }
    // A flat static floor: a 40 x 1 x 40 box whose top is at y = 0.
    Entity floor() { return place("Floor", box({40, 1, 40}), {0, -0.5f, 0}); }

    // Steps `seconds` of frames of 1/60 s.
    void run(float seconds, const std::function<void()>& everyFrame = {}) {
        const int frames = static_cast<int>(std::lround(seconds * 60.0f));
        for (int i = 0; i < frames; ++i) {
            if (everyFrame) everyFrame();
            physics.step(scene, 1.0f / 60.0f);
        }
    }

    Transform& transform(Entity e) { return *scene.world.get<Transform>(e); }

private:
    std::deque<Mesh> mMeshes;  // stable addresses: physics keys its collider cache by them
};

inline RigidBody rigid(RigidBody::Type type, RigidBody::Shape shape, Vec3 size = {}, float mass = 0.0f) {
    RigidBody rb;
    rb.type = type;
    rb.shape = shape;
    rb.size = size;
    rb.mass = mass;
    return rb;
}

inline void expectNear(Vec3 a, Vec3 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace velko::test
