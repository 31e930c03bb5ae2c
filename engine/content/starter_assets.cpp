// The starter island's assets: its meshes (built on the CPU, then registered in order) and
// its synthesized sounds.
//
// Sections: Placements, Assembled meshes, Mesh list, Registration.
#include "engine/content/starter.h"

#include "engine/content/island.h"
#include "engine/content/starter_internal.h"
#include "engine/content/synth.h"
#include "engine/world/assets.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/mesh_cache.h"
#include "engine/gpu/shapes.h"
#include "engine/core/jobs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace velko {

// --- Placements ---------------------------------------------------------------------------

namespace starter {

std::vector<TreePlacement> forestPlacements() {
    std::vector<TreePlacement> trees;
    trees.reserve(kForestTrees);
    for (int i = 0; i < kForestCandidates && static_cast<int>(trees.size()) < kForestTrees; ++i) {
        const float x = (hash01(i, 1, 42) - 0.5f) * 220.0f;
        const float z = (hash01(i, 2, 42) - 0.5f) * 220.0f;
        // All five samples first, then the tests in order.
        const float h = islandHeight(x, z);
        const float a = islandHeight(x - 0.8f, z) - islandHeight(x + 0.8f, z);
        const float b = islandHeight(x, z - 0.8f) - islandHeight(x, z + 0.8f);
        const float len = std::sqrt(a * a + 1.6f * 1.6f + b * b);
        if (len <= 1e-12f) continue;
        if (h < 2.4f || h > 26.0f) continue;                               // beach and peaks
        if (1.0f - 1.6f / len > 0.22f) continue;                           // too steep
        if ((x + 22.0f) * (x + 22.0f) + (z - 26.0f) * (z - 26.0f) < 520.0f) continue;  // village plateau
        if ((x - 26.0f) * (x - 26.0f) + (z + 18.0f) * (z + 18.0f) < 110.0f) continue;  // windmill hill top
        if (fbm(0.03f * x, 0.03f * z, 3, 21) < 0.47f) continue;            // natural clearings

        TreePlacement t;
        t.candidate = i;
        t.position = {x, h - 0.3f, z};
        t.size = 4.5f + 4.0f * hash01(i, 3, 42);
        t.yaw = 2.0f * kPi * hash01(i, 4, 42);
        // Only pines grow high up; below 12 m stream 5 picks the species.
        t.pine = h > 12.0f || hash01(i, 5, 42) > 0.6f;
        trees.push_back(t);
    }
    return trees;
}

std::vector<RockPlacement> rockPlacements() {
    std::vector<RockPlacement> rocks;
    for (int k = 0; k < kRockCandidates; ++k) {
        const float angle = 2.0f * kPi * hash01(k, 7, 5);
        const float r = 60.0f + 50.0f * hash01(k, 8, 5);
        const float x = r * std::cos(angle), z = r * std::sin(angle);
        const float h = islandHeight(x, z);
        if (h < -2.0f || h > 18.0f) continue;  // the shore and the lower slopes only
        const float c = 0.8f + 2.6f * hash01(k, 9, 5) * hash01(k, 10, 5);  // mostly small
        // Tilted about x first, then turned about y by the angle that placed it on the ring.
        const Quat qy = Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, angle);
        const Quat qx = Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, hash01(k, 11, 5));
        rocks.push_back({k, {x, h + 0.2f * c, z}, qy * qx, {1.3f * c, c, 1.1f * c}});
    }
    return rocks;
}

}  // namespace starter

// --- Assembled meshes ---------------------------------------------------------------------

namespace {

const Vec3 kWhite{1.0f, 1.0f, 1.0f};

Mat4 at(float x, float y, float z) { return Mat4::translation({x, y, z}); }

MeshData flattened(MeshData m) {
    m.flatten();
    return m;
}

MeshData makeForest() {
    MeshData forest;
    for (const starter::TreePlacement& t : starter::forestPlacements()) {
        const uint32_t seed = static_cast<uint32_t>(t.candidate);
        const MeshData tree = t.pine ? makePineTree(t.size, seed) : makeRoundTree(t.size, seed);
        forest.append(tree, Mat4::compose(t.position, Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, t.yaw), kWhite));
    }
    return forest;
}

MeshData makeRocks() {
    MeshData rocks;
    for (const starter::RockPlacement& r : starter::rockPlacements())
        rocks.append(makeRock(static_cast<uint32_t>(r.candidate)), Mat4::compose(r.position, r.rotation, r.scale));
    return rocks;
}

