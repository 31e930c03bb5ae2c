// The starter assets: forest and rock placements, the mesh list and its determinism, and
// registration in the asset registry (GL: meshes upload).
#include "engine/content/starter.h"

#include "engine/content/island.h"
#include "engine/content/starter_internal.h"
#include "engine/world/assets.h"
#include "tests/content/content_hash.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

const char* const kMeshNames[] = {
    "Island Terrain", "Sea", "Forest", "Rocks", "Pine Tree", "Round Tree", "Rock", "Windmill Tower",
    "Windmill Blades", "House 1", "House 2", "House 3", "House 4", "House 5", "House 6", "Lantern",
    "Pier", "Boat", "Crate", "Barrel", "Beach Ball"};
const char* const kMeshGroups[] = {
    "Island/Landscape", "Island/Water", "Island/Foliage", "Island/Props", "Island/Foliage",
    "Island/Foliage", "Island/Props", "Island/Buildings", "Island/Buildings", "Island/Buildings",
    "Island/Buildings", "Island/Buildings", "Island/Buildings", "Island/Buildings",
    "Island/Buildings", "Island/Props", "Island/Props", "Island/Props", "Island/Physics",
    "Island/Physics", "Island/Physics"};
const char* const kSoundNames[] = {"Ocean", "Wind", "Birds", "Windmill Creak", "Impact", "Footstep"};

bool isFlat(const MeshData& m) {
    if (m.indices.size() != m.vertices.size()) return false;
    for (std::size_t i = 0; i < m.indices.size(); ++i)
        if (m.indices[i] != i) return false;
    return true;
}

TEST(StarterAssets, ForestPlacements) {
    const auto trees = starter::forestPlacements();
    ASSERT_EQ(trees.size(), 240u);
    EXPECT_EQ(trees.front().candidate, 0);
    EXPECT_NEAR(trees.front().position.x, (0.5204854f - 0.5f) * 220.0f, 1e-4f);
    EXPECT_NEAR(trees.front().position.z, (0.7663304f - 0.5f) * 220.0f, 1e-4f);
    EXPECT_NEAR(trees.front().position.y + 0.3f, 10.08f, 0.01f);  // sunk 0.3 m
    EXPECT_EQ(trees.back().candidate, 1089);
    int pines = 0;
    for (const auto& t : trees) {
        pines += t.pine ? 1 : 0;
        const float h = t.position.y + 0.3f;
        EXPECT_GE(h, 2.4f);
        EXPECT_LE(h, 26.0f);
        if (h > 12.0f) {
            EXPECT_TRUE(t.pine) << t.candidate;
        }
        EXPECT_GE(t.size, 4.5f);
        EXPECT_LE(t.size, 8.5f);
        // The village plateau and the windmill's hill top stay clear.
        const Vec3 p = t.position;
        EXPECT_GE((p.x + 22.0f) * (p.x + 22.0f) + (p.z - 26.0f) * (p.z - 26.0f), 520.0f);
        EXPECT_GE((p.x - 26.0f) * (p.x - 26.0f) + (p.z + 18.0f) * (p.z + 18.0f), 110.0f);
    }
    EXPECT_EQ(pines, 174);
    EXPECT_EQ(static_cast<int>(trees.size()) - pines, 66);
}

TEST(StarterAssets, RockPlacements) {
    const auto rocks = starter::rockPlacements();
    const int expected[] = {3, 6, 7, 10, 15, 18, 19, 21, 23, 26, 28, 29, 30, 33, 46, 48, 49, 52, 63, 65, 67, 69};
    ASSERT_EQ(rocks.size(), std::size(expected));
    for (std::size_t i = 0; i < rocks.size(); ++i) {
        SCOPED_TRACE(rocks[i].candidate);
        EXPECT_EQ(rocks[i].candidate, expected[i]);
        const Vec3 p = rocks[i].position;
        const float r = std::sqrt(p.x * p.x + p.z * p.z);
        EXPECT_GE(r, 60.0f - 1e-3f);
        EXPECT_LE(r, 110.0f + 1e-3f);
        const float c = rocks[i].scale.y;  // size 0.8 to 3.4, sitting 0.2 c above the ground
        EXPECT_GE(c, 0.8f);
        EXPECT_LE(c, 3.4f);
        const float ground = p.y - 0.2f * c;
        EXPECT_FLOAT_EQ(ground, islandHeight(p.x, p.z));
        EXPECT_GE(ground, -2.0f);
        EXPECT_LE(ground, 18.0f);
        // Turned about y by its ring angle: the rotated x axis keeps no y when untilted.
        const float angle = 2.0f * kPi * hash01(rocks[i].candidate, 7, 5);
        EXPECT_NEAR(std::atan2(p.z, p.x), std::remainder(angle, 2.0f * kPi), 1e-4f);
    }
}

