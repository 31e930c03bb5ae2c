/*
 * Hands out and takes back entity slots, and moves or tears down the pools attached to them.
 * Releasing a slot bumps its generation, so old ids stop matching before the index is reused.
 * Stamps from one process-wide counter tell readers what changed.
 */
#include "engine/world/world.h"

#include <atomic>
#include <utility>

namespace velko {

namespace detail {

uint32_t nextTypeId() {
    // Called only from typeId<T>'s one-time static initialisation, on the main thread.
    static uint32_t counter = 0;
    return counter++;
}

}  // namespace detail

// The release stamp travels with the pools, so dense-array indexes built against it still hold; o,
// now empty, takes a fresh one.
World::World(World&& o) noexcept
    : generations(std::move(o.generations)),
      freeIndices(std::move(o.freeIndices)),
      pools(std::move(o.pools)),
      liveCount(std::exchange(o.liveCount, 0)),
      releaseStamp(std::exchange(o.releaseStamp, nextReleaseStamp())),
      changeStamp(nextReleaseStamp()) {
    o.touch();
    // Pools test liveness and move the change stamp through owner, which still points at o.
    for (std::unique_ptr<PoolBase>& p : pools)
        if (p) p->owner = this;
}

World& World::operator=(World&& o) noexcept {
    if (this == &o) return *this;
    // Our pools die first, as in the destructor, then o's move in.
    for (std::unique_ptr<PoolBase>& p : pools) p.reset();
    pools = std::move(o.pools);
    generations = std::move(o.generations);
    freeIndices = std::move(o.freeIndices);
    liveCount = std::exchange(o.liveCount, 0);
    releaseStamp = std::exchange(o.releaseStamp, nextReleaseStamp());
    touch();
    o.touch();
    for (std::unique_ptr<PoolBase>& p : pools)
        if (p) p->owner = this;
    return *this;
}

World::~World() {
    // Pools go first, in table order, while the slot tables still exist.
    for (std::unique_ptr<PoolBase>& p : pools) p.reset();
    pools.clear();
}

uint64_t World::nextReleaseStamp() {
    static std::atomic<uint64_t> counter{0};
    // Relaxed order is enough: callers need only distinct values, starting at 1.
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

Entity World::createSlot() {
    uint32_t index;
    if (freeIndices.empty()) {
        if (generations.size() >= kMaxSlots) return kNoEntity;
        index = static_cast<uint32_t>(generations.size());
        generations.push_back(0);
    } else {
        index = freeIndices.back();
        freeIndices.pop_back();
    }
    ++liveCount;
    touch();
    return makeEntity(index, generations[index]);
}

void World::releaseSlot(Entity e) {
    // A second release of the same id stops here, before its index could be freed twice.
    if (!alive(e)) return;
    for (std::unique_ptr<PoolBase>& p : pools)
        if (p) p->remove(e);
    const uint32_t index = entityIndex(e);
    // Releasing index 5 at generation 2 stores 3; the next createSlot returns index 5, generation
    // 3.
    generations[index] = static_cast<uint8_t>(generations[index] + 1);
    freeIndices.push_back(index);
    --liveCount;
    releaseStamp = nextReleaseStamp();
    touch();
}

}  // namespace velko
