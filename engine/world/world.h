#pragma once

// The entity world: entity slots with generations and a LIFO free list, and one
// sparse-set pool per component type. Pools are indexed by a type id handed out at run
// time, so the World knows no component type at compile time and strips a destroyed
// entity of everything through one virtual call per pool.
//
// Creating and destroying entities with their names, transforms and descendants is the
// Scene's job (engine/world/scene.h); the World gives it the slot rules.

#include "engine/world/entity.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace velko {

namespace detail {
// Next run-time component type id (0, 1, 2, ... in order of first use in the process).
uint32_t nextTypeId();
}  // namespace detail

// Run-time type id of component type T, shared by every World of the process. Ids follow
// the order in which types are first used, so they are never stored outside the process.
template <class T>
uint32_t typeId() {
    static const uint32_t id = detail::nextTypeId();
    return id;
}

// Entity slots and component pools. Main thread only.
struct World {
    // Base of every pool, so the World can destroy pools and strip entities generically.
    struct PoolBase {
        virtual ~PoolBase() = default;
        // Removes e's component when this pool holds one.
        virtual void remove(Entity e) = 0;
        // The World that made this pool (kept current when the World moves), whose slots
        // decide which ids are alive and whose change stamp the pool's adds and removals
        // move; null for a pool made on its own.
        World* owner = nullptr;
    };

    // The sparse half of a pool: per slot index, the dense position + 1 of that slot's
    // component (0 = none), read as `sparse[i]`. Each entry also keeps, in its high byte,
    // the generation of the id that owns the component, so that a lookup rejects a stale
    // id in the same access that finds the position (dense positions need 24 bits at most:
    // there are fewer than 2^24 slots).
    class SparseIndex {
    public:
        size_t size() const { return mEntries.size(); }
        // Dense position + 1 of slot i's component, 0 = none.
        uint32_t operator[](size_t i) const { return mEntries[i] & kEntityIndexMask; }
        // Dense position + 1 of e's component, or 0 when e's slot has none or another
        // generation's.
        uint32_t find(Entity e) const {
            const uint32_t i = entityIndex(e);
            if (i >= mEntries.size()) return 0;
            // One compare for both tests: with e's generation taken off, an entry of the
            // same generation leaves its position, 1 to 2^24 - 1; an empty entry or another
            // generation's wraps far above that.
            const uint32_t position = mEntries[i] - (e & ~kEntityIndexMask);
            return position - 1 < kEntityIndexMask ? position : 0;
        }
        // Points e's slot at dense position + 1 `position` (0 clears it).
        void set(Entity e, uint32_t position) {
            mEntries[entityIndex(e)] = position == 0 ? 0 : position | (e & ~kEntityIndexMask);
        }
        void resize(size_t n) { mEntries.resize(n, 0); }

        struct Iterator {
            const uint32_t* p;
            uint32_t operator*() const { return *p & kEntityIndexMask; }
            Iterator& operator++() {
                ++p;
                return *this;
            }
            bool operator!=(const Iterator& o) const { return p != o.p; }
        };
        Iterator begin() const { return {mEntries.data()}; }
        Iterator end() const { return {mEntries.data() + mEntries.size()}; }

    private:
        std::vector<uint32_t> mEntries;
    };

    // Sparse set of T. `ids` and `components` are parallel dense arrays; `sparse` maps a
    // slot index to dense position + 1 (0 = none).
    template <class T>
    struct Pool final : PoolBase {
        SparseIndex sparse;            // per slot index; grows to the highest index seen
        std::vector<Entity> ids;       // full owner id per dense position
        std::vector<T> components;     // parallel to ids

        size_t size() const { return ids.size(); }

        // Component of e, or null. The generation kept with the slot's entry rejects a
        // stale id whose slot now holds another entity's component; every id a pool
        // holds is alive, so a match is a live entity.
        T* get(Entity e) {
            const uint32_t k = sparse.find(e);
            return k != 0 ? &components[k - 1] : nullptr;
        }
        const T* get(Entity e) const { return const_cast<Pool*>(this)->get(e); }

        // Adds e's component, or assigns over the one it has (dense order unchanged).
        // e must be alive in the owning World: none, a dead id or a stale one is the
        // caller's bug, asserts in debug builds and is ignored in release builds, so a pool
        // never holds a dead id.
        void add(Entity e, const T& value) { emplace(e, value); }
        void add(Entity e, T&& value) { emplace(e, std::move(value)); }

        void remove(Entity e) override {
            const uint32_t position = sparse.find(e);
            if (position == 0) return;
            if (owner != nullptr) owner->touch();
            const uint32_t k = position - 1;
            const uint32_t last = static_cast<uint32_t>(ids.size() - 1);
            if (k != last) {
                components[k] = std::move(components[last]);
                ids[k] = ids[last];
                sparse.set(ids[k], k + 1);
            }
            ids.pop_back();
            components.pop_back();
            sparse.set(e, 0);
        }

