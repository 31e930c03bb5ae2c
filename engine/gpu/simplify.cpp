#include "engine/gpu/simplify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#endif
#endif

// Sections: distance helpers, working memory, weld map, simplifier, vertex-cache optimiser.

namespace velko {

// --- Distance helpers ---------------------------------------------------------------------

namespace {

struct D3 {
    double x, y, z;
};
D3 d3(const Vec3& v) { return {v.x, v.y, v.z}; }
D3 operator-(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 operator+(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 operator*(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotd(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double lend(D3 a) { return std::sqrt(dotd(a, a)); }

double pointSegmentDistance(D3 p, D3 a, D3 b) {
    D3 ab = b - a;
    double len2 = dotd(ab, ab);
    double t = len2 > 0.0 ? std::clamp(dotd(p - a, ab) / len2, 0.0, 1.0) : 0.0;
    return lend(p - (a + ab * t));
}

}  // namespace

double pointTriangleDistance(const Vec3& pf, const Vec3& af, const Vec3& bf, const Vec3& cf) {
    // Closest point by Voronoi regions (Ericson, "Real-Time Collision Detection", 5.1.5).
    const D3 p = d3(pf), a = d3(af), b = d3(bf), c = d3(cf);
    const D3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = dotd(ab, ap), d2 = dotd(ac, ap);
    if (d1 <= 0.0 && d2 <= 0.0) return lend(ap);
    const D3 bp = p - b;
    const double d3v = dotd(ab, bp), d4 = dotd(ac, bp);
    if (d3v >= 0.0 && d4 <= d3v) return lend(bp);
    const D3 cp = p - c;
    const double d5 = dotd(ab, cp), d6 = dotd(ac, cp);
    if (d6 >= 0.0 && d5 <= d6) return lend(cp);
    const double vc = d1 * d4 - d3v * d2;
    const double vb = d5 * d2 - d1 * d6;
    const double va = d3v * d6 - d5 * d4;
    const double sum = va + vb + vc;
    if (!(sum > 0.0)) {
        // Collinear corners: the triangle is its three edges.
        return std::min({pointSegmentDistance(p, a, b), pointSegmentDistance(p, b, c),
                         pointSegmentDistance(p, c, a)});
    }
    if (vc <= 0.0 && d1 >= 0.0 && d3v <= 0.0) return lend(p - (a + ab * (d1 / (d1 - d3v))));
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) return lend(p - (a + ac * (d2 / (d2 - d6))));
    if (va <= 0.0 && (d4 - d3v) >= 0.0 && (d5 - d6) >= 0.0) {
        double w = (d4 - d3v) / ((d4 - d3v) + (d5 - d6));
        return lend(p - (b + (c - b) * w));
    }
    const double v = vb / sum, w = vc / sum;
    return lend(p - (a + ab * v + ac * w));
}

namespace {

// --- Working memory -----------------------------------------------------------------------

// The simplifier's arrays run to hundreds of megabytes for a mesh of a million triangles and
// the collapses touch them in cost order, which is all over the mesh: on 4 KiB pages nearly
// every touch is a TLB miss as well as a cache miss, and the first touch of every page is a
// page fault of its own (under a hypervisor, ≈15 µs each: 4 ms a megabyte, more than the
// work done in it). Large working arrays therefore live in blocks of whole, aligned 2 MiB
// pages with transparent huge pages asked for before the first touch (only a hint: where
// huge pages are not to be had, the block is ordinary memory). Under the address sanitizer
// (which guards only the heap) every block comes from the heap.
#if defined(__linux__) && defined(MADV_HUGEPAGE) && !defined(__SANITIZE_ADDRESS__)
#define VELKO_WORK_PAGES 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELKO_WORK_POISON 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef VELKO_WORK_PAGES
#define VELKO_WORK_POISON 1
#endif
#endif

#if defined(VELKO_WORK_PAGES)
constexpr std::size_t kHugePage = std::size_t{1} << 21;
#endif

// The working blocks of a thread. A freed block of 64 KiB or more is kept for the later arrays,
// which so find their pages mapped (and often cached) instead of faulting in fresh ones: the
// arrays of one call, and while a MeshWorkScope lives on the thread, those of its later calls
// (a mesh's levels of detail, each smaller than the one before). Everything kept is given back
// when the outermost scope ends (every call opens one). Under the address sanitizer a kept
// block is poisoned while nobody holds it, and a reused one is unpoisoned only as far as the
// array asked, so a use of a released working array or one past its end is still reported.
class WorkPool {
public:
    WorkPool() = default;
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;
    ~WorkPool() { clear(); }

    void* allocate(std::size_t bytes, std::size_t align) {
        if (bytes < kKeepFrom || align > kBlockAlign) return heapAllocate(bytes, align);
        std::size_t best = mFree.size();
        for (std::size_t i = 0; i < mFree.size(); ++i)
            if (mFree[i].size >= bytes && (best == mFree.size() || mFree[i].size < mFree[best].size)) best = i;
        Block block;
        if (best < mFree.size()) {
            block = mFree[best];
            mFree[best] = mFree.back();
            mFree.pop_back();
        } else {
            block = newBlock(bytes);
        }
#if defined(VELKO_WORK_POISON)
        ASAN_UNPOISON_MEMORY_REGION(block.data, bytes);
#endif
        mUsed.push_back(block);
        return block.data;
    }
    void free(void* p, std::size_t bytes, std::size_t align) {
        if (bytes < kKeepFrom || align > kBlockAlign) {
            heapFree(p, align);
            return;
        }
        for (std::size_t i = 0; i < mUsed.size(); ++i) {
            if (mUsed[i].data == p) {
#if defined(VELKO_WORK_POISON)
                ASAN_POISON_MEMORY_REGION(p, mUsed[i].size);
#endif
                mFree.push_back(mUsed[i]);
                mUsed[i] = mUsed.back();
                mUsed.pop_back();
                return;
            }
        }
    }
    // Gives every kept block back. Blocks still held stay where they are.
    void clear() {
        for (const Block& b : mFree) deleteBlock(b);
        mFree.clear();
    }

private:
    // Under the address sanitizer every block of 64 KiB or more (each would be a fresh mapping
    // there); otherwise the huge-page blocks, smaller ones being the C library's to reuse.
#if defined(VELKO_WORK_PAGES)
    static constexpr std::size_t kKeepFrom = kHugePage;
#else
    static constexpr std::size_t kKeepFrom = std::size_t{1} << 16;
#endif
    static constexpr std::size_t kBlockAlign = 64;  // the most any working array needs
    struct Block {
        void* data = nullptr;
        std::size_t size = 0;  // usable bytes
    };

    static void* heapAllocate(std::size_t bytes, std::size_t align) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes, std::align_val_t(align));
        return ::operator new(bytes);
    }
    static void heapFree(void* p, std::size_t align) {
        if (align > __STDCPP_DEFAULT_NEW_ALIGNMENT__) ::operator delete(p, std::align_val_t(align));
        else ::operator delete(p);
    }

    static Block newBlock(std::size_t bytes) {
#if defined(VELKO_WORK_PAGES)
        if (bytes >= kHugePage) {
            const std::size_t size = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            return {mapPages(size), size};
        }
#endif
        return {::operator new(bytes, std::align_val_t(kBlockAlign)), bytes};
    }
    static void deleteBlock(const Block& b) {
#if defined(VELKO_WORK_POISON)
        ASAN_UNPOISON_MEMORY_REGION(b.data, b.size);
#endif
#if defined(VELKO_WORK_PAGES)
        if (b.size >= kHugePage) {
            munmap(b.data, b.size);
            return;
        }
#endif
        ::operator delete(b.data, std::align_val_t(kBlockAlign));
    }

#if defined(VELKO_WORK_PAGES)
    static void* mapPages(std::size_t size) {
        void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        // Keep the aligned part; give the slack before and after it back.
        const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(raw);
        const std::uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > begin) munmap(raw, aligned - begin);
        const std::uintptr_t tail = aligned + size, rawEnd = begin + size + kHugePage;
        if (rawEnd > tail) munmap(reinterpret_cast<void*>(tail), rawEnd - tail);
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif

    std::vector<Block> mFree;  // kept for reuse: a few dozen at most
    std::vector<Block> mUsed;  // held by arrays
};

// The thread's pool, and how many scopes hold it open.
thread_local WorkPool tWorkPool;
thread_local int tWorkScopes = 0;

template <typename T>
struct WorkAllocator {
    using value_type = T;
    WorkAllocator(WorkPool* pool) : pool(pool) {}  // NOLINT: a pool is its allocator
    template <typename U>
    WorkAllocator(const WorkAllocator<U>& o) : pool(o.pool) {}
    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(pool->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, std::size_t n) { pool->free(p, n * sizeof(T), alignof(T)); }
    friend bool operator==(const WorkAllocator& a, const WorkAllocator& b) { return a.pool == b.pool; }

    WorkPool* pool;
};
// A working array: see above. Its indexing is forced inline: sanitizer builds leave
// std::vector's own operator[] (with its checks instrumented) as a call at every element
// access of the loops below.
template <typename T>
class WorkVector : public std::vector<T, WorkAllocator<T>> {
public:
    using std::vector<T, WorkAllocator<T>>::vector;
    [[gnu::always_inline]] T& operator[](std::size_t i) noexcept { return this->data()[i]; }
    [[gnu::always_inline]] const T& operator[](std::size_t i) const noexcept { return this->data()[i]; }
};

}  // namespace

MeshWorkScope::MeshWorkScope() { ++tWorkScopes; }

MeshWorkScope::~MeshWorkScope() {
    if (--tWorkScopes == 0) tWorkPool.clear();
}

namespace {

// Gives a working array's block back to its pool.
template <typename T>
void release(WorkVector<T>& v) {
    WorkVector<T>(v.get_allocator()).swap(v);
}

// For the output arrays, which leave as the mesh's own std::vectors: asks for huge pages on
// the 2 MiB-aligned part of a reservation before it is first touched.
template <typename T>
void reserveHuge(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
#if defined(VELKO_WORK_PAGES)
    const std::uintptr_t data = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t begin = (data + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (data + v.capacity() * sizeof(T)) & ~(kHugePage - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Asks for the cache line at p. GCC's dead-code elimination can drop a prefetch whose
// address is worked out through other loads (it counts the prefetch as doing nothing, and
// then the loads as unused); the empty asm takes the address, which keeps both.
inline void prefetch(const void* p) {
    __builtin_prefetch(p);
    asm volatile("" : : "r"(p));
}

// Sorts a vertex's neighbour list: a handful of numbers, except around a fan's centre.
void sortVertices(WorkVector<uint32_t>& v) {
    if (v.size() > 32) {
        std::sort(v.begin(), v.end());
        return;
    }
    for (std::size_t i = 1; i < v.size(); ++i) {
        const uint32_t c = v[i];
        std::size_t j = i;
        for (; j > 0 && c < v[j - 1]; --j) v[j] = v[j - 1];
        v[j] = c;
    }
}

// --- Weld map -----------------------------------------------------------------------------

// Bit pattern of a coordinate with -0 folded onto +0, so that equal values hash equally.
uint32_t canonicalBits(float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); }

// Open-addressing map from a position to its welded index. Positions hash by their canonical
// bit patterns and compare by value (so -0 and +0 are one position); a position with a NaN
// coordinate equals nothing and is never entered.
class WeldMap {
public:
    WeldMap(std::size_t count, WorkPool& pool) : mSlots(&pool) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        mSlots.assign(capacity, kEmpty);
        mShift = 64 - std::countr_zero(capacity);
    }

    // Welded index of p, or `next` after entering p with it. positions[i] is the position of
    // welded vertex i.
    uint32_t findOrInsert(const Vec3& p, const std::array<uint32_t, 3>& key, uint32_t next,
                          const WorkVector<Vec3>& positions) {
        std::size_t slot = slotOf(key);
        const std::size_t mask = mSlots.size() - 1;
        while (true) {
            uint32_t s = mSlots[slot];
            if (s == kEmpty) {
                mSlots[slot] = next;
                return next;
            }
            const Vec3& q = positions[s];
            if (q.x == p.x && q.y == p.y && q.z == p.z) return s;
            slot = (slot + 1) & mask;
        }
    }

    // Asks for key's first slot: the slots are a large table read at random.
    void fetch(const std::array<uint32_t, 3>& key) const { prefetch(&mSlots[slotOf(key)]); }

private:
    std::size_t slotOf(const std::array<uint32_t, 3>& key) const {
        const uint32_t h = (key[0] * 73856093u) ^ (key[1] * 19349663u) ^ (key[2] * 83492791u);
        // Fibonacci spread: the spatial hash leaves low bits zero for round coordinates.
        return static_cast<std::size_t>((uint64_t{h} * 0x9E3779B97F4A7C15ull) >> mShift);
    }

    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    WorkVector<uint32_t> mSlots;
    int mShift = 0;
};

// --- Simplifier ---------------------------------------------------------------------------

constexpr double kLockedCost = 1e300;
constexpr double kNoCost = 1e299;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The collapse queue.
//
// Every collapse retires all candidates of both its vertices, so a heap holding each
// candidate on its own fills with stale entries (five of every six pops) and every pop walks
// its whole depth through cache misses. Here candidates come in groups instead: all the
// candidates made by one evaluation round of a vertex (its edges at set-up, or the kept
// vertex's edges after a collapse) form that vertex's group, sorted by cost. A vertex has at
// most one group: its next round replaces it, and a removed vertex loses it, which retires
// every candidate that named the owner in one step. The queue holds one entry per vertex
// with a group, keyed by the cost of the group's cheapest remaining candidate, and is
// indexed, so a vertex's key is changed in place. The cheapest candidate overall is still
// taken first: a group's head is its cheapest, and the queue's top is the cheapest head.
// Only a candidate naming a neighbour whose stamp has moved on is stale; it is skipped when
// it reaches the head of its group.

// A candidate inside its owner's group. Its weighted cost (cost over the pair's area) is
// held against the error limit when it is made: while both stamps still match, neither
// quadric has changed, so the test would give the same answer when it is taken. The other
// vertex's stamp and the direction share one word, packed by hand: bit fields would make
// every new candidate read the fresh (cold) end of the group storage before writing it. (31
// bits hold any stamp and vertex number: a stamp counts collapses, fewer than the vertices,
// and a mesh of 2^31 vertices would not fit in memory.)
struct GroupCandidate {
    double cost;
    uint32_t other;  // the other vertex of the pair
    uint32_t packed;  // the other vertex's stamp; the top bit set when the owner is removed into `other`

    static GroupCandidate make(double cost, uint32_t other, uint32_t otherStamp, bool ownerRemoved) {
        return {cost, other, (otherStamp & 0x7FFFFFFFu) | (ownerRemoved ? 0x80000000u : 0u)};
    }
    uint32_t otherStamp() const { return packed & 0x7FFFFFFFu; }
    uint32_t ownerRemoved() const { return packed >> 31; }
};

// The queue of vertices keyed by cost: a 4-ary min-heap of the cheapest entries and an
// unordered store of the rest (see below), with each vertex's place so that a key can be
// changed and a vertex taken out where it stands. Four children of a node share one or two
// cache lines. An entry carries the rest of its vertex's cheapest candidate, so the top of
// the queue names its collapse without a look into the groups.
class VertexHeap {
public:
    explicit VertexHeap(WorkPool* pool) : mHeap(pool), mCold(pool), mPlace(pool) {}
    struct Entry {
        double cost;
        uint32_t vertex;
        uint32_t other : 31;
        uint32_t ownerRemoved : 1;
        uint32_t order;  // when the key was set: of equal keys, the older goes first
    };

    void init(std::size_t vertexCount) {
        mPlace.assign(vertexCount, kNone);
    }
    // Puts the cheapest entry on top; false when there is none.
    bool ready() {
        if (mHeap.empty() && !mCold.empty()) refill();
        return !mHeap.empty();
    }
    const Entry& top() const { return mHeap[0]; }
    // The entries that come after the top, cheapest first, as many as `want` (at most 8): a
    // best-first walk over the top of the heap, which stays in the cache.
    int peekNext(const Entry** out, int want) const {
        std::size_t frontier[4 + 3 * 8];
        int count = 0, got = 0;
        want = std::min(want, 8);
        const std::size_t n = mHeap.size();
        auto addChildren = [&](std::size_t i) {
            for (std::size_t c = 4 * i + 1; c < std::min(4 * i + 5, n); ++c) frontier[count++] = c;
        };
        addChildren(0);
        while (got < want && count > 0) {
            int best = 0;
            for (int j = 1; j < count; ++j)
                if (before(mHeap[frontier[j]], mHeap[frontier[best]])) best = j;
            const std::size_t i = frontier[best];
            frontier[best] = frontier[--count];
            out[got++] = &mHeap[i];
            addChildren(i);
        }
        return got;
    }
    // Enters every vertex listed with its key at once (the vertices must not be queued).
    void build(WorkVector<Entry>&& entries) {
        mCold = std::move(entries);
        for (Entry& e : mCold) e.order = mOrder++;
        for (std::size_t j = 0; j < mCold.size(); ++j) mPlace[mCold[j].vertex] = kCold | static_cast<uint32_t>(j);
        mHeap.reserve(2 * kHot);
        refill();
    }
    // Enters v with its cheapest candidate, or changes v's entry when it is queued.
    void set(uint32_t v, const GroupCandidate& head) {
        const Entry e{head.cost, v, head.other, head.ownerRemoved(), mOrder++};
        const uint32_t i = mPlace[v];
        if (e.cost < mLimit) {
            if (i == kNone) {
                pushHot(e);
            } else if (i & kCold) {
                removeCold(i & ~kCold);
                pushHot(e);
            } else if (before(e, mHeap[i])) {
                siftUp(i, e);
            } else {
                siftDown(i, e);
            }
        } else if (i == kNone) {
            pushCold(e);
        } else if (i & kCold) {
            mCold[i & ~kCold] = e;
        } else {
            removeHot(i);
            pushCold(e);
        }
    }
    void prefetchPlace(uint32_t v) const { prefetch(&mPlace[v]); }
    void release() {
        velko::release(mHeap);
        velko::release(mCold);
        velko::release(mPlace);
    }
    // Takes v out, when it is queued.
    void remove(uint32_t v) {
        const uint32_t i = mPlace[v];
        if (i == kNone) return;
        if (i & kCold) removeCold(i & ~kCold);
        else removeHot(i);
        mPlace[v] = kNone;
    }

private:
    // The heap holds the entries cheaper than mLimit, some tens of thousands, so that its
    // updates stay in the cache; the others wait, unordered, in mCold. Every hot entry is
    // cheaper than every waiting one, so the top is the cheapest of all. A collapse raises the
    // keys it changes, nearly always above the limit, so the heap mostly drains; when it has
    // run dry, the cheapest kHot or so of the waiting entries (the limit is a quantile of a
    // sample) move in: about twenty times for a mesh of a million triangles.
    static constexpr std::size_t kHot = std::size_t{1} << 15;

    // Cheaper first; of equal costs, the older key. Equal costs are common (a flat region
    // costs nothing to collapse), and taking them first in, first out spreads the collapses
    // over the region: an order that keeps returning to the vertices just changed (as the
    // heap's own order for equal keys tends to) piles the region's triangles onto a few
    // vertices, whose every later collapse then walks hundreds of them.
    static bool before(const Entry& a, const Entry& b) {
        return a.cost < b.cost || (a.cost == b.cost && a.order < b.order);
    }
    static constexpr uint32_t kCold = 0x80000000u;  // in mPlace: the rest is an index in mCold

    void pushHot(const Entry& e) {
        mHeap.push_back(e);
        siftUp(mHeap.size() - 1, e);
    }
    void removeHot(uint32_t i) {
        const Entry last = mHeap.back();
        mHeap.pop_back();
        if (i == mHeap.size()) return;
        if (before(last, mHeap[i])) siftUp(i, last);
        else siftDown(i, last);
    }
    void pushCold(const Entry& e) {
        mPlace[e.vertex] = kCold | static_cast<uint32_t>(mCold.size());
        mCold.push_back(e);
    }
    void removeCold(uint32_t j) {
        const Entry last = mCold.back();
        mCold.pop_back();
        if (j == mCold.size()) return;
        mCold[j] = last;
        mPlace[last.vertex] = kCold | j;
    }
    void refill() {
        const std::size_t n = mCold.size();
        if (n <= kHot) {
            mLimit = std::numeric_limits<double>::infinity();
        } else {
            constexpr std::size_t kSample = 256;
            double sample[kSample];
            for (std::size_t j = 0; j < kSample; ++j) sample[j] = mCold[j * n / kSample].cost;
            const std::size_t q = std::max<std::size_t>(1, kHot * kSample / n);
            std::nth_element(sample, sample + q, sample + kSample);
            mLimit = sample[q];
        }
        moveBelowLimit();
        if (mHeap.empty()) {
            // Every waiting key is at or above the sampled one: take the cheapest.
            double lowest = mCold[0].cost;
            for (const Entry& e : mCold) lowest = std::min(lowest, e.cost);
            mLimit = std::nextafter(lowest, std::numeric_limits<double>::infinity());
            moveBelowLimit();
        }
        for (std::size_t i = mHeap.size() / 4 + 1; i-- > 0;)
            if (i < mHeap.size()) siftDown(i, mHeap[i]);
    }
    // Moves the waiting entries below the limit to the end of the heap's storage (not yet in
    // heap order).
    void moveBelowLimit() {
        for (std::size_t j = 0; j < mCold.size();) {
            if (!(mCold[j].cost < mLimit)) {
                ++j;
                continue;
            }
            mPlace[mCold[j].vertex] = static_cast<uint32_t>(mHeap.size());
            mHeap.push_back(mCold[j]);
            removeCold(static_cast<uint32_t>(j));
        }
    }

    void put(std::size_t i, const Entry& e) {
        mHeap[i] = e;
        mPlace[e.vertex] = static_cast<uint32_t>(i);
    }
    void siftUp(std::size_t i, Entry e) {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 4;
            if (!before(e, mHeap[parent])) break;
            put(i, mHeap[parent]);
            i = parent;
        }
        put(i, e);
    }
    void siftDown(std::size_t i, Entry e) {
        const std::size_t n = mHeap.size();
        const Entry* h = mHeap.data();
        while (true) {
            const std::size_t first = 4 * i + 1;
            if (first >= n) break;
            // The way down is decided level by level, and below the top levels of a large
            // heap every level is a cache miss: the children's children are asked for while
            // the children are compared.
            const std::size_t grand = 4 * first + 1;
            if (grand < n)
                for (std::size_t g = grand; g < std::min(grand + 16, n); g += 4) prefetch(h + g);
            std::size_t best = first;
            const std::size_t end = std::min(first + 4, n);
            for (std::size_t c = first + 1; c < end; ++c)
                if (before(h[c], h[best])) best = c;
            if (!before(h[best], e)) break;
            put(i, h[best]);
            i = best;
        }
        put(i, e);
    }

    WorkVector<Entry> mHeap;
    WorkVector<Entry> mCold;
    WorkVector<uint32_t> mPlace;  // per vertex: index in mHeap, kCold | index in mCold, or kNone
    double mLimit = 0.0;
    uint32_t mOrder = 0;
};

double evalQuadric(const double* q, const Vec3& pf) {
    const double x = pf.x, y = pf.y, z = pf.z;
    return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
           2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
}

class Simplifier {
public:
    explicit Simplifier(MeshData& mesh) : mMesh(mesh) {}