// Hub and four sails around the local z axis, which the level turns them about.
MeshData makeWindmillBlades() {
    MeshData m;
    m.append(makeCylinder(0.6f, 0.5f, 1.2f, 8, {0.40f, 0.28f, 0.18f}),
             Mat4::compose({}, Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, radians(90.0f)), kWhite));  // along +z
    const MeshData spar = makeBox({0.35f, 8.5f, 0.25f}, {0.48f, 0.34f, 0.22f});
    const MeshData sail = makeBox({1.7f, 6.5f, 0.08f}, {0.97f, 0.95f, 0.90f});
    for (int j = 0; j < 4; ++j) {
        const Quat rj = Quat::fromAxisAngle({0.0f, 0.0f, 1.0f}, radians(90.0f * static_cast<float>(j)));
        m.append(spar, Mat4::compose(rotate(rj, {0.0f, 4.6f, 0.0f}), rj, kWhite));
        m.append(sail, Mat4::compose(rotate(rj, {1.05f, 5.4f, 0.12f}), rj, kWhite));  // 0.12 m in front
    }
    return m;
}

// Fourteen planks along +z (deck top at y 1.41), a pair of posts under every third.
MeshData makePier() {
    MeshData m;
    const MeshData post = makeCylinder(0.18f, 0.18f, 4.5f, 6, {0.40f, 0.30f, 0.20f});
    for (int p = 0; p < 14; ++p) {
        const float z = 1.08f * static_cast<float>(p);
        const Vec3 wood = lerp(Vec3{0.55f, 0.40f, 0.27f}, Vec3{0.64f, 0.48f, 0.32f}, hash01(p, 77, 0));
        m.append(makeBox({3.6f, 0.22f, 1.0f}, wood), at(0.0f, 1.3f, z));
        if (p % 3 == 0) {
            m.append(post, at(-1.6f, -3.0f, z));
            m.append(post, at(1.6f, -3.0f, z));
        }
    }
    return m;
}

MeshData makeCrate() {
    MeshData m;
    m.append(makeBox({0.96f, 0.96f, 0.96f}, {0.72f, 0.55f, 0.34f}), Mat4::identity());
    const Vec3 batten{0.50f, 0.35f, 0.20f};
    const float edges[2] = {-0.46f, 0.46f};
    for (int axis = 0; axis < 3; ++axis) {
        for (float p : edges) {
            for (float q : edges) {
                if (axis == 0) m.append(makeBox({1.0f, 0.1f, 0.1f}, batten), at(0.0f, p, q));
                if (axis == 1) m.append(makeBox({0.1f, 1.0f, 0.1f}, batten), at(p, 0.0f, q));
                if (axis == 2) m.append(makeBox({0.1f, 0.1f, 1.0f}, batten), at(p, q, 0.0f));
            }
        }
    }
    const Quat diagonal = Quat::fromAxisAngle({0.0f, 0.0f, 1.0f}, radians(45.0f));
    const MeshData brace = makeBox({1.25f, 0.12f, 0.04f}, batten);
    m.append(brace, Mat4::compose({0.0f, 0.0f, -0.49f}, diagonal, kWhite));
    m.append(brace, Mat4::compose({0.0f, 0.0f, 0.49f}, diagonal, kWhite));
    return m;
}

// Two frustums bulging to radius 0.42 at the middle, and three hoops.
MeshData makeBarrel() {
    const Vec3 staves{0.58f, 0.40f, 0.25f};
    MeshData m;
    m.append(makeCylinder(0.36f, 0.42f, 0.5f, 12, staves), at(0.0f, -0.5f, 0.0f));
    m.append(makeCylinder(0.42f, 0.36f, 0.5f, 12, staves), Mat4::identity());
    const MeshData hoop = makeCylinder(0.43f, 0.43f, 0.06f, 12, {0.30f, 0.30f, 0.32f});
    for (float y : {-0.38f, 0.0f, 0.38f}) m.append(hoop, at(0.0f, y - 0.03f, 0.0f));
    return m;
}

// Six coloured segments around y with white caps; flattened by the caller, so faces across
// a segment border get the mean colour.
MeshData makeBeachBall() {
    static const Vec3 kSegments[6] = {
        {0.95f, 0.25f, 0.22f}, {0.98f, 0.98f, 0.96f}, {0.20f, 0.50f, 0.95f},
        {0.98f, 0.82f, 0.20f}, {0.98f, 0.98f, 0.96f}, {0.25f, 0.75f, 0.35f},
    };
    MeshData m = makeIcosphere(0.5f, 2, kWhite);
    for (Vertex& v : m.vertices) {
        const Vec3 p = v.position;
        if (std::fabs(p.y) > 0.46f) {
            v.color = {0.98f, 0.98f, 0.96f};
        } else {
            const int s = static_cast<int>((std::atan2(p.z, p.x) / (2.0f * kPi) + 0.5f) * 6.0f) % 6;
            v.color = kSegments[s];
        }
    }
    return m;
}

}  // namespace

// --- Mesh list ----------------------------------------------------------------------------

