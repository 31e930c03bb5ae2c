#include "engine/render/draw_list.h"

#include "engine/world/texture.h"
#include "engine/core/fields.h"
#include "engine/gpu/mesh.h"
#include "tests/support/material_fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace velko {
namespace {

// Meshes without GL objects; mesh i has generation i + 1, so the sorts put them in index order.
const Mesh* fakeMesh(int i) {
    static Mesh meshes[8];
    meshes[i].generation = static_cast<uint64_t>(i + 1);
    return &meshes[i];
}

// A map that stands for a GL texture name without owning one (nothing to delete at the end).
struct NamedTexture {
    Texture texture;
    explicit NamedTexture(uint32_t name) { texture.id = name; }
    ~NamedTexture() { texture.id = 0; }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

DrawRecord makeDraw(int mesh, int lod = 0) {
    DrawRecord d;
    d.mesh = fakeMesh(mesh);
    d.lod = lod;
    return d;
}

// Lengths of the maximal runs of neighbours that share one instanced draw.
std::vector<size_t> gbufferRuns(const std::vector<GBufferEntry>& e) {
    std::vector<size_t> runs;
    for (size_t i = 0; i < e.size();) {
        size_t j = i + 1;
        while (j < e.size() && sameGBufferRun(e[i], e[j])) ++j;
        runs.push_back(j - i);
        i = j;
    }
    return runs;
}

TEST(DrawList, GBufferOrderGroupsEqualDrawsAndKeepsSubmissionOrder) {
    // Submitted: A(mesh 1), B(mesh 0), C(mesh 1 like A); after sorting B, A, C.
    std::vector<DrawRecord> draws = {makeDraw(1), makeDraw(0), makeDraw(1)};
    std::vector<GBufferEntry> entries;
    for (const DrawRecord& d : draws) entries.push_back({&d, 7});
    sortGBufferEntries(entries);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].draw, &draws[1]);
    EXPECT_EQ(entries[1].draw, &draws[0]);  // first and third stay in submission order
    EXPECT_EQ(entries[2].draw, &draws[2]);
    EXPECT_EQ(gbufferRuns(entries), (std::vector<size_t>{1, 2}));
}

