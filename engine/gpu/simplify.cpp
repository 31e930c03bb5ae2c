#include "engine/gpu/simplify.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

// Sections: distance helpers, weld map, simplifier, vertex-cache optimiser.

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

// --- Weld map -----------------------------------------------------------------------------

// Bit pattern of a coordinate with -0 folded onto +0, so that equal values hash equally.
uint32_t canonicalBits(float f) { return f == 0.0f ? 0u : std::bit_cast<uint32_t>(f); }

// Open-addressing map from a position to its welded index. Positions are compared by their
// canonical bit patterns, which for non-NaN floats is value equality; a position with a NaN
// coordinate equals nothing and is never entered.
class WeldMap {
public:
    explicit WeldMap(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < count * 2) capacity *= 2;
        mSlots.assign(capacity, kEmpty);
        mShift = 64 - std::countr_zero(capacity);
    }

    // Welded index of p, or `next` after entering p with it. keys[i] is the canonical
    // position of welded vertex i.
    uint32_t findOrInsert(const std::array<uint32_t, 3>& key, uint32_t next,
                          const std::vector<std::array<uint32_t, 3>>& keys) {
        uint32_t h = (key[0] * 73856093u) ^ (key[1] * 19349663u) ^ (key[2] * 83492791u);
        // Fibonacci spread: the spatial hash leaves low bits zero for round coordinates.
        std::size_t slot = static_cast<std::size_t>((uint64_t{h} * 0x9E3779B97F4A7C15ull) >> mShift);
        const std::size_t mask = mSlots.size() - 1;
        while (true) {
            uint32_t s = mSlots[slot];
            if (s == kEmpty) {
                mSlots[slot] = next;
                return next;
            }
            if (keys[s] == key) return s;
            slot = (slot + 1) & mask;
        }
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    std::vector<uint32_t> mSlots;
    int mShift = 0;
};

// --- Simplifier ---------------------------------------------------------------------------

constexpr double kLockedCost = 1e300;
constexpr double kNoCost = 1e299;
constexpr uint32_t kNone = 0xFFFFFFFFu;

// xx, xy, xz, xd, yy, yz, yd, zz, zd, dd, then the summed area.
struct Quadric {
    double q[11] = {};
};

// A collapse of `removed` into `kept`. Its weighted cost (cost over the pair's area) is held
// against the error limit when it is made: while both stamps still match, neither quadric
// has changed, so the test would give the same answer when it is popped.
struct Candidate {
    double cost;
    uint32_t removed, kept, removedStamp, keptStamp;
};

