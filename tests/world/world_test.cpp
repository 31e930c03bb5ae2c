#include "engine/world/world.h"

#include "engine/world/components.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velko {
namespace {

// Checks the pool's sparse/dense invariants: parallel arrays and a sparse entry that
// points back at every dense position.
template <class T>
void expectPoolConsistent(const World::Pool<T>& p) {
    ASSERT_EQ(p.ids.size(), p.components.size());
    for (size_t k = 0; k < p.size(); ++k) {
        const uint32_t i = entityIndex(p.ids[k]);
        ASSERT_LT(i, p.sparse.size());
        EXPECT_EQ(p.sparse[i], k + 1) << "dense position " << k;
    }
    size_t used = 0;
    for (uint32_t s : p.sparse) used += s != 0 ? 1 : 0;
    EXPECT_EQ(used, p.size());
}

std::vector<Entity> createSlots(World& w, int n) {
    std::vector<Entity> out;
    for (int i = 0; i < n; ++i) out.push_back(w.createSlot());
    return out;
}

TEST(World, FirstEntityIsZeroAndNoEntityIsNeverAlive) {
    World w;
    const Entity e = w.createSlot();
    EXPECT_EQ(e, 0u);
    EXPECT_TRUE(w.alive(e));
    EXPECT_EQ(w.liveCount, 1u);

    w.pool<Name>().add(e, Name{"zero"});
    EXPECT_FALSE(w.alive(kNoEntity));
    EXPECT_EQ(w.get<Name>(kNoEntity), nullptr);
    EXPECT_EQ(w.pool<Name>().get(kNoEntity), nullptr);
    ASSERT_NE(w.get<Name>(e), nullptr);
    EXPECT_EQ(w.get<Name>(e)->value, "zero");
    // An index that was never handed out is not alive either.
    EXPECT_FALSE(w.alive(makeEntity(1, 0)));
}

TEST(World, ReleasedSlotComesBackWithNextGenerationAndStaleIdsFindNothing) {
    World w;
    const std::vector<Entity> e = createSlots(w, 6);
    w.pool<Transform>().add(e[5], Transform{});
    w.releaseSlot(e[5]);
    EXPECT_FALSE(w.alive(e[5]));
    EXPECT_EQ(w.liveCount, 5u);

    const Entity again = w.createSlot();
    EXPECT_EQ(again, 5u + (1u << 24));
    EXPECT_TRUE(w.alive(again));
    EXPECT_FALSE(w.alive(e[5]));

    // Slot 5 now holds the new entity's components: the old id must not reach them,
    // through the World or through the pool's own full-id compare.
    w.pool<Transform>().add(again, Transform{});
    w.pool<Name>().add(again, Name{"new"});
    EXPECT_EQ(w.get<Transform>(e[5]), nullptr);
    EXPECT_EQ(w.get<Name>(e[5]), nullptr);
    EXPECT_EQ(w.pool<Transform>().get(e[5]), nullptr);
    EXPECT_EQ(w.pool<Name>().get(e[5]), nullptr);
    EXPECT_NE(w.get<Name>(again), nullptr);
}

TEST(World, GenerationWrapsAfter256Releases) {
    World w;
    const Entity first = w.createSlot();
    Entity e = first;
    for (int i = 0; i < 256; ++i) {
        w.releaseSlot(e);
        e = w.createSlot();
        EXPECT_EQ(entityIndex(e), 0u);
        EXPECT_EQ(entityGeneration(e), static_cast<uint8_t>(i + 1));
    }
    EXPECT_EQ(e, first);
    EXPECT_TRUE(w.alive(first));
    EXPECT_EQ(w.liveCount, 1u);
}

TEST(World, FreeListIsLastInFirstOut) {
    World w;
    const std::vector<Entity> e = createSlots(w, 9);
    w.releaseSlot(e[3]);
    w.releaseSlot(e[7]);
    EXPECT_EQ(entityIndex(w.createSlot()), 7u);
    EXPECT_EQ(entityIndex(w.createSlot()), 3u);
    EXPECT_EQ(entityIndex(w.createSlot()), 9u);  // free list empty: a new index
    EXPECT_EQ(w.generations.size(), 10u);
}

TEST(World, ReleasingDeadIdsChangesNothing) {
    World w;
    const std::vector<Entity> e = createSlots(w, 3);
    w.pool<Name>().add(e[1], Name{"one"});
    w.releaseSlot(e[1]);
    const auto generations = w.generations;
    const auto freeIndices = w.freeIndices;
    for (Entity dead : {e[1], kNoEntity, makeEntity(50, 0)}) {
        SCOPED_TRACE(dead);
        w.releaseSlot(dead);
        EXPECT_EQ(w.generations, generations);
        EXPECT_EQ(w.freeIndices, freeIndices);
        EXPECT_EQ(w.liveCount, 2u);
    }
}

TEST(World, ReleaseStripsEveryPool) {
    World w;
    const std::vector<Entity> e = createSlots(w, 3);
    for (Entity x : e) {
        // (append, not "n" + string: GCC 12 warns falsely (-Wrestrict) on the latter)
        w.pool<Name>().add(x, Name{std::string("n").append(std::to_string(x))});
        w.pool<Light>().add(x, Light{});
    }
    w.pool<Spin>().add(e[1], Spin{});
    w.releaseSlot(e[1]);
    EXPECT_EQ(w.pool<Name>().size(), 2u);
    EXPECT_EQ(w.pool<Light>().size(), 2u);
    EXPECT_EQ(w.pool<Spin>().size(), 0u);
    expectPoolConsistent(w.pool<Name>());
    expectPoolConsistent(w.pool<Light>());
    EXPECT_EQ(w.get<Name>(e[2])->value, std::string("n").append(std::to_string(e[2])));
}

TEST(WorldPool, AddOverExistingComponentAssignsInPlace) {
    World w;
    const std::vector<Entity> e = createSlots(w, 3);
    World::Pool<Name>& names = w.pool<Name>();
    for (Entity x : e) names.add(x, Name{"first"});
    names.add(e[1], Name{"second"});
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(names.ids, e);
    EXPECT_EQ(names.components[1].value, "second");
    expectPoolConsistent(names);
}

TEST(WorldPool, AddForStaleIdLeavesTheLiveOwnersComponentAlone) {
    World w;
    const Entity old = w.createSlot();
    w.releaseSlot(old);
    const Entity live = w.createSlot();  // same slot, next generation
    World::Pool<Name>& names = w.pool<Name>();
    names.add(live, Name{"live"});
    // Debug builds stop at the assertion; release builds must ignore the add.
    EXPECT_DEBUG_DEATH(names.add(old, Name{"stale"}), "stale entity");
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(names.get(live)->value, "live");
    EXPECT_EQ(names.get(old), nullptr);
    expectPoolConsistent(names);
}

TEST(WorldPool, AddForDeadOrNoneIdsIsRefused) {
    World w;
    const Entity dead = w.createSlot();
    w.releaseSlot(dead);
    World::Pool<Name>& names = w.pool<Name>();
    // The slot holds no component: storing the dead id would later swallow the add of the
    // slot's next owner.
    EXPECT_DEBUG_DEATH(names.add(dead, Name{"ghost"}), "dead entity");
    EXPECT_DEBUG_DEATH(names.add(makeEntity(40, 0), Name{"never made"}), "dead entity");
    EXPECT_DEBUG_DEATH(names.add(kNoEntity, Name{"none"}), "no entity");
    EXPECT_EQ(names.size(), 0u);
    EXPECT_LE(names.sparse.size(), 1u);  // none did not grow it to 2^24 entries

    const Entity live = w.createSlot();  // same slot, next generation
    names.add(live, Name{"live"});
    ASSERT_NE(names.get(live), nullptr);
    EXPECT_EQ(names.get(live)->value, "live");
    EXPECT_EQ(names.get(dead), nullptr);
    expectPoolConsistent(names);
}

TEST(WorldPool, MovedWorldsKeepJudgingLivenessByTheirOwnSlots) {
    World a;
    const Entity e = a.createSlot();
    a.pool<Name>().add(e, Name{"first"});
    World b(std::move(a));
    World c;
    c = std::move(b);
    const Entity f = c.createSlot();
    c.pool<Name>().add(f, Name{"second"});
    c.pool<Name>().add(e, Name{"renamed"});
    ASSERT_NE(c.get<Name>(f), nullptr);
    EXPECT_EQ(c.get<Name>(f)->value, "second");
    EXPECT_EQ(c.get<Name>(e)->value, "renamed");
    expectPoolConsistent(c.pool<Name>());
}

TEST(WorldPool, RemoveMovesLastIntoHole) {
    World w;
    const std::vector<Entity> e = createSlots(w, 4);
    World::Pool<Name>& names = w.pool<Name>();
    for (Entity x : e) names.add(x, Name{"entity " + std::to_string(x)});

    names.remove(e[3]);  // last position: popped, nothing moves
    EXPECT_EQ(names.ids, (std::vector<Entity>{e[0], e[1], e[2]}));
    expectPoolConsistent(names);

    names.remove(e[0]);  // middle: the last one fills the hole
    EXPECT_EQ(names.ids, (std::vector<Entity>{e[2], e[1]}));
    EXPECT_EQ(names.components[0].value, "entity " + std::to_string(e[2]));
    EXPECT_EQ(names.get(e[2])->value, "entity " + std::to_string(e[2]));
    EXPECT_EQ(names.get(e[0]), nullptr);
    expectPoolConsistent(names);

    names.remove(e[0]);  // no component: left alone
    EXPECT_EQ(names.size(), 2u);

    // each<T> follows the dense order, which the removal changed.
    std::vector<Entity> seen;
    w.each<Name>([&](Entity x, Name&) { seen.push_back(x); });
    EXPECT_EQ(seen, (std::vector<Entity>{e[2], e[1]}));
}

TEST(WorldPool, HeapOwningComponentsSurviveChurn) {
    // Emitters own particle lists and animators own strings and vectors; moving them
    // around in the dense array must keep each entity's data its own.
    World w;
    const std::vector<Entity> e = createSlots(w, 5);
    World::Pool<ParticleEmitter>& emitters = w.pool<ParticleEmitter>();
    for (size_t i = 0; i < e.size(); ++i) {
        ParticleEmitter em;
        em.particles.resize(i + 1);
        emitters.add(e[i], std::move(em));
    }
    emitters.remove(e[1]);
    emitters.remove(e[0]);
    for (size_t i = 2; i < e.size(); ++i) {
        ASSERT_NE(emitters.get(e[i]), nullptr);
        EXPECT_EQ(emitters.get(e[i])->particles.size(), i + 1);
    }
    expectPoolConsistent(emitters);
}

struct NeverUsedA {};
struct NeverUsedB {};
struct SharedC {
    int v = 0;
};

TEST(World, TypeIdsFollowFirstUseAndGetCreatesNoPool) {
    World w;
    const Entity e = w.createSlot();
    const size_t before = w.pools.size();
    EXPECT_EQ(w.get<NeverUsedA>(e), nullptr);
    EXPECT_EQ(w.findPool<NeverUsedA>(), nullptr);
    EXPECT_EQ(w.pools.size(), before);

    const uint32_t a = typeId<NeverUsedA>();
    const uint32_t b = typeId<NeverUsedB>();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(typeId<NeverUsedA>(), a);

    w.pool<NeverUsedB>();
    EXPECT_EQ(w.pools.size(), static_cast<size_t>(b) + 1);
    EXPECT_NE(w.pools[b], nullptr);
    EXPECT_EQ(w.pools[a], nullptr);  // A never got a pool
}

TEST(World, TypeIdsAreSharedByEveryWorld) {
    World w1, w2;
    const Entity e1 = w1.createSlot();
    const Entity e2 = w2.createSlot();
    w1.pool<SharedC>().add(e1, SharedC{1});
    w2.pool<SharedC>().add(e2, SharedC{2});
    const uint32_t id = typeId<SharedC>();
    ASSERT_LT(id, w1.pools.size());
    ASSERT_LT(id, w2.pools.size());
    EXPECT_EQ(static_cast<World::Pool<SharedC>*>(w1.pools[id].get())->components[0].v, 1);
    EXPECT_EQ(static_cast<World::Pool<SharedC>*>(w2.pools[id].get())->components[0].v, 2);
}

TEST(World, MovedWorldKeepsEntitiesAndPools) {
    World w;
    const std::vector<Entity> e = createSlots(w, 3);
    w.pool<Name>().add(e[2], Name{"kept"});
    w.releaseSlot(e[0]);
    World moved = std::move(w);
    EXPECT_TRUE(moved.alive(e[2]));
    EXPECT_FALSE(moved.alive(e[0]));
    EXPECT_EQ(moved.liveCount, 2u);
    ASSERT_NE(moved.get<Name>(e[2]), nullptr);
    EXPECT_EQ(moved.get<Name>(e[2])->value, "kept");
    EXPECT_EQ(entityIndex(moved.createSlot()), 0u);
}

TEST(World, TheReleaseStampChangesOnEveryReleaseAndReplacementButNotOnCreation) {
    World w;
    const uint64_t fresh = w.releaseStamp;
    EXPECT_NE(World().releaseStamp, fresh);  // no two Worlds start alike
    const std::vector<Entity> e = createSlots(w, 2);
    EXPECT_EQ(w.releaseStamp, fresh);  // pools only grew
    w.releaseSlot(e[0]);
    const uint64_t released = w.releaseStamp;
    EXPECT_NE(released, fresh);
    w.releaseSlot(e[0]);  // dead: nothing changes
    EXPECT_EQ(w.releaseStamp, released);

    // The contents take their stamp along; the emptied World gets one never seen.
    World moved = std::move(w);
    EXPECT_EQ(moved.releaseStamp, released);
    EXPECT_NE(w.releaseStamp, released);  // NOLINT(bugprone-use-after-move): moved-from is empty and usable
    EXPECT_NE(w.releaseStamp, fresh);
    World assigned;
    const uint64_t before = assigned.releaseStamp;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.releaseStamp, released);
    EXPECT_NE(moved.releaseStamp, released);  // NOLINT(bugprone-use-after-move)
    EXPECT_NE(moved.releaseStamp, before);
}