    float run(std::size_t target, float maxError) {
        mMaxError2 = static_cast<double>(maxError) * static_cast<double>(maxError);
        weld();
        buildTriangles();
        buildEdges();
        collapse(target);
        resolveRoots();
        // The vertex records, lists, queue and groups are done with: their pages go to the
        // arrays that follow.
        release(mVert);
        release(mAdj);
        release(mSpareAdj);
        release(mCands);
        release(mSpare);
        release(mGroup);
        mQueue.release();
        rebuild();
        return measureError();
    }

private:
    // Triangle lists. Each vertex's list lies in one piece of the list arena (mAdj), so a
    // walk reads a cache line or two instead of chasing scattered nodes one miss after the
    // other. Dead triangles are skipped when a list is read and dropped when the kept vertex
    // of a collapse gets its new list.
    template <typename Fn>
    void forAliveTriangles(uint32_t v, Fn&& fn) const {
        const VertexState& s = mVert[v];
        const uint32_t* list = mAdj.data() + s.listBegin;
        const uint32_t* corners = mCorners.data();
        for (uint32_t i = 0, size = s.listSize; i < size; ++i)
            if (const uint32_t t = list[i]; corners[t * 3] != kNone) fn(t);
    }
    // Room for `size` entries at the arena's end. When the arena is full, the lists of the
    // surviving vertices are packed into the spare arena, which takes its place (both keep
    // their pages from one use to the next).
    uint32_t allocateList(uint32_t size) {
        if (mAdj.size() + size > mAdj.capacity()) {
            mSpareAdj.clear();
            mSpareAdj.reserve(std::max(mAdj.capacity(), 2 * (mLiveAdj + size)));
            for (VertexState& s : mVert) {
                const uint32_t begin = static_cast<uint32_t>(mSpareAdj.size());
                mSpareAdj.insert(mSpareAdj.end(), mAdj.begin() + s.listBegin, mAdj.begin() + s.listBegin + s.listSize);
                s.listBegin = begin;
                s.listRoom = s.listSize;
            }
            std::swap(mAdj, mSpareAdj);
        }
        const uint32_t begin = static_cast<uint32_t>(mAdj.size());
        mAdj.resize(mAdj.size() + size);
        return begin;
    }
    bool alive(uint32_t t) const { return mCorners[t * 3] != kNone; }
    // Counting sort: the items 0..n-1 whose key (below `keys`; kNone leaves an item out) is k
    // land in items[start[k] .. start[k + 1]), ascending.
    template <typename Key>
    void bucketSort(std::size_t n, std::size_t keys, Key key, WorkVector<uint32_t>& start, WorkVector<uint32_t>& items) {
        start.assign(keys + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            if (const uint32_t k = key(i); k != kNone) ++start[k + 1];
        for (std::size_t k = 0; k < keys; ++k) start[k + 1] += start[k];
        items.resize(start[keys]);
        WorkVector<uint32_t> fill(start.begin(), start.end() - 1, &mPool);
        for (std::size_t i = 0; i < n; ++i)
            if (const uint32_t k = key(i); k != kNone) items[fill[k]++] = static_cast<uint32_t>(i);
    }

    // Every welded vertex's root, the vertex it ends up in (itself when it survives), from the
    // collapses in reverse: a kept vertex's root is known by then, since it can only have
    // been removed later.
    void resolveRoots() {
        mRoot.resize(mPos.size());
        for (uint32_t i = 0; i < mPos.size(); ++i) mRoot[i] = i;
        for (std::size_t j = mCollapses.size(); j-- > 0;) mRoot[mCollapses[j].removed] = mRoot[mCollapses[j].kept];
    }

    void weld() {
        const std::size_t n = mMesh.vertices.size();
        WeldMap map(n, mPool);
        mRemap.resize(n);
        mPos.reserve(n);
        auto keyOf = [](const Vec3& p) {
            return std::array<uint32_t, 3>{canonicalBits(p.x), canonicalBits(p.y), canonicalBits(p.z)};
        };
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) map.fetch(keyOf(mMesh.vertices[i + kAhead].position));
            const Vec3& p = mMesh.vertices[i].position;
            const uint32_t next = static_cast<uint32_t>(mPos.size());
            uint32_t w = next;
            const std::array<uint32_t, 3> key = keyOf(p);
            if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) w = map.findOrInsert(p, key, next, mPos);
            if (w == next) mPos.push_back(p);
            mRemap[i] = w;
        }
    }