    private:
        template <class V>
        void emplace(Entity e, V&& value) {
            assert(e != kNoEntity && "adding a component to no entity");
            if (e == kNoEntity) return;  // would grow `sparse` to 2^24 entries
            // A dead id stored in an empty slot would shadow the slot's next owner, whose
            // own add would then be dropped.
            assert((owner == nullptr || owner->alive(e)) && "adding a component to a dead entity");
            if (owner != nullptr && !owner->alive(e)) return;
            if (owner != nullptr) owner->touch();
            const uint32_t i = entityIndex(e);
            if (i < sparse.size() && sparse[i] != 0) {
                // Every id in a pool is alive, so a different id in this slot means e is a
                // stale id: the caller's bug. Leave the live owner's component alone rather
                // than strand it in the dense arrays.
                assert(ids[sparse[i] - 1] == e && "adding a component to a stale entity");
                if (ids[sparse[i] - 1] != e) return;
                components[sparse[i] - 1] = std::forward<V>(value);
                return;
            }
            if (i >= sparse.size()) sparse.resize(static_cast<size_t>(i) + 1);
            ids.push_back(e);
            components.push_back(std::forward<V>(value));
            sparse.set(e, static_cast<uint32_t>(ids.size()));
        }
    };

    // Highest number of slots: index 0xFFFFFF is never handed out, because with
    // generation 255 it would spell the no-entity id.
    static constexpr uint32_t kMaxSlots = kEntityIndexMask;

    std::vector<uint8_t> generations;                // current generation per slot index; never shrinks
    std::vector<uint32_t> freeIndices;               // released indices, reused last in, first out
    std::vector<std::unique_ptr<PoolBase>> pools;    // indexed by typeId<T>(); null = no pool yet
    uint64_t liveCount = 0;                          // live entities
    // Changes (to a value no World of the process had before) whenever a slot is released
    // or the contents are replaced (a new World, a move in or out), never when one is
    // created. While it stays the same, every pool has only grown at its end: a reader that
    // indexed a pool's dense arrays can take in the new tail instead of starting again.
    uint64_t releaseStamp = nextReleaseStamp();
    // Changes (to a value no World of the process had before) with every change the World
    // sees: a slot made or released, a component added, assigned over or removed, the
    // contents replaced, and touch(). A component edited in place through its pointer is not
    // seen: whoever edits it so calls touch(). While it stays the same, the World holds what
    // it held when it was read.
    uint64_t changeStamp = nextReleaseStamp();

    World() = default;
    // Moves re-point the pools at their new World.
    World(World&& o) noexcept;
    World& operator=(World&& o) noexcept;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    // Destroys the pools in table order, then the table, free list and generations.
    ~World();

    // Live: not none, index handed out, and the stored generation matches the id's.
    bool alive(Entity e) const {
        if (e == kNoEntity) return false;
        const uint32_t i = entityIndex(e);
        return i < generations.size() && generations[i] == entityGeneration(e);
    }

    // A stamp no World has held yet (thread-safe).
    static uint64_t nextReleaseStamp();
    // Moves the change stamp: for a component edited in place.
    void touch() { changeStamp = nextReleaseStamp(); }

    // Hands out a slot: the most recently freed index with its current generation, else a
    // new index with generation 0. Returns kNoEntity when all 2^24 - 1 slots are live.
    Entity createSlot();
    // Strips a live entity of every component (pool table order), bumps the slot's
    // generation (mod 256) and frees the index. Ignores ids that are not alive.
    void releaseSlot(Entity e);

    // Pool of T, or null when none was made yet (never creates one).
    template <class T>
    Pool<T>* findPool() {
        const uint32_t id = typeId<T>();
        if (id >= pools.size()) return nullptr;
        return static_cast<Pool<T>*>(pools[id].get());
    }
    template <class T>
    const Pool<T>* findPool() const {
        return const_cast<World*>(this)->findPool<T>();
    }

    // Pool of T, created on first use.
    template <class T>
    Pool<T>& pool() {
        const uint32_t id = typeId<T>();
        if (id >= pools.size()) pools.resize(static_cast<size_t>(id) + 1);
        if (!pools[id]) {
            pools[id] = std::make_unique<Pool<T>>();
            pools[id]->owner = this;
        }
        return *static_cast<Pool<T>*>(pools[id].get());
    }

    // e's component of type T, or null (creates no pool). No separate liveness test: a
    // pool holds only live ids, and its lookup compares the whole id. In a loop, look the
    // pool up once (findPool) and call its get.
    template <class T>
    T* get(Entity e) {
        Pool<T>* p = findPool<T>();
        return p != nullptr ? p->get(e) : nullptr;
    }
    template <class T>
    const T* get(Entity e) const {
        return const_cast<World*>(this)->get<T>(e);
    }

    // Visits (entity, component&) in dense order. The size is read again after every visit,
    // so a visitor may remove components; a removal moves the last one into the hole.
    template <class T, class F>
    void each(F&& visit) {
        Pool<T>* p = findPool<T>();
        if (p == nullptr) return;
        for (size_t k = 0; k < p->size(); ++k) visit(p->ids[k], p->components[k]);
    }
    template <class T, class F>
    void each(F&& visit) const {
        const Pool<T>* p = findPool<T>();
        if (p == nullptr) return;
        for (size_t k = 0; k < p->size(); ++k) visit(p->ids[k], p->components[k]);
    }
};

}  // namespace velko
