// Physics step cost at prop scale: 1,000 dynamic bodies (boxes, spheres, capsules and
// hulls) dropped onto a 128 x 128-cell terrain mesh, timed per 1/60 s sub-step from the
// drop until most have come to rest.

#include "engine/world/physics.h"
#include "engine/world/scene.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/core/log.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velko {
namespace {

constexpr int kBodies = 1000;
constexpr int kSubSteps = 240;  // four seconds: the fall, the landing and the settling

// A mesh with only its CPU copies, which is all the physics reads.
void fill(Mesh& m, const MeshData& data) {
    for (const Vertex& v : data.vertices) m.positions.push_back(v.position);
    m.indices = data.indices;
    m.boundsMin = m.boundsMax = m.positions[0];
    for (const Vec3& p : m.positions) {
        m.boundsMin = min(m.boundsMin, p);
        m.boundsMax = max(m.boundsMax, p);
    }
}

float groundHeight(float x, float z) {
    return 1.5f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.6f * std::sin(x * 0.31f + z * 0.23f);
}

struct Setup {
    Mesh terrain, crate, rock;
    Scene scene;

    Setup() {
        fill(terrain, makeTerrain(120.0f, 128, groundHeight, [](float, float, float, float) { return Vec3{1, 1, 1}; }));
        fill(crate, makeBox({0.8f, 0.8f, 0.8f}, {1, 1, 1}));
        fill(rock, makeIcosphere(0.4f, 1, {1, 1, 1}));
        const Entity ground = scene.create("Terrain");
        MeshRenderer drawn;
        drawn.mesh = &terrain;
        scene.world.pool<MeshRenderer>().add(ground, drawn);
        const RigidBody::Shape shapes[] = {RigidBody::Shape::Box, RigidBody::Shape::Sphere,
                                           RigidBody::Shape::Capsule, RigidBody::Shape::Hull};
        for (int i = 0; i < kBodies; ++i) {
            const float x = -30.0f + 2.0f * static_cast<float>(i % 32);
            const float z = -30.0f + 2.0f * static_cast<float>((i / 32) % 32);
            Transform t;
            t.position = {x, groundHeight(x, z) + 3.0f + 0.5f * static_cast<float>(i % 7), z};
            t.rotation = normalize(Quat::fromAxisAngle({0.3f, 1.0f, 0.1f}, 0.37f * static_cast<float>(i)));
            const Entity e = scene.create("Prop", t);
            RigidBody rb;
            rb.shape = shapes[i % 4];
            drawn.mesh = rb.shape == RigidBody::Shape::Hull ? &rock : &crate;
            scene.world.pool<MeshRenderer>().add(e, drawn);
            scene.world.pool<RigidBody>().add(e, rb);
        }
    }
};

void BM_PhysicsFallingProps(benchmark::State& state) {
    setLogLevel(LogLevel::Warn);
    auto setup = std::make_unique<Setup>();
    Physics physics;
    for (auto _ : state) {
        state.PauseTiming();
        physics.start(setup->scene);
        state.ResumeTiming();
        for (int i = 0; i < kSubSteps; ++i) physics.step(setup->scene, 1.0f / 60.0f);
    }
    // Reported as time per sub-step.
    state.counters["sub_step"] = benchmark::Counter(static_cast<double>(kSubSteps),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.counters["bodies"] = static_cast<double>(physics.bodyCount());
}
BENCHMARK(BM_PhysicsFallingProps)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace velko