    // Quadrics and triangle lists. The lists start out in vertex order and each in triangle
    // order (counted first, then filled), so the walks of the set-up read memory in sequence.
    void buildTriangles() {
        const std::size_t vertexCount = mMesh.vertices.size();
        const std::size_t w = mPos.size();
        const std::size_t triCount = mMesh.indices.size() / 3;
        mCorners.assign(triCount * 3, kNone);  // dead until shown otherwise
        mVert.resize(w);
        for (std::size_t i = 0; i < w; ++i) {
            mVert[i].pos = mPos[i];
        }
        WorkVector<uint32_t> fill(&mPool);
        fill.assign(w + 1, 0);
        mAliveCount = 0;
        for (std::size_t t = 0; t < triCount; ++t) {
            const uint32_t* in = &mMesh.indices[t * 3];
            if (in[0] >= vertexCount || in[1] >= vertexCount || in[2] >= vertexCount) continue;  // bad index
            uint32_t c[3] = {mRemap[in[0]], mRemap[in[1]], mRemap[in[2]]};
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
            std::copy(c, c + 3, &mCorners[t * 3]);
            ++mAliveCount;
            for (uint32_t k : c) ++fill[k + 1];
            const Vec3 p0 = mPos[c[0]];
            const Vec3 cr = cross(mPos[c[1]] - p0, mPos[c[2]] - p0);
            const float len = length(cr);
            if (len > 0.0f) {
                const double area = 0.5 * static_cast<double>(len);
                const Vec3 nf = cr / len;
                const double x = nf.x, y = nf.y, z = nf.z;
                const double d = -static_cast<double>(dot(nf, p0));
                const double plane[11] = {x * x, x * y, x * z, x * d, y * y, y * z, y * d, z * z, z * d, d * d, 1.0};
                for (uint32_t k : c) {
                    double* q = mVert[k].q;
                    for (int j = 0; j < 11; ++j) q[j] += plane[j] * area;
                }
            }
        }
        for (std::size_t i = 0; i < w; ++i) {
            fill[i + 1] += fill[i];
            mVert[i].listBegin = fill[i];
            mVert[i].listSize = mVert[i].listRoom = fill[i + 1] - fill[i];
        }
        mLiveAdj = fill[w];
        // Collapses write new lists at the end: room for half as many again before a repack.
        mAdj.reserve(std::size_t{fill[w]} + fill[w] / 2 + 64);
        mAdj.resize(fill[w]);
        for (std::size_t t = 0; t < triCount; ++t) {
            if (!alive(t)) continue;
            for (int k = 0; k < 3; ++k) mAdj[fill[mCorners[t * 3 + k]]++] = static_cast<uint32_t>(t);
        }
    }