TEST(StarterAssets, MeshListOrderShapesAndDeterminism) {
    const std::vector<StarterMesh> meshes = makeStarterMeshes();
    ASSERT_EQ(meshes.size(), std::size(kMeshNames));
    uint64_t h = test::kFnvBasis;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        SCOPED_TRACE(kMeshNames[i]);
        EXPECT_EQ(meshes[i].name, kMeshNames[i]);
        EXPECT_EQ(meshes[i].group, kMeshGroups[i]);
        EXPECT_FALSE(meshes[i].data.vertices.empty());
        EXPECT_TRUE(meshes[i].data.skin.empty());
        // Only the sea and the lantern stay smooth; everything else is faceted.
        const bool smooth = meshes[i].name == "Sea" || meshes[i].name == "Lantern";
        EXPECT_EQ(isFlat(meshes[i].data), !smooth);
        h = test::meshHash(meshes[i].data, h);
    }
    EXPECT_EQ(meshes[0].data.vertices.size(), 200u * 200u * 6u);  // 201 x 201 samples, flattened
    EXPECT_EQ(meshes[1].data.vertices.size(), 4u);
    Vec3 mn, mx;
    meshes[0].data.bounds(mn, mx);
    EXPECT_FLOAT_EQ(mn.x, -150.0f);
    EXPECT_FLOAT_EQ(mx.z, 150.0f);
    meshes[16].data.bounds(mn, mx);  // pier: deck from -0.5 to 14.54, top 1.41; posts from -3
    EXPECT_NEAR(mn.z, -0.5f, 1e-4f);
    EXPECT_NEAR(mx.z, 14.54f, 1e-4f);
    EXPECT_NEAR(mx.y, 1.5f, 1e-4f);
    EXPECT_NEAR(mn.y, -3.0f, 1e-4f);
    meshes[8].data.bounds(mn, mx);  // blades: spar tips at 4.6 + 4.25 on each side
    EXPECT_NEAR(mx.y, 8.85f, 1e-4f);
    EXPECT_NEAR(mn.x, -8.85f, 1e-4f);
    EXPECT_NEAR(mx.z, 1.2f, 1e-4f);  // the hub runs along +z to 1.2

    // A second build gives the same bytes, and the pinned hash holds across runs and
    // programs (the editor and the benchmark must see the same island).
    uint64_t again = test::kFnvBasis;
    for (const StarterMesh& m : makeStarterMeshes()) again = test::meshHash(m.data, again);
    EXPECT_EQ(again, h);
    EXPECT_EQ(h, 0x9fea41174b8452f6ull) << std::hex << h;
}

class StarterAssetsGl : public GlFixture {};

TEST_F(StarterAssetsGl, RegistersMeshesThenSoundsInOrder) {
    Assets assets;
    assets.addBuiltins();
    installStarterAssets(assets);
    ASSERT_EQ(assets.meshes.size(), 5u + std::size(kMeshNames));
    for (std::size_t i = 0; i < std::size(kMeshNames); ++i) {
        const MeshAsset& e = *assets.meshes[5 + i];
        EXPECT_EQ(e.name, kMeshNames[i]);
        EXPECT_EQ(e.source, kMeshGroups[i]);
        EXPECT_FALSE(e.hasMaterial) << e.name;
    }
    ASSERT_EQ(assets.sounds.size(), std::size(kSoundNames));
    for (std::size_t i = 0; i < std::size(kSoundNames); ++i) {
        EXPECT_EQ(assets.sounds[i]->name, kSoundNames[i]);
        EXPECT_EQ(assets.sounds[i]->source, "Island/Sounds");
        EXPECT_EQ(assets.sounds[i]->file, "");
    }
    EXPECT_EQ(assets.sound("Ocean")->samples.size(), 12u * 48000u);
    EXPECT_EQ(assets.mesh("Forest")->indices.size() % 3, 0u);

    // Again: the meshes re-upload in place, the sounds stay as they are.
    Mesh* terrain = assets.mesh("Island Terrain");
    const Sound* ocean = assets.sound("Ocean");
    installStarterAssets(assets);
    EXPECT_EQ(assets.meshes.size(), 5u + std::size(kMeshNames));
    EXPECT_EQ(assets.mesh("Island Terrain"), terrain);
    EXPECT_EQ(assets.sounds.size(), std::size(kSoundNames));
    EXPECT_EQ(assets.sound("Ocean"), ocean);
    EXPECT_EQ(ocean->generation, 0u);
}

// The meshes read from the cache by name are the ones made without it: every uploaded array
// (the mesh's digest of them) and the triangle count each entry shows, the generated mesh's.
TEST_F(StarterAssetsGl, CachedMeshesAreTheMadeOnes) {
    struct Registered {
        CacheDigest digest;
        std::size_t triangles;
    };
    const auto install = [](const char* cacheFolder) {
        const test::ScopedEnvironment cache("VELKO_MESH_CACHE", cacheFolder);
        Assets assets;
        Sound ocean;  // no sounds: they are not what is compared
        assets.addSound("Ocean", std::move(ocean), "Mine");
        installStarterAssets(assets);
        std::vector<Registered> out;
        for (const auto& e : assets.meshes) out.push_back({e->mesh->contentDigest, e->triangles});
        return out;
    };
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::vector<Registered> made = install("");
    const std::vector<StarterMesh> meshes = makeStarterMeshes();
    ASSERT_EQ(made.size(), meshes.size());
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i].triangles, meshes[i].data.indices.size() / 3) << kMeshNames[i];
    for (const char* run : {"storing", "reading"}) {
        SCOPED_TRACE(run);
        const std::vector<Registered> cached = install(dir.path().c_str());
        ASSERT_EQ(cached.size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_TRUE(cached[i].digest == made[i].digest) << kMeshNames[i];
            EXPECT_EQ(cached[i].triangles, made[i].triangles) << kMeshNames[i];
        }
    }
}

TEST_F(StarterAssetsGl, AnExistingOceanKeepsEverySoundUnsynthesized) {
    Assets assets;
    Sound mine;
    mine.samples = {0.25f, -0.25f};
    assets.addSound("Ocean", std::move(mine), "Mine");
    installStarterAssets(assets);
    ASSERT_EQ(assets.sounds.size(), 1u);
    EXPECT_EQ(assets.sound("Ocean")->samples.size(), 2u);
    EXPECT_EQ(assets.sound("Wind"), nullptr);
    EXPECT_NE(assets.mesh("Beach Ball"), nullptr);
}

}  // namespace
}  // namespace velko