TEST(World, TheChangeStampMovesWithEveryChangeItSeesAndOnlyThen) {
    World w;
    const std::vector<Entity> e = createSlots(w, 2);
    w.pool<Name>().add(e[0], Name{"a"});
    // Each step either changes what the World holds (the stamp moves to a value not seen
    // before) or only reads it (the stamp stays).
    struct Step {
        const char* what;
        std::function<void()> run;
        bool moves;
    };
    const Step steps[] = {
        {"create", [&] { w.createSlot(); }, true},
        {"add", [&] { w.pool<Name>().add(e[1], Name{"b"}); }, true},
        {"assign over", [&] { w.pool<Name>().add(e[1], Name{"c"}); }, true},
        {"remove", [&] { w.pool<Name>().remove(e[1]); }, true},
        {"remove what is not there", [&] { w.pool<Name>().remove(e[1]); }, false},
        {"release", [&] { w.releaseSlot(e[1]); }, true},
        {"release the dead", [&] { w.releaseSlot(e[1]); }, false},
        {"touch", [&] { w.touch(); }, true},
        {"get and edit in place", [&] { w.get<Name>(e[0])->value = "edited"; }, false},
        {"each", [&] { w.each<Name>([](Entity, Name&) {}); }, false},
        {"alive", [&] { (void)w.alive(e[0]); }, false},
        {"a pool looked up", [&] { (void)w.pool<Light>(); }, false},
    };
    std::set<uint64_t> seen = {w.changeStamp};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const uint64_t before = w.changeStamp;
        step.run();
        if (step.moves) {
            EXPECT_TRUE(seen.insert(w.changeStamp).second);
        } else {
            EXPECT_EQ(w.changeStamp, before);
        }
    }
    // Moved contents are new contents for the World that takes them and the one left empty.
    const uint64_t held = w.changeStamp;
    World moved = std::move(w);
    EXPECT_NE(moved.changeStamp, held);
    EXPECT_NE(w.changeStamp, held);  // NOLINT(bugprone-use-after-move): moved-from is empty and usable
    World assigned;
    const uint64_t before = assigned.changeStamp;
    assigned = std::move(moved);
    EXPECT_NE(assigned.changeStamp, before);
    EXPECT_NE(assigned.changeStamp, held);
}

TEST(World, SlotAllocationStopsBeforeTheIdThatSpellsNoEntity) {
    // Slot 0xFFFFFF with generation 255 would be 0xFFFFFFFF, the no-entity id, so the
    // last index is never handed out and a full world answers kNoEntity.
    World w;
    w.generations.reserve(World::kMaxSlots);
    for (uint32_t i = 0; i < World::kMaxSlots; ++i) ASSERT_NE(w.createSlot(), kNoEntity);
    EXPECT_EQ(w.createSlot(), kNoEntity);
    EXPECT_EQ(w.liveCount, World::kMaxSlots);
    EXPECT_EQ(w.generations.size(), World::kMaxSlots);

    w.releaseSlot(makeEntity(12, 0));
    EXPECT_EQ(w.createSlot(), makeEntity(12, 1));
}

}  // namespace
}  // namespace velko