    // Edge uses come from the triangle lists: the triangles of a that also use b are exactly
    // the uses of edge (a, b). Keys are visited in ascending order.
    void buildEdges() {
        const std::size_t w = mPos.size();

        // Each edge (a, b) with a < b, in ascending order of a and then b. Border locks must
        // all be known before the first evaluation, so the edges are listed first.
        WorkVector<uint32_t> edgeStart(&mPool);
        edgeStart.assign(w + 1, 0);
        WorkVector<uint32_t> edgeOther(&mPool);
        edgeOther.reserve(mAliveCount * 3 / 2 + 16);
        WorkVector<uint32_t> others(&mPool);
        for (uint32_t a = 0; a < w; ++a) {
            others.clear();
            forAliveTriangles(a, [&](uint32_t t) {
                for (int k = 0; k < 3; ++k)
                    if (mCorners[t * 3 + k] > a) others.push_back(mCorners[t * 3 + k]);
            });
            sortVertices(others);
            for (std::size_t i = 0; i < others.size();) {
                std::size_t j = i;
                while (j < others.size() && others[j] == others[i]) ++j;
                if (j - i == 1) mVert[a].locked = mVert[others[i]].locked = 1;  // open border edge
                edgeOther.push_back(others[i]);
                i = j;
            }
            edgeStart[a + 1] = static_cast<uint32_t>(edgeOther.size());
        }

        // The first groups: vertex a owns the candidates of its edges to larger indices.
        mGroup.assign(w, Group{});
        mCands.reserve(edgeOther.size() * 3);
        mQueue.init(w);
        WorkVector<VertexHeap::Entry> heads(&mPool);
        heads.reserve(w);
        for (uint32_t a = 0; a < w; ++a) {
            const uint32_t begin = static_cast<uint32_t>(mCands.size());
            for (uint32_t e = edgeStart[a]; e < edgeStart[a + 1]; ++e) evaluate(a, edgeOther[e]);
            closeGroup(a, begin);
            if (mGroup[a].begin != mGroup[a].end) {
                const GroupCandidate& c = mCands[mGroup[a].begin];
                heads.push_back({c.cost, a, c.other, c.ownerRemoved(), 0});
            }
        }
        mQueue.build(std::move(heads));
    }

