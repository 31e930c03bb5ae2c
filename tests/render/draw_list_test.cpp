#include "engine/render/draw_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velko {
namespace {

// Distinct, never dereferenced mesh addresses in ascending order.
alignas(8) char gMeshStorage[64];
const Mesh* fakeMesh(int i) { return reinterpret_cast<const Mesh*>(&gMeshStorage[8 * i]); }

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
    // Each draw: mesh, lod, key (a key of -1 stands for "skinned": its own address).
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
        {"different levels never share", {{0, 0, 1}, {0, 1, 1}, {0, 0, 1}}, {2, 1}},
        {"different keys never share", {{0, 0, 1}, {0, 0, 2}, {0, 0, 1}, {0, 0, 2}}, {2, 2}},
        {"meshes interleaved", {{2, 0, 1}, {1, 0, 1}, {2, 0, 1}, {1, 0, 1}, {3, 0, 1}}, {2, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DrawRecord> draws;
        draws.reserve(c.items.size());
        for (const Item& it : c.items) draws.push_back(makeDraw(it.mesh, it.lod));
        std::vector<GBufferEntry> entries;
        for (size_t i = 0; i < draws.size(); ++i) {
            uint64_t key = c.items[i].key < 0 ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&draws[i]))
                                              : static_cast<uint64_t>(c.items[i].key);
            entries.push_back({&draws[i], key});
        }
        sortGBufferEntries(entries);
        EXPECT_EQ(gbufferRuns(entries), c.runs);
    }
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

    alignas(8) static char textureStorage[8];
    Material mapped = a;
    mapped.normalMap = reinterpret_cast<Texture*>(textureStorage);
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

}  // namespace
}  // namespace velko