// Min-priority queue of collapse candidates ordered by cost alone (the cheapest first).
//
// Most of the simplifier's time went into popping a binary heap of millions of 24-byte
// candidates, one cache miss per level. Two changes keep the order (by cost; equal costs in
// any order) and cut the misses:
// - the initial candidates, one per edge, are sorted once and read front to back; only the
//   candidates pushed after collapses go into a heap, and each pop takes the cheaper front;
// - that heap is 4-ary over 16-byte {cost, slot} keys, so a level's four children share one
//   or two cache lines; the rest of a candidate waits in a slot pool until it is popped.
class CandidateQueue {
public:
    void reserveInitial(std::size_t n) { mSorted.reserve(n); }
    // Adds a candidate of the initial set; sortInitial() must follow before the first pop.
    void addInitial(const Candidate& c) { mSorted.push_back(c); }
    void sortInitial() {
        std::sort(mSorted.begin(), mSorted.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    }
    bool empty() const { return mNext == mSorted.size() && mHeap.empty(); }
    void push(const Candidate& c) {
        uint32_t slot;
        if (mFree.empty()) {
            slot = static_cast<uint32_t>(mPool.size());
            mPool.push_back(c);
        } else {
            slot = mFree.back();
            mFree.pop_back();
            mPool[slot] = c;
        }
        mHeap.push_back({c.cost, slot});
        siftUp(mHeap.size() - 1);
    }
    // Removes and returns the cheapest candidate.
    Candidate pop() {
        if (mHeap.empty() || (mNext < mSorted.size() && !(mHeap[0].cost < mSorted[mNext].cost)))
            return mSorted[mNext++];
        const uint32_t slot = mHeap[0].slot;
        const Key last = mHeap.back();
        mHeap.pop_back();
        if (!mHeap.empty()) siftDown(last);
        mFree.push_back(slot);
        return mPool[slot];
    }

    // Number of pushed candidates waiting in the heap.
    std::size_t heapSize() const { return mHeap.size(); }
    // Drops every pushed candidate for which keep(candidate) is false and rebuilds the heap.
    template <typename Keep>
    void purge(Keep&& keep) {
        std::size_t n = 0;
        for (const Key& k : mHeap) {
            if (keep(mPool[k.slot])) mHeap[n++] = k;
            else mFree.push_back(k.slot);
        }
        mHeap.resize(n);
        for (std::size_t i = n / 4 + 1; i-- > 0;) {
            if (i >= n) continue;
            const Key k = mHeap[i];
            siftDownFrom(i, k);
        }
    }

private:
    struct Key {
        double cost;
        uint32_t slot;
    };

    void siftUp(std::size_t i) {
        const Key k = mHeap[i];
        while (i > 0) {
            const std::size_t parent = (i - 1) / 4;
            if (!(k.cost < mHeap[parent].cost)) break;
            mHeap[i] = mHeap[parent];
            i = parent;
        }
        mHeap[i] = k;
    }
    // Puts k at the root and moves it down to its place.
    void siftDown(const Key& k) { siftDownFrom(0, k); }
    // Puts k at position i and moves it down to its place.
    void siftDownFrom(std::size_t i, const Key& k) {
        const std::size_t n = mHeap.size();
        const Key* h = mHeap.data();
        while (true) {
            const std::size_t first = 4 * i + 1;
            if (first >= n) break;
            std::size_t best = first;
            const std::size_t end = std::min(first + 4, n);
            // Ask for the grandchildren now: the next level's loads are then in flight
            // while this level compares.
            for (std::size_t c = first; c < end && 4 * c + 1 < n; ++c) __builtin_prefetch(&h[4 * c + 1]);
            for (std::size_t c = first + 1; c < end; ++c)
                if (h[c].cost < h[best].cost) best = c;
            if (!(h[best].cost < k.cost)) break;
            mHeap[i] = h[best];
            i = best;
        }
        mHeap[i] = k;
    }

    std::vector<Candidate> mSorted;  // initial candidates, ascending cost
    std::size_t mNext = 0;           // first initial candidate not yet popped
    std::vector<Key> mHeap;          // 4-ary min-heap of pushed candidates
    std::vector<Candidate> mPool;    // pushed candidates by slot
    std::vector<uint32_t> mFree;     // pool slots free for reuse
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
        rebuild();
        return measureError();
    }

private:
    // Linked triangle lists: one node per (triangle, corner) use, spliced on collapse.
    template <typename Fn>
    void forAliveTriangles(uint32_t v, Fn&& fn) const {
        for (uint32_t n = mHead[v]; n != kNone; n = mNode[n].next) {
            uint32_t t = mNode[n].tri;
            if (mAlive[t]) fn(t);
        }
    }
    // Same walk, unlinking the nodes of dead triangles on the way.
    template <typename Fn>
    void forAliveTrianglesCompact(uint32_t v, Fn&& fn) {
        uint32_t prev = kNone;
        for (uint32_t n = mHead[v]; n != kNone;) {
            uint32_t next = mNode[n].next;
            uint32_t t = mNode[n].tri;
            if (mAlive[t]) {
                fn(t);
                prev = n;
            } else if (prev == kNone) {
                mHead[v] = next;
            } else {
                mNode[prev].next = next;
            }
            n = next;
        }
        mTail[v] = prev;
    }
    uint32_t root(uint32_t v) {
        while (mLink[v].parent != v) {
            mLink[v].parent = mLink[mLink[v].parent].parent;  // path halving; survivors stay their own parent
            v = mLink[v].parent;
        }
        return v;
    }