    // Appends the candidate of the pair (a, b), if it yields one, to the group being made for
    // a. On equal costs a is the one removed.
    void evaluate(uint32_t a, uint32_t b) {
        const VertexState& va = mVert[a];
        const VertexState& vb = mVert[b];
        if (va.locked && vb.locked) return;
        const double* qa = va.q;
        const double* qb = vb.q;
        double q[10];
        for (int j = 0; j < 10; ++j) q[j] = qa[j] + qb[j];
        double f = va.locked ? kLockedCost : evalQuadric(q, vb.pos);
        double g = vb.locked ? kLockedCost : evalQuadric(q, va.pos);
        if (std::isnan(f)) f = kLockedCost;  // non-finite positions never decide a collapse
        if (std::isnan(g)) g = kLockedCost;
        if (f >= kNoCost && g >= kNoCost) return;
        const double w = std::max(1e-30, qa[10] + qb[10]);
        const bool removeA = f < kNoCost && g >= f;
        const double cost = removeA ? f : g;
        // A candidate over the error limit would only be dropped when taken.
        if (cost / w > mMaxError2) return;
        mCands.push_back(GroupCandidate::make(cost, b, vb.stamp, removeA));
    }

    // Makes the candidates appended since `begin` the group of `owner`, cheapest first, and
    // gives the owner its place in the queue (or takes it out when the group is empty).
    void closeGroup(uint32_t owner, uint32_t begin) {
        // Insertion sort: groups are a handful of candidates. (An empty group may sit on an
        // empty list, whose data() can be null: no pointer arithmetic then.)
        if (mCands.size() - begin > 1) {
            GroupCandidate* b = mCands.data() + begin;
            GroupCandidate* e = mCands.data() + mCands.size();
            for (GroupCandidate* i = b + 1; i < e; ++i) {
                const GroupCandidate c = *i;
                GroupCandidate* j = i;
                for (; j > b && c.cost < (j - 1)->cost; --j) *j = *(j - 1);
                *j = c;
            }
        }
        Group& g = mGroup[owner];
        mLive -= g.end - g.begin;
        g = {begin, static_cast<uint32_t>(mCands.size())};
        mLive += g.end - g.begin;
    }

    // Drops the head of v's group and any stale candidates behind it; re-keys v or takes it
    // out of the queue when the group has run out.
    void advance(uint32_t v) {
        Group& g = mGroup[v];
        const uint32_t before = g.begin;
        ++g.begin;
        while (g.begin < g.end && mCands[g.begin].otherStamp() != mVert[mCands[g.begin].other].stamp) ++g.begin;
        mLive -= g.begin - before;
        if (g.begin < g.end) mQueue.set(v, mCands[g.begin]);
        else mQueue.remove(v);
    }

    // Makes room for `more` candidates without growing the group storage while dead groups
    // fill at least half of it: the live groups are copied into the spare storage, which then
    // takes the place of the old one (both keep their pages from one use to the next).
    void makeRoom(std::size_t more) {
        if (mCands.size() + more <= mCands.capacity() || 2 * mLive > mCands.capacity()) return;
        mSpare.clear();
        mSpare.reserve(mCands.capacity());
        for (Group& g : mGroup) {
            const uint32_t begin = static_cast<uint32_t>(mSpare.size());
            mSpare.insert(mSpare.end(), mCands.begin() + g.begin, mCands.begin() + g.end);
            g = {begin, static_cast<uint32_t>(mSpare.size())};
        }
        std::swap(mCands, mSpare);
    }

    // Look-ahead. Collapses go in cost order, which jumps all over the mesh, so the data of a
    // collapse is cold, and most of it is reached through other cold data: the vertex, then
    // its triangle list, then the triangles' corners, then the corner vertices. The entries
    // next in the queue are nearly always the next collapses (a collapse seldom changes the
    // order of the cheapest few), so their data is fetched ahead in stages, one stage further
    // per collapse, and a collapse finds its data in the cache by its turn; a wrong guess
    // costs only the fetches. (Four stages: the pair's records and the owner's group, their
    // lists, the lists' triangles, the corner vertices' records and groups.)
    static constexpr int kLookAhead = 4;
    void fetchAhead() const {
        const VertexHeap::Entry* next[kLookAhead];
        const int count = mQueue.peekNext(next, kLookAhead);
        for (int i = 0; i < count; ++i) fetchStage(*next[i], kLookAhead - 1 - i);
    }
    void fetchStage(const VertexHeap::Entry& e, int stage) const {
        const uint32_t pair[2] = {e.vertex, e.other};
        if (stage == 0) {
            for (uint32_t v : pair) {
                prefetch(&mVert[v]);
                prefetch(reinterpret_cast<const char*>(&mVert[v]) + 64);
            }
            prefetch(&mGroup[e.vertex]);
            return;
        }
        for (uint32_t v : pair) {
            if (stage == 1) {
                fetchList(v);
            } else if (stage == 2) {
                fetchCorners(v);
            } else {
                forFan(v, [&](uint32_t n) {
                    prefetch(&mVert[n]);
                    prefetch(reinterpret_cast<const char*>(&mVert[n]) + 64);
                    prefetch(&mGroup[n]);
                });
            }
        }
    }
    // Asks for v's triangle list (its first and last lines).
    void fetchList(uint32_t v) const {
        const VertexState& s = mVert[v];
        if (s.listSize == 0) return;
        prefetch(&mAdj[s.listBegin]);
        prefetch(&mAdj[s.listBegin + s.listSize - 1]);
    }
    // Asks for the corners of the triangles in v's list.
    void fetchCorners(uint32_t v) const {
        const VertexState& s = mVert[v];
        for (uint32_t i = s.listBegin, end = s.listBegin + s.listSize; i < end; ++i) prefetch(&mCorners[mAdj[i] * 3]);
    }
    // Calls fn for the vertices around v: the corner after v in each of its alive triangles,
    // which on a closed fan names every neighbour once (on an open one, all but one).
    template <typename Fn>
    void forFan(uint32_t v, Fn&& fn) const {
        const VertexState& s = mVert[v];
        const uint32_t* list = mAdj.data() + s.listBegin;
        const uint32_t* corners = mCorners.data();
        for (uint32_t i = 0, size = s.listSize; i < size; ++i) {
            const uint32_t* c = corners + list[i] * 3;
            if (c[0] == kNone) continue;
            fn(c[0] == v ? c[1] : c[1] == v ? c[2] : c[0]);
        }
    }