TEST(DrawList, GBufferRunsTable) {
    // Each draw: mesh, lod, key (a key of -1 stands for "skinned": its place in the list).
    struct Item { int mesh, lod; int key; };
    struct Case {
        const char* what;
        std::vector<Item> items;
        std::vector<size_t> runs;
    };
    const Case cases[] = {
        {"empty list", {}, {}},
        {"one draw", {{0, 0, 1}}, {1}},
        {"three equal draws batch", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {3}},
        {"skinned draw between equal ones", {{0, 0, 1}, {0, 0, -1}, {0, 0, 1}}, {2, 1}},
        // The skinned draw's list place 1 equals the others' material key: still alone.
        {"skinned key equal to a material key", {{0, 0, 1}, {0, 0, -1}, {0, 0, 1}, {0, 0, -1}}, {2, 1, 1}},
        {"different levels never share", {{0, 0, 1}, {0, 1, 1}, {0, 0, 1}}, {2, 1}},
        {"different keys never share", {{0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}}, {2, 2}},
        {"meshes interleaved", {{2, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 0, 1}, {3, 0, 1}}, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawRecord> draws;
        draws.reserve(c.items.size());
        const std::vector<Mat4> pose(1);
        for (const Item& it : c.items) {
            draws.push_back(makeDraw(it.mesh, it.lod));
            if (it.key < 0) draws.back().skin = &pose;
        }
        std::vector<GBufferEntry> entries;
        for (size_t i = 0; i < draws.size(); ++i) {
            uint64_t key = c.items[i].key < 0 ? static_cast<uint64_t>(i) : static_cast<uint64_t>(c.items[i].key);
            entries.push_back({&draws[i], key});
        }
        sortGBufferEntries(entries);
        EXPECT_EQ(gbufferRuns(entries), c.runs);
    }
}

// The orders follow what the program made first (mesh generations, GL texture names) and
// the submission order, never where the objects lie: here each earlier-made object sits at
// the higher address. (Sorted by addresses, every pair came out the other way round.)
TEST(DrawList, OrdersFollowMeshGenerationsAndTextureNamesNotAddresses) {
    Mesh meshes[2];
    meshes[0].generation = 20;
    meshes[1].generation = 10;  // made first
    DrawRecord later, earlier;
    later.mesh = &meshes[0];
    earlier.mesh = &meshes[1];
    std::vector<GBufferEntry> gbuffer = {{&later, 1}, {&earlier, 1}};
    sortGBufferEntries(gbuffer);
    EXPECT_EQ(gbuffer[0].draw, &earlier);
    std::vector<ShadowCasterEntry> casters = {{&later, 0, nullptr}, {&earlier, 0, nullptr}};
    sortShadowCasters(casters);
    EXPECT_EQ(casters[0].draw, &earlier);

    // Alpha-test maps of one mesh by GL name.
    NamedTexture maps[2] = {NamedTexture(9), NamedTexture(4)};
    DrawRecord cut[2];
    for (DrawRecord& d : cut) {
        d.mesh = &meshes[1];
        d.material.alphaCutoff = 0.5f;
    }
    std::vector<ShadowCasterEntry> cutouts = {{&cut[0], 0, &maps[0].texture}, {&cut[1], 0, &maps[1].texture}};
    sortShadowCasters(cutouts);
    EXPECT_EQ(cutouts[0].alphaTexture, &maps[1].texture);

    // A material's key sees its maps' GL names only: the same name in another Texture object
    // (another address) gives the same key, another name another key, and a map without a
    // GL texture keys as no map (it draws as none).
    NamedTexture same(9), unnamed(0);
    Material a, b, c, none, empty;
    a.baseColorMap = &maps[0].texture;
    b.baseColorMap = &same.texture;
    c.baseColorMap = &maps[1].texture;
    empty.baseColorMap = &unnamed.texture;
    EXPECT_EQ(materialKey(a), materialKey(b));
    EXPECT_NE(materialKey(a), materialKey(c));
    EXPECT_EQ(materialKey(empty), materialKey(none));
}

TEST(DrawList, ShadowOrderSortsByCutoffAndSplitsRuns) {
    std::vector<DrawRecord> draws = {makeDraw(0), makeDraw(0), makeDraw(0)};
    draws[0].material.alphaCutoff = 0.5f;
    draws[1].material.alphaCutoff = 0.25f;
    draws[2].material.alphaCutoff = 0.5f;
    std::vector<ShadowCasterEntry> entries;
    for (const DrawRecord& d : draws) entries.push_back({&d, 0, nullptr});
    sortShadowCasters(entries);
    EXPECT_EQ(entries[0].draw, &draws[1]);
    EXPECT_EQ(entries[1].draw, &draws[0]);
    EXPECT_EQ(entries[2].draw, &draws[2]);
    EXPECT_FALSE(sameShadowRun(entries[0], entries[1]));
    EXPECT_TRUE(sameShadowRun(entries[1], entries[2]));

    // Two-sided splits a run; an earlier key (level) wins over a later one (two-sided).
    DrawRecord twoSided = makeDraw(0);
    twoSided.material.twoSided = true;
    twoSided.material.alphaCutoff = 0.25f;
    DrawRecord level1 = makeDraw(0);
    std::vector<ShadowCasterEntry> more = {{&twoSided, 0, nullptr}, {&level1, 1, nullptr}, {&draws[1], 0, nullptr}};
    sortShadowCasters(more);
    EXPECT_EQ(more[0].draw, &draws[1]);
    EXPECT_EQ(more[1].draw, &twoSided);
    EXPECT_EQ(more[2].draw, &level1);
    EXPECT_FALSE(sameShadowRun(more[0], more[1]));
}

TEST(DrawList, NaNCutoffsKeepAStrictWeakOrder) {
    // NaN cutoffs go after every number, all NaNs form one run, and the sort stays stable.
    const float cutoffs[] = {0.5f, kNaN, 0.25f, kNaN, 0.0f, 0.5f, kNaN, 0.25f, 0.75f, kNaN, 0.0f};
    std::vector<DrawRecord> draws;
    for (float c : cutoffs) {
        draws.push_back(makeDraw(0));
        draws.back().material.alphaCutoff = c;
    }
    std::vector<ShadowCasterEntry> entries;
    for (const DrawRecord& d : draws) entries.push_back({&d, 0, nullptr});
    sortShadowCasters(entries);
    const float expected[] = {0.0f, 0.0f, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, kNaN, kNaN, kNaN, kNaN};
    for (size_t i = 0; i < entries.size(); ++i) {
        float got = entries[i].draw->material.alphaCutoff;
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got)) << i;
        else
            EXPECT_EQ(got, expected[i]) << i;
    }
    for (size_t i = 7; i + 1 < entries.size(); ++i) {
        EXPECT_TRUE(sameShadowRun(entries[i], entries[i + 1]));
        EXPECT_LT(entries[i].draw, entries[i + 1].draw);  // list order kept among NaNs
    }
}