    void weld() {
        const std::size_t n = mMesh.vertices.size();
        WeldMap map(n);
        std::vector<std::array<uint32_t, 3>> keys;
        keys.reserve(n);
        mRemap.resize(n);
        mPos.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3& p = mMesh.vertices[i].position;
            const uint32_t next = static_cast<uint32_t>(mPos.size());
            uint32_t w = next;
            std::array<uint32_t, 3> key{canonicalBits(p.x), canonicalBits(p.y), canonicalBits(p.z)};
            if (!std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z)) w = map.findOrInsert(key, next, keys);
            if (w == next) {
                keys.push_back(key);
                mPos.push_back(p);
            }
            mRemap[i] = w;
        }
    }

    // Quadrics and triangle lists. A vertex's list nodes start out contiguous and in triangle
    // order (counted first, then filled), so the walks of the set-up read memory in sequence;
    // collapses only relink them.
    void buildTriangles() {
        const std::size_t vertexCount = mMesh.vertices.size();
        const std::size_t w = mPos.size();
        const std::size_t triCount = mMesh.indices.size() / 3;
        mCorners.resize(triCount * 3);
        mAlive.assign(triCount, 0);
        mQuadric.assign(w, Quadric{});
        std::vector<uint32_t> fill(w + 1, 0);
        mAliveCount = 0;
        for (std::size_t t = 0; t < triCount; ++t) {
            const uint32_t* in = &mMesh.indices[t * 3];
            if (in[0] >= vertexCount || in[1] >= vertexCount || in[2] >= vertexCount) continue;  // bad index
            uint32_t c[3] = {mRemap[in[0]], mRemap[in[1]], mRemap[in[2]]};
            std::copy(c, c + 3, &mCorners[t * 3]);
            if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
            mAlive[t] = 1;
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
                for (uint32_t k : c)
                    for (int j = 0; j < 11; ++j) mQuadric[k].q[j] += plane[j] * area;
            }
        }
        for (std::size_t i = 0; i < w; ++i) fill[i + 1] += fill[i];
        mHead.assign(w, kNone);
        mTail.assign(w, kNone);
        for (std::size_t i = 0; i < w; ++i) {
            if (fill[i] == fill[i + 1]) continue;
            mHead[i] = fill[i];
            mTail[i] = fill[i + 1] - 1;
        }
        mNode.resize(fill[w]);
        for (std::size_t t = 0; t < triCount; ++t) {
            if (!mAlive[t]) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = mCorners[t * 3 + k];
                const uint32_t n = fill[v]++;
                mNode[n] = {static_cast<uint32_t>(t), n == mTail[v] ? kNone : n + 1};
            }
        }
    }

    // Edge uses come from the triangle lists: the triangles of a that also use b are exactly
    // the uses of edge (a, b). Keys are visited in ascending order.
    void buildEdges() {
        const std::size_t w = mPos.size();
        mLocked.assign(w, 0);
        mLink.resize(w);
        for (std::size_t i = 0; i < w; ++i) mLink[i] = {static_cast<uint32_t>(i), 0};

        std::vector<uint64_t> edges;
        edges.reserve(mAliveCount * 3 / 2 + 16);
        std::vector<uint32_t> others;
        for (uint32_t a = 0; a < w; ++a) {
            others.clear();
            forAliveTriangles(a, [&](uint32_t t) {
                for (int k = 0; k < 3; ++k)
                    if (mCorners[t * 3 + k] > a) others.push_back(mCorners[t * 3 + k]);
            });
            std::sort(others.begin(), others.end());
            for (std::size_t i = 0; i < others.size();) {
                std::size_t j = i;
                while (j < others.size() && others[j] == others[i]) ++j;
                if (j - i == 1) mLocked[a] = mLocked[others[i]] = 1;  // open border edge
                edges.push_back((uint64_t{a} << 32) | others[i]);
                i = j;
            }
        }
        mQueue.reserveInitial(edges.size());
        for (uint64_t e : edges) evaluate(static_cast<uint32_t>(e >> 32), static_cast<uint32_t>(e));
        mQueue.sortInitial();
        mQueueReady = true;
    }

    void evaluate(uint32_t a, uint32_t b) {
        if (mLocked[a] && mLocked[b]) return;
        double q[10];
        for (int j = 0; j < 10; ++j) q[j] = mQuadric[a].q[j] + mQuadric[b].q[j];
        double f = mLocked[a] ? kLockedCost : evalQuadric(q, mPos[b]);
        double g = mLocked[b] ? kLockedCost : evalQuadric(q, mPos[a]);
        if (std::isnan(f)) f = kLockedCost;  // non-finite positions never decide a collapse
        if (std::isnan(g)) g = kLockedCost;
        if (f >= kNoCost && g >= kNoCost) return;
        const double w = std::max(1e-30, mQuadric[a].q[10] + mQuadric[b].q[10]);
        Candidate c;
        if (f < kNoCost && g >= f) c = {f, a, b, mLink[a].stamp, mLink[b].stamp};
        else c = {g, b, a, mLink[b].stamp, mLink[a].stamp};
        // A candidate over the error limit would only be dropped when popped.
        if (c.cost / w > mMaxError2) return;
        if (mQueueReady) mQueue.push(c);
        else mQueue.addInitial(c);
    }

    bool foldsOver(uint32_t removed, uint32_t kept) const {
        const Vec3 target = mPos[kept];
        bool refused = false;
        forAliveTriangles(removed, [&](uint32_t t) {
            if (refused) return;
            const uint32_t* c = &mCorners[t * 3];
            if (c[0] == kept || c[1] == kept || c[2] == kept) return;
            Vec3 p[3] = {mPos[c[0]], mPos[c[1]], mPos[c[2]]};
            const Vec3 before = cross(p[1] - p[0], p[2] - p[0]);
            p[c[0] == removed ? 0 : c[1] == removed ? 1 : 2] = target;
            const Vec3 after = cross(p[1] - p[0], p[2] - p[0]);
            const float lenAfter = length(after);
            if (lenAfter < 1e-12f || dot(after, before) < 0.25f * lenAfter * length(before)) refused = true;
        });
        return refused;
    }

    void collapse(std::size_t target) {
        std::vector<uint32_t> neighbours;
        // Every collapse retires the candidates of both its vertices, so most of the heap
        // soon is stale; sweeping those out whenever the heap has doubled keeps the pops
        // shallow and costs O(1) per push.
        std::size_t purgeAt = std::size_t{1} << 16;
        while (target < mAliveCount && !mQueue.empty()) {
            if (mQueue.heapSize() > purgeAt) {
                mQueue.purge([&](const Candidate& c) {
                    return c.removedStamp == mLink[c.removed].stamp && c.keptStamp == mLink[c.kept].stamp &&
                           mLink[c.removed].parent == c.removed && mLink[c.kept].parent == c.kept;
                });
                purgeAt = std::max(purgeAt, 2 * mQueue.heapSize());
            }
            const Candidate c = mQueue.pop();
            const uint32_t r = c.removed, k = c.kept;
            if (c.removedStamp != mLink[r].stamp || c.keptStamp != mLink[k].stamp) continue;
            if (mLink[r].parent != r || mLink[k].parent != k) continue;
            if (foldsOver(r, k)) continue;

            mLink[r].parent = k;
            for (int j = 0; j < 11; ++j) mQuadric[k].q[j] += mQuadric[r].q[j];
            forAliveTriangles(r, [&](uint32_t t) {
                uint32_t* cs = &mCorners[t * 3];
                for (int j = 0; j < 3; ++j)
                    if (cs[j] == r) cs[j] = k;
                if (cs[0] == cs[1] || cs[1] == cs[2] || cs[0] == cs[2]) {
                    mAlive[t] = 0;
                    --mAliveCount;
                }
            });
            // Hand the removed vertex's list to the kept one; the dead entries are skipped
            // when read and dropped by the next compacting walk.
            if (mHead[r] != kNone) {
                if (mHead[k] == kNone) mHead[k] = mHead[r];
                else mNode[mTail[k]].next = mHead[r];
                mTail[k] = mTail[r];
                mHead[r] = mTail[r] = kNone;
            }
            ++mLink[r].stamp;
            ++mLink[k].stamp;

            neighbours.clear();
            forAliveTrianglesCompact(k, [&](uint32_t t) {
                for (int j = 0; j < 3; ++j)
                    if (mCorners[t * 3 + j] != k) neighbours.push_back(mCorners[t * 3 + j]);
            });
            std::sort(neighbours.begin(), neighbours.end());
            neighbours.erase(std::unique(neighbours.begin(), neighbours.end()), neighbours.end());
            for (uint32_t nb : neighbours) evaluate(k, nb);
        }
    }

    void rebuild() {
        const std::vector<Vertex>& in = mMesh.vertices;
        const std::size_t n = in.size();
        // Members of each welded vertex, ascending (counting sort).
        std::vector<uint32_t> start(mPos.size() + 1, 0);
        for (std::size_t i = 0; i < n; ++i) ++start[mRemap[i] + 1];
        for (std::size_t i = 0; i < mPos.size(); ++i) start[i + 1] += start[i];
        std::vector<uint32_t> members(n);
        {
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (std::size_t i = 0; i < n; ++i) members[fill[mRemap[i]]++] = static_cast<uint32_t>(i);
        }

        std::vector<Vertex> outVertices;
        outVertices.reserve(std::min(n, mAliveCount * 3));  // no regrowth copies; untouched pages cost nothing
        std::vector<uint32_t> outIndices;
        outIndices.reserve(mAliveCount * 3);
        std::vector<uint32_t> outNumber(n, kNone);
        const std::size_t triCount = mAlive.size();
        for (std::size_t t = 0; t < triCount; ++t) {
            if (!mAlive[t]) continue;
            for (int k = 0; k < 3; ++k) {
                const uint32_t iv = mMesh.indices[t * 3 + k];
                if (outNumber[iv] == kNone) {
                    const uint32_t w = mRemap[iv];
                    const uint32_t r = root(w);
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
    // largest of the smallest distances does not depend on the order of the vertices.
    float measureError() {
        const std::size_t w = mPos.size();
        std::vector<uint32_t> start(w + 1, 0), rootOf(w);
        for (uint32_t i = 0; i < w; ++i) {
            rootOf[i] = root(i);
            if (rootOf[i] != i) ++start[rootOf[i] + 1];
        }
        for (std::size_t i = 0; i < w; ++i) start[i + 1] += start[i];
        std::vector<uint32_t> removed(start[w]);
        {
            std::vector<uint32_t> fill(start.begin(), start.end() - 1);
            for (uint32_t i = 0; i < w; ++i)
                if (rootOf[i] != i) removed[fill[rootOf[i]]++] = i;
        }

        double error = 0.0;
        std::vector<uint32_t> ring, nearTris;
        for (uint32_t r = 0; r < w; ++r) {
            if (start[r] == start[r + 1]) continue;
            ring.clear();
            forAliveTriangles(r, [&](uint32_t t) { ring.insert(ring.end(), &mCorners[t * 3], &mCorners[t * 3] + 3); });
            if (ring.empty()) continue;
            std::sort(ring.begin(), ring.end());
            ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
            nearTris.clear();
            for (uint32_t g : ring) forAliveTriangles(g, [&](uint32_t t) { nearTris.push_back(t); });
            std::sort(nearTris.begin(), nearTris.end());
            nearTris.erase(std::unique(nearTris.begin(), nearTris.end()), nearTris.end());
            for (uint32_t m = start[r]; m < start[r + 1]; ++m) {
                // Only a distance above the error so far can change the result, so a vertex
                // is done as soon as one triangle lies within that error.
                const Vec3 p = mPos[removed[m]];
                double nearest = 1e30;
                for (uint32_t t : nearTris) {
                    const uint32_t* c = &mCorners[t * 3];
                    nearest = std::min(nearest, pointTriangleDistance(p, mPos[c[0]], mPos[c[1]], mPos[c[2]]));
                    if (nearest <= error) break;
                }
                if (nearest < 1e29 && nearest > error) error = nearest;
            }
        }
        return static_cast<float>(error);
    }

    MeshData& mMesh;
    double mMaxError2 = 0.0;
    std::vector<uint32_t> mRemap;    // input vertex -> welded vertex
    std::vector<Vec3> mPos;          // per welded vertex
    std::vector<Quadric> mQuadric;   // per welded vertex
    std::vector<uint8_t> mLocked;    // per welded vertex: on an open border
    // Parent and stamp side by side: the validity test of every popped candidate reads both.
    struct Link {
        uint32_t parent, stamp;
    };
    std::vector<Link> mLink;         // per welded vertex
    std::vector<uint32_t> mHead, mTail;         // per welded vertex: its triangle list
    struct Node {
        uint32_t tri, next;
    };
    std::vector<Node> mNode;         // list nodes, one per corner of a live input triangle
    std::vector<uint32_t> mCorners;  // per triangle: three welded corners
    std::vector<uint8_t> mAlive;     // per triangle
    std::size_t mAliveCount = 0;
    CandidateQueue mQueue;
    bool mQueueReady = false;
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

    std::vector<int> valence(n, 0);
    for (std::size_t i = 0; i < used; ++i) ++valence[indices[i]];
    // Triangle lists (CSR, ascending); a triangle that repeats a vertex is listed twice for it.
    std::vector<uint32_t> start(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + static_cast<uint32_t>(valence[i]);
    std::vector<uint32_t> listLen(n, 0);
    std::vector<uint32_t> lists(used);
    for (std::size_t i = 0; i < used; ++i) {
        uint32_t v = indices[i];
        lists[start[v] + listLen[v]++] = static_cast<uint32_t>(i / 3);
    }

    static const CacheScoreTable table;
    std::vector<int> cachePos(n, -1);
    std::vector<float> vScore(n);
    for (std::size_t v = 0; v < n; ++v) vScore[v] = table.score(-1, valence[v]);
    std::vector<uint8_t> emitted(triCount, 0);

    std::vector<uint32_t> out;
    out.reserve(used);
    std::vector<uint32_t> cache, newCache;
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

}  // namespace velko