    // The collapse about to be made: the group heads and queue places of its pair and the
    // vertices around them, which the clean-up after it reads.
    void fetchGroupHeads(const VertexHeap::Entry& e) const {
        auto fetchHead = [&](uint32_t n) {
            const Group& g = mGroup[n];
            if (g.begin != g.end) prefetch(&mCands[g.begin]);
            mQueue.prefetchPlace(n);
        };
        const uint32_t pair[2] = {e.vertex, e.other};
        for (uint32_t v : pair) {
            fetchHead(v);
            forFan(v, fetchHead);
        }
    }

    bool foldsOver(uint32_t removed, uint32_t kept) const {
        const Vec3 target = mVert[kept].pos;
        bool refused = false;
        forAliveTriangles(removed, [&](uint32_t t) {
            if (refused) return;
            const uint32_t* c = &mCorners[t * 3];
            if (c[0] == kept || c[1] == kept || c[2] == kept) return;
            Vec3 p[3] = {mVert[c[0]].pos, mVert[c[1]].pos, mVert[c[2]].pos};
            const Vec3 before = cross(p[1] - p[0], p[2] - p[0]);
            p[c[0] == removed ? 0 : c[1] == removed ? 1 : 2] = target;
            const Vec3 after = cross(p[1] - p[0], p[2] - p[0]);
            const float lenAfter = length(after);
            if (lenAfter < 1e-12f || dot(after, before) < 0.25f * lenAfter * length(before)) refused = true;
        });
        return refused;
    }

    void collapse(std::size_t target) {
        WorkVector<uint32_t> neighbours(&mPool), moved(&mPool);
        mCollapses.reserve(mPos.size());  // each removes a vertex
        uint32_t collapseNumber = 0;
        while (target < mAliveCount && mQueue.ready()) {
            fetchAhead();
            const VertexHeap::Entry& top = mQueue.top();
            fetchGroupHeads(top);
            const uint32_t v = top.vertex, other = top.other;
            const uint32_t r = top.ownerRemoved ? v : other, k = top.ownerRemoved ? other : v;
            // The owner's group is current by construction, and so is the other vertex after
            // the clean-up at the end of every collapse; the stamp test stays as the rule's
            // guard (a mesh with edges of three or more triangles can get past the clean-up).
            // It is almost always passed, so the fold-over walk runs ahead of its loads.
            if (mCands[mGroup[v].begin].otherStamp() != mVert[other].stamp || foldsOver(r, k)) {
                advance(v);
                continue;
            }

            VertexState& sr = mVert[r];
            VertexState& sk = mVert[k];
            mCollapses.push_back({r, k});
            for (int j = 0; j < 11; ++j) sk.q[j] += sr.q[j];
            moved.clear();
            forAliveTriangles(r, [&](uint32_t t) {
                uint32_t* cs = &mCorners[t * 3];
                for (int j = 0; j < 3; ++j)
                    if (cs[j] == r) cs[j] = k;
                if (cs[0] == cs[1] || cs[1] == cs[2] || cs[0] == cs[2]) {
                    cs[0] = kNone;
                    --mAliveCount;
                } else {
                    moved.push_back(t);
                }
            });
            mLiveAdj -= sr.listSize;
            sr.listSize = 0;
            ++sr.stamp;
            ++sk.stamp;
            mQueue.remove(r);
            mLive -= mGroup[r].end - mGroup[r].begin;
            mGroup[r] = {};

            // The kept vertex's new list: its own alive triangles, then the removed vertex's
            // survivors; written in place when it fits, else at the arena's end.
            uint32_t kept = 0;
            {
                uint32_t* list = mAdj.data() + sk.listBegin;
                const uint32_t* corners = mCorners.data();
                for (uint32_t i = 0, size = sk.listSize; i < size; ++i)
                    if (corners[list[i] * 3] != kNone) list[kept++] = list[i];
            }
            mLiveAdj -= sk.listSize - kept;
            sk.listSize = kept;
            const uint32_t size = kept + static_cast<uint32_t>(moved.size());
            if (size > sk.listRoom) {
                const uint32_t room = size + 4;
                const uint32_t begin = allocateList(room);  // may repack: list places change
                std::copy_n(mAdj.begin() + sk.listBegin, kept, mAdj.begin() + begin);
                sk.listBegin = begin;
                sk.listRoom = room;
            }
            std::copy(moved.begin(), moved.end(), mAdj.begin() + sk.listBegin + kept);
            sk.listSize = size;
            mLiveAdj += static_cast<uint32_t>(moved.size());

            // The neighbours, each once (marked with the collapse's number), ascending.
            ++collapseNumber;
            neighbours.clear();
            {
                const uint32_t* list = mAdj.data() + sk.listBegin;
                const uint32_t* corners = mCorners.data();
                VertexState* vert = mVert.data();
                for (uint32_t i = 0; i < size; ++i) {
                    const uint32_t* cs = corners + list[i] * 3;
                    for (int j = 0; j < 3; ++j) {
                        const uint32_t c = cs[j];
                        if (c == k || vert[c].mark == collapseNumber) continue;
                        vert[c].mark = collapseNumber;
                        neighbours.push_back(c);
                    }
                }
            }
            sortVertices(neighbours);
            makeRoom(neighbours.size());
            const uint32_t begin = static_cast<uint32_t>(mCands.size());
            for (uint32_t nb : neighbours) evaluate(k, nb);
            closeGroup(k, begin);
            if (mGroup[k].begin != mGroup[k].end) mQueue.set(k, mCands[mGroup[k].begin]);
            else mQueue.remove(k);

            // A group that names r or k holds stale candidates now, and only the neighbours'
            // groups can (a current candidate is for a current edge). Those whose cheapest
            // candidate is stale move on here, while their data is warm, rather than when
            // they reach the top, so a group's head is nearly always current.
            for (uint32_t nb : neighbours) {
                const Group& g = mGroup[nb];
                if (g.begin == g.end) continue;
                const uint32_t o = mCands[g.begin].other;
                if (o == r || o == k) advance(nb);
            }
        }
    }