TEST(DrawList, ForwardOrderIsBackToFrontWithNaNLast) {
    const float depths[] = {3.0f, 10.0f, 7.0f};
    std::vector<DrawRecord> draws(3);
    for (int i = 0; i < 3; ++i) draws[static_cast<size_t>(i)].viewDepth = depths[i];
    std::vector<const DrawRecord*> list = {&draws[0], &draws[1], &draws[2]};
    sortForward(list);
    EXPECT_EQ(list[0]->viewDepth, 10.0f);
    EXPECT_EQ(list[1]->viewDepth, 7.0f);
    EXPECT_EQ(list[2]->viewDepth, 3.0f);

    // Many NaN depths among numbers: enough entries for the introsort path.
    std::vector<DrawRecord> many(200);
    for (size_t i = 0; i < many.size(); ++i) many[i].viewDepth = i % 3 == 0 ? kNaN : static_cast<float>((i * 37) % 101);
    std::vector<const DrawRecord*> ptrs;
    for (const DrawRecord& d : many) ptrs.push_back(&d);
    sortForward(ptrs);
    size_t firstNaN = ptrs.size();
    for (size_t i = 0; i < ptrs.size(); ++i) {
        if (std::isnan(ptrs[i]->viewDepth)) {
            if (firstNaN == ptrs.size()) firstNaN = i;
        } else {
            EXPECT_EQ(firstNaN, ptrs.size()) << "number after a NaN at " << i;
            if (i > 0) {
                EXPECT_GE(ptrs[i - 1]->viewDepth, ptrs[i]->viewDepth);
            }
        }
    }
    EXPECT_EQ(ptrs.size() - firstNaN, 67u);

    // Equal depths keep the order of the draw array, however the list came in.
    std::vector<DrawRecord> level(40);
    std::vector<const DrawRecord*> mixed;
    for (size_t i = 0; i < level.size(); ++i) {
        level[i].viewDepth = i % 2 == 0 ? 5.0f : 8.0f;
        mixed.push_back(&level[(i * 17) % level.size()]);
    }
    sortForward(mixed);
    for (size_t i = 1; i < mixed.size(); ++i) {
        if (mixed[i - 1]->viewDepth == mixed[i]->viewDepth) {
            EXPECT_LT(mixed[i - 1], mixed[i]) << i;
        }
    }

    std::vector<const DrawRecord*> empty;
    sortForward(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(DrawList, QuantizedKeys) {
    struct Case { float value; int32_t expected; };
    const Case cases[] = {
        {0.0f, 0},
        {0.0625f, 63},          // 62.5 rounds away from zero
        {-0.0625f, -63},
        {1.0f, 1000},
        {1e30f, std::numeric_limits<int32_t>::max()},
        {-1e30f, std::numeric_limits<int32_t>::min() + 1},
        {kNaN, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(quantizeKey(c.value), c.expected) << c.value;
}

TEST(DrawList, MaterialKeyIgnoresNoiseButSeesRealChanges) {
    Material a;
    const uint64_t base = materialKey(a);
    Material noisy = a;
    noisy.roughness += 1e-5f;
    EXPECT_EQ(materialKey(noisy), base);

    Material rough = a;
    rough.roughness += 0.01f;
    EXPECT_NE(materialKey(rough), base);

    Material sided = a;
    sided.twoSided = true;
    EXPECT_NE(materialKey(sided), base);

    NamedTexture map(3);
    Material mapped = a;
    mapped.normalMap = &map.texture;
    EXPECT_NE(materialKey(mapped), base);

    Material uv = a;
    uv.emissiveUV.rotation = 0.5f;
    EXPECT_NE(materialKey(uv), base);

    // A NaN quantises to a defined value, so its key is stable and differs from 0's.
    Material nan = a;
    nan.alphaCutoff = kNaN;
    EXPECT_EQ(materialKey(nan), materialKey(nan));
    EXPECT_NE(materialKey(nan), base);
}

// Changing any one field of a material, or of its glTF block, gives a key of its own: the key
// walks both records, so a field added to either (which the walks' field counts make the
// walks take) cannot batch two different materials into one draw. A block with its fields at
// their defaults keys apart from no block, and from a block with one field changed.
TEST(DrawList, EveryFieldOfAMaterialAndItsBlockChangesTheKey) {
    using test::FieldChanger;
    using test::kExtensionWalk;
    using test::kMaterialWalk;
    NamedTexture map(7);
    const MaterialExtensions defaults;
    const FieldChanger change{&map.texture, &defaults};
    EXPECT_EQ(test::walkedFields<Material>(kMaterialWalk), fieldCount<Material>());
    EXPECT_EQ(test::walkedFields<MaterialExtensions>(kExtensionWalk), fieldCount<MaterialExtensions>());

    const Material plain;
    std::set<uint64_t> seen{materialKey(plain)};
    for (size_t k = 0; k < fieldCount<Material>(); ++k)
        EXPECT_TRUE(seen.insert(materialKey(test::withFieldChanged(plain, k, kMaterialWalk, change))).second)
            << "material field " << k;

    std::vector<MaterialExtensions> blocks(fieldCount<MaterialExtensions>());
    for (size_t k = 0; k < blocks.size(); ++k) {
        blocks[k] = test::withFieldChanged(defaults, k, kExtensionWalk, change);
        Material m;
        m.extensions = &blocks[k];
        EXPECT_TRUE(seen.insert(materialKey(m)).second) << "block field " << k;
    }
}

}  // namespace
}  // namespace velko