namespace {

// One starter mesh before it is made: the registry's name and group, and its generator.
struct StarterRecipe {
    std::string name;
    const char* group;
    std::function<MeshData()> make;
};

// In registration order; the two largest (the terrain, then the forest) come early, so that
// their level chains start first when the meshes are prepared side by side.
std::vector<StarterRecipe> starterRecipes() {
    std::vector<StarterRecipe> out;
    out.reserve(21);
    auto add = [&](std::string name, const char* group, std::function<MeshData()> make) {
        out.push_back({std::move(name), group, std::move(make)});
    };
    add("Island Terrain", "Island/Landscape",
        [] { return flattened(makeTerrain(300.0f, 200, islandHeight, islandColor)); });  // 1.5 m cells over +-150 m
    add("Sea", "Island/Water", [] { return makePlane(20000.0f, 20000.0f, 1, 1, kWhite); });
    add("Forest", "Island/Foliage", [] { return flattened(makeForest()); });
    add("Rocks", "Island/Props", [] { return flattened(makeRocks()); });
    add("Pine Tree", "Island/Foliage", [] { return flattened(makePineTree(6.0f, 7)); });
    add("Round Tree", "Island/Foliage", [] { return flattened(makeRoundTree(5.5f, 3)); });
    add("Rock", "Island/Props", [] { return flattened(makeRock(9)); });
    add("Windmill Tower", "Island/Buildings", [] { return flattened(makeWindmillTower()); });
    add("Windmill Blades", "Island/Buildings", [] { return flattened(makeWindmillBlades()); });
    for (uint32_t k = 0; k < 6; ++k)
        add("House " + std::to_string(k + 1), "Island/Buildings", [k] { return flattened(makeHouse(5 + 13 * k)); });
    add("Lantern", "Island/Props", [] { return makeIcosphere(0.32f, 1, kWhite); });  // stays round
    add("Pier", "Island/Props", [] { return flattened(makePier()); });
    add("Boat", "Island/Props", [] { return flattened(makeBoat()); });
    add("Crate", "Island/Physics", [] { return flattened(makeCrate()); });
    add("Barrel", "Island/Physics", [] { return flattened(makeBarrel()); });
    add("Beach Ball", "Island/Physics", [] { return flattened(makeBeachBall()); });
    return out;
}

}  // namespace

std::vector<StarterMesh> makeStarterMeshes() {
    std::vector<StarterMesh> out;
    for (const StarterRecipe& r : starterRecipes()) out.push_back({r.name, r.group, r.make()});
    return out;
}

// --- Registration -------------------------------------------------------------------------

void installStarterAssets(Assets& assets) {
    // The meshes' levels of detail and the sounds are made side by side on the job system's
    // threads; the registry takes them in the same order as when one thread made them. The
    // prepared meshes come from the mesh cache when one is set (every editor start makes
    // the same ones), by their names: a mesh found there is never generated (the terrain
    // alone is a quarter of a million vertices).
    const std::vector<StarterRecipe> recipes = starterRecipes();
    const std::string meshCache = meshCacheFolder();
    std::vector<PreparedMesh> prepared(recipes.size());
    struct SoundJob {
        const char* name;
        Sound (*make)();
        Sound sound;
    };
    std::vector<SoundJob> sounds;
    // Sounds are synthesized once per run: a voice may be reading them in place.
    if (assets.sound("Ocean") == nullptr)
        sounds = {{"Ocean", [] { return synth::ocean(12.0f, 1); }, {}},
                  {"Wind", [] { return synth::wind(10.0f, 2); }, {}},
                  {"Birds", [] { return synth::birds(14.0f, 3); }, {}},
                  {"Windmill Creak", [] { return synth::windmillCreak(6.0f, 4); }, {}},
                  {"Impact", [] { return synth::impact(5); }, {}},
                  {"Footstep", [] { return synth::footstep(6); }, {}}};
    Jobs::instance().forEach(recipes.size() + sounds.size(), [&](std::size_t i) {
        if (i < recipes.size()) {
            const StarterRecipe& r = recipes[i];
            prepared[i] = prepareMeshCached("starter/" + r.name, r.make, true, meshCache);
        } else {
            SoundJob& job = sounds[i - recipes.size()];
            job.sound = job.make();
        }
    });
    // Preparing keeps every triangle of a generated mesh (it drops only broken ones, which
    // the generators never make), so the full level's count is the mesh's.
    for (std::size_t k = 0; k < recipes.size(); ++k) {
        const std::size_t triangles = prepared[k].full.indices.size() / 3;
        assets.addMesh(recipes[k].name, std::move(prepared[k]), triangles, recipes[k].group);
    }
    const std::string group = "Island/Sounds";
    for (SoundJob& job : sounds) assets.addSound(job.name, std::move(job.sound), group);
}

}  // namespace velko