    void rebuild() {
        const std::vector<Vertex>& in = mMesh.vertices;
        const std::size_t n = in.size();
        // Members of each welded vertex, ascending.
        WorkVector<uint32_t> start(&mPool), members(&mPool);
        bucketSort(n, mPos.size(), [&](std::size_t i) { return mRemap[i]; }, start, members);

        std::vector<Vertex> outVertices;
        reserveHuge(outVertices, std::min(n, mAliveCount * 3));  // no regrowth copies; untouched pages cost nothing
        std::vector<uint32_t> outIndices;
        reserveHuge(outIndices, mAliveCount * 3);
        WorkVector<uint32_t> outNumber(&mPool);
        outNumber.assign(n, kNone);
        const std::size_t triCount = mCorners.size() / 3;
        for (std::size_t t = 0; t < triCount; ++t) {
            if (!alive(t)) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t iv = mMesh.indices[t * 3 + k];
                if (outNumber[iv] == kNone) {
                    const uint32_t w = mRemap[iv];
                    const uint32_t r = mRoot[w];
                    uint32_t source = iv;
                    if (r != w) {
                        const Vertex& v = in[iv];
                        double best = 1e30;
                        source = members[start[r]];  // in case every score is NaN
                        for (uint32_t m = start[r]; m < start[r + 1]; ++m) {
                            const Vertex& o = in[members[m]];
                            const double du = v.uv.x - o.uv.x, dv = v.uv.y - o.uv.y;
                            const double dr = v.color.x - o.color.x, dg = v.color.y - o.color.y,
                                         db = v.color.z - o.color.z;
                            const double score = 4.0 * (du * du + dv * dv) + (1.0 - static_cast<double>(dot(v.normal, o.normal))) +
                                                 dr * dr + dg * dg + db * db;
                            if (score < best) {
                                best = score;
                                source = members[m];
                            }
                        }
                    }
                    Vertex out = in[source];
                    out.position = mPos[r];
                    outNumber[iv] = static_cast<uint32_t>(outVertices.size());
                    outVertices.push_back(out);
                }
                outIndices.push_back(outNumber[iv]);
            }
        }
        mMesh.vertices = std::move(outVertices);
        mMesh.indices = std::move(outIndices);
    }

    // The removed vertices are taken root by root: the triangles near a root (those of the
    // vertices around it) are gathered once for all the vertices collapsed into it. The
    // largest of the smallest distances does not depend on the order of the vertices, nor on
    // that of the triangles. The walks read a compact copy of the surviving triangles and of
    // each vertex's list of them (the collapses left the lists scattered, and full of dead
    // triangles), which at the usual targets fits in the cache.
    float measureError() {
        const std::size_t w = mPos.size();
        // The removed vertices of each root, ascending.
        WorkVector<uint32_t> start(&mPool), removed(&mPool);
        bucketSort(w, w, [&](std::size_t i) { return mRoot[i] != i ? mRoot[i] : kNone; }, start, removed);

        // The alive triangles, numbered anew in order, and per vertex the list of its own.
        WorkVector<uint32_t> corners(&mPool);
        corners.reserve(mAliveCount * 3);
        const std::size_t triCount = mCorners.size() / 3;
        for (std::size_t t = 0; t < triCount; ++t)
            if (alive(t)) corners.insert(corners.end(), &mCorners[t * 3], &mCorners[t * 3] + 3);
        WorkVector<uint32_t> listStart(&mPool), lists(&mPool);
        bucketSort(corners.size(), w, [&](std::size_t i) { return corners[i]; }, listStart, lists);
        for (uint32_t& t : lists) t /= 3;  // corner number -> triangle number

        double error = 0.0;
        WorkVector<uint32_t> ring(&mPool), nearTris(&mPool), pending(&mPool);
        // Marks instead of sorting for the duplicates: the root that last listed a vertex in
        // its ring or a triangle among its near triangles.
        WorkVector<uint32_t> vertexMark(w, kNone, &mPool), triangleMark(corners.size() / 3, kNone, &mPool);
        for (uint32_t r = 0; r < w; ++r) {
            if (start[r] == start[r + 1]) continue;
            // Every alive triangle of r has r as a corner, so the distance to r bounds a
            // member's distance to the surface near r from above: a member closer to r than
            // the error so far cannot raise it. (The margin keeps rounding in the exact
            // distance from making a difference.) Only the others are measured, and when
            // there are none, the triangles near r are not gathered at all.
            const Vec3 pr = mPos[r];
            pending.clear();
            for (uint32_t m = start[r]; m < start[r + 1]; ++m) {
                const Vec3 p = mPos[removed[m]];
                const double dx = static_cast<double>(p.x) - pr.x, dy = static_cast<double>(p.y) - pr.y,
                             dz = static_cast<double>(p.z) - pr.z;
                if (!(std::sqrt(dx * dx + dy * dy + dz * dz) < error * (1.0 - 1e-9))) pending.push_back(removed[m]);
            }
            if (pending.empty() || listStart[r] == listStart[r + 1]) continue;
            // The ring starts with r, so r's own triangles, which are the likeliest to lie
            // within the error, come first; the order changes nothing but how soon a vertex
            // is done.
            ring.assign(1, r);
            vertexMark[r] = r;
            for (uint32_t j = listStart[r]; j < listStart[r + 1]; ++j)
                for (int k = 0; k < 3; ++k) {
                    const uint32_t g = corners[lists[j] * 3 + k];
                    if (vertexMark[g] != r) {
                        vertexMark[g] = r;
                        ring.push_back(g);
                    }
                }
            nearTris.clear();
            for (uint32_t g : ring)
                for (uint32_t j = listStart[g]; j < listStart[g + 1]; ++j) {
                    const uint32_t t = lists[j];
                    if (triangleMark[t] != r) {
                        triangleMark[t] = r;
                        nearTris.push_back(t);
                    }
                }
            for (uint32_t i : pending) {
                // Only a distance above the error so far can change the result, so a vertex
                // is done as soon as one triangle lies within that error.
                const Vec3 p = mPos[i];
                double nearest = 1e30;
                for (uint32_t t : nearTris) {
                    const uint32_t* c = &corners[t * 3];
                    nearest = std::min(nearest, pointTriangleDistance(p, mPos[c[0]], mPos[c[1]], mPos[c[2]]));
                    if (nearest <= error) break;
                }
                if (nearest < 1e29 && nearest > error) error = nearest;
            }
        }
        return static_cast<float>(error);
    }

    MeshData& mMesh;
    MeshWorkScope mScope;             // before every working array: the last to go
    WorkPool& mPool = tWorkPool;
    double mMaxError2 = 0.0;
    WorkVector<uint32_t> mRemap{&mPool};    // input vertex -> welded vertex
    WorkVector<Vec3> mPos{&mPool};          // per welded vertex
    // What evaluating a pair, checking a candidate and collapsing read, on two cache lines of
    // one record: the quadric (xx, xy, xz, xd, yy, yz, yd, zz, zd, dd, then the summed area),
    // the position, the stamp (raised on both vertices of every collapse), the border lock,
    // the triangle list's place and the neighbour mark.
    struct alignas(64) VertexState {
        double q[11] = {};
        Vec3 pos;
        uint32_t stamp = 0, locked = 0;
        uint32_t listBegin = 0, listSize = 0, listRoom = 0;  // the triangle list in mAdj
        uint32_t mark = 0;  // the last collapse that listed this vertex as a neighbour
    };
    static_assert(sizeof(VertexState) == 128, "a vertex's state fills two cache lines");
    WorkVector<VertexState> mVert{&mPool};  // per welded vertex
    struct Collapse {
        uint32_t removed, kept;
    };
    WorkVector<Collapse> mCollapses{&mPool};  // in the order they were made
    WorkVector<uint32_t> mRoot{&mPool};       // per welded vertex, once the collapses are done
    WorkVector<uint32_t> mAdj{&mPool};       // the list arena: triangle numbers, a piece per vertex
    WorkVector<uint32_t> mSpareAdj{&mPool};  // the other half of the list arena
    std::size_t mLiveAdj = 0;         // entries in current lists
    // Per triangle: three welded corners; a dead triangle has kNone as its first corner, so
    // the walks learn whether a triangle is alive from the line they read its corners from.
    WorkVector<uint32_t> mCorners{&mPool};
    std::size_t mAliveCount = 0;
    // Candidate groups (see the collapse queue above).
    struct Group {
        uint32_t begin = 0, end = 0;  // the remaining candidates in mCands, cheapest first
    };
    WorkVector<Group> mGroup{&mPool};             // per welded vertex
    WorkVector<GroupCandidate> mCands{&mPool};    // group storage; replaced groups are left behind
    WorkVector<GroupCandidate> mSpare{&mPool};    // the other half of the group storage
    std::size_t mLive = 0;                 // candidates in current groups
    VertexHeap mQueue{&mPool};
};

}  // namespace

float MeshData::simplify(std::size_t targetTriangles, float maxError) {
    if (targetTriangles >= indices.size() / 3) return 0.0f;
    Simplifier simplifier(*this);
    return simplifier.run(targetTriangles, maxError);
}

// --- Vertex-cache optimiser ---------------------------------------------------------------

namespace {

// Vertex score by cache position and valence, from tables built once: the profile had two
// std::pow calls per touched vertex per emitted triangle. Every entry is the float the
// formula gives, so scores are bit for bit those of the direct evaluation.
class CacheScoreTable {
public:
    CacheScoreTable() {
        mCache[0] = 0.0f;  // outside the cache
        for (int position = 0; position < kVertexCacheSize; ++position)
            mCache[position + 1] = position < 3 ? 0.75f : std::pow(1.0f - static_cast<float>(position - 3) / 29.0f, 1.5f);
        for (int valence = 1; valence < kValences; ++valence) mValence[valence] = valencePart(valence);
    }
    // position: -1 outside the cache, else 0 to 31.
    float score(int position, int valence) const {
        if (valence <= 0) return -1.0f;
        return mCache[position + 1] + (valence < kValences ? mValence[valence] : valencePart(valence));
    }

private:
    static float valencePart(int valence) { return 2.0f * std::pow(static_cast<float>(valence), -0.5f); }
    static constexpr int kValences = 64;
    float mCache[kVertexCacheSize + 1];
    float mValence[kValences] = {};
};

}  // namespace

void MeshData::optimizeVertexCache() {
    if (indices.size() <= 5) return;
    const std::size_t triCount = indices.size() / 3;
    const std::size_t used = triCount * 3;
    // A mesh that names a vertex it does not have is left as it is.
    const std::size_t n = vertices.size();
    for (std::size_t i = 0; i < used; ++i)
        if (indices[i] >= n) return;

    const MeshWorkScope scope;  // before every working array: the last to go
    WorkPool& pool = tWorkPool;
    WorkVector<int> valence(n, 0, &pool);
    bool shared = false;
    for (std::size_t i = 0; i < used; ++i) shared |= ++valence[indices[i]] > 1;
    // No vertex in two corners (a faceted mesh, before or after simplification): every
    // emitted triangle leaves the cache without a triangle to pick, so the order is the
    // input's own.
    if (!shared) return;
    // Triangle lists (CSR, ascending); a triangle that repeats a vertex is listed twice for it.
    WorkVector<uint32_t> start(n + 1, 0, &pool);
    for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + static_cast<uint32_t>(valence[i]);
    WorkVector<uint32_t> listLen(n, 0, &pool);
    WorkVector<uint32_t> lists(used, &pool);
    for (std::size_t i = 0; i < used; ++i) {
        uint32_t v = indices[i];
        lists[start[v] + listLen[v]++] = static_cast<uint32_t>(i / 3);
    }

    static const CacheScoreTable table;
    WorkVector<int> cachePos(n, -1, &pool);
    WorkVector<float> vScore(n, &pool);
    for (std::size_t v = 0; v < n; ++v) vScore[v] = table.score(-1, valence[v]);
    WorkVector<uint8_t> emitted(triCount, 0, &pool);

    std::vector<uint32_t> out;  // becomes the index list
    reserveHuge(out, indices.size());
    WorkVector<uint32_t> cache(&pool), newCache(&pool);
    cache.reserve(kVertexCacheSize + 3);
    newCache.reserve(kVertexCacheSize + 3);
    std::size_t cursor = 0;
    std::size_t emittedCount = 0;

    auto removeFromList = [&](uint32_t v, uint32_t t) {
        // Order-preserving erase keeps the lists ascending for the tie rule.
        uint32_t* b = &lists[start[v]];
        uint32_t* e = b + listLen[v];
        listLen[v] = static_cast<uint32_t>(std::remove(b, e, t) - b);
    };

    auto emit = [&](uint32_t t) {
        emitted[t] = 1;
        ++emittedCount;
        const uint32_t* c = &indices[t * 3];
        out.insert(out.end(), c, c + 3);
        newCache.clear();
        for (int k = 0; k < 3; ++k) {
            --valence[c[k]];
            // A triangle that repeats a vertex puts it in the cache once.
            if (std::find(newCache.begin(), newCache.end(), c[k]) == newCache.end()) newCache.push_back(c[k]);
        }
        for (int k = 0; k < 3; ++k) removeFromList(c[k], t);
        const std::size_t fresh = newCache.size();
        for (uint32_t v : cache)
            if (std::find(newCache.begin(), newCache.begin() + static_cast<std::ptrdiff_t>(fresh), v) ==
                newCache.begin() + static_cast<std::ptrdiff_t>(fresh))
                newCache.push_back(v);
        for (uint32_t v : cache) cachePos[v] = -1;
        if (newCache.size() > static_cast<std::size_t>(kVertexCacheSize)) {
            for (std::size_t i = kVertexCacheSize; i < newCache.size(); ++i) cachePos[newCache[i]] = -1;
            newCache.resize(kVertexCacheSize);
        }
        for (std::size_t i = 0; i < newCache.size(); ++i) cachePos[newCache[i]] = static_cast<int>(i);

        // Rescore the vertices of both caches. A triangle's score (the sum of its corners')
        // is only ever read by the pick, so it is summed there, in the order the pick visits
        // (the cache from its first entry, each list in order), instead of being stored for
        // every triangle of every touched vertex.
        for (uint32_t v : newCache) vScore[v] = table.score(cachePos[v], valence[v]);
        for (uint32_t v : cache)
            if (cachePos[v] < 0) vScore[v] = table.score(-1, valence[v]);
        float best = -1e30f;
        uint32_t bestTri = kNone;
        for (uint32_t v : newCache) {
            for (uint32_t i = 0; i < listLen[v]; ++i) {
                const uint32_t u = lists[start[v] + i];
                const float score = vScore[indices[u * 3]] + vScore[indices[u * 3 + 1]] + vScore[indices[u * 3 + 2]];
                if (score > best) {
                    best = score;
                    bestTri = u;
                }
            }
        }
        std::swap(cache, newCache);
        return bestTri;
    };

    while (emittedCount < triCount) {
        while (emitted[cursor]) ++cursor;
        uint32_t next = emit(static_cast<uint32_t>(cursor));
        while (next != kNone) next = emit(next);
    }
    // A trailing group of one or two indices stays at the end.
    out.insert(out.end(), indices.begin() + static_cast<std::ptrdiff_t>(used), indices.end());
    indices = std::move(out);
}

std::vector<uint32_t> firstVertexAtEachPosition(const std::vector<Vec3>& positions, std::size_t& distinct) {
    const MeshWorkScope scope;
    const std::size_t n = positions.size();
    WeldMap map(n, tWorkPool);
    WorkVector<Vec3> welded{&tWorkPool};
    WorkVector<uint32_t> firstOfWelded{&tWorkPool};
    welded.reserve(n);
    firstOfWelded.reserve(n);
    std::vector<uint32_t> first(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& p = positions[i];
        const uint32_t next = static_cast<uint32_t>(welded.size());
        uint32_t w = next;
        if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z))
            w = map.findOrInsert(p, {canonicalBits(p.x), canonicalBits(p.y), canonicalBits(p.z)}, next, welded);
        if (w == next) {
            welded.push_back(p);
            firstOfWelded.push_back(static_cast<uint32_t>(i));
        }
        first[i] = firstOfWelded[w];
    }
    distinct = welded.size();
    return first;
}

}  // namespace velko
