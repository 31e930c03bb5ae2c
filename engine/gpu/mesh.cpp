#include "engine/gpu/mesh.h"
#include "engine/platform/gl.h"

#include "engine/gpu/simplify.h"
#include "engine/gpu/vertex_layout.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace velko {

namespace {

const void* byteOffset(std::size_t offset) { return reinterpret_cast<const void*>(offset); }

// Attributes 0..4 of the bound vertex array, in the Vertex layout of GL_ARRAY_BUFFER.
void setVertexAttributes() {
    struct Attribute {
        GLuint location;
        GLint components;
        std::size_t offset;
    };
    const Attribute attributes[] = {
        {attrib::kPosition, 3, offsetof(Vertex, position)}, {attrib::kNormal, 3, offsetof(Vertex, normal)},
        {attrib::kColor, 3, offsetof(Vertex, color)},       {attrib::kUV, 2, offsetof(Vertex, uv)},
        {attrib::kTangent, 4, offsetof(Vertex, tangent)},
    };
    for (const Attribute& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.components, GL_FLOAT, GL_FALSE, sizeof(Vertex), byteOffset(a.offset));
    }
}

// A second vertex array over the vertex buffer `vbo` (attributes 0..4), with an index buffer
// of its own holding `indices`.
void makeIndexedArray(GLuint vbo, const std::vector<uint32_t>& indices, GLuint& vao, GLuint& ibo) {
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    setVertexAttributes();
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);  // recorded in the vertex array
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)), indices.data(),
                 GL_STATIC_DRAW);
    glBindVertexArray(0);
}

// One vertex array with its vertex and index buffers, attributes 0..4 in the Vertex layout.
void makeBuffers(const MeshData& data, GLuint& vao, GLuint& vbo, GLuint& ibo) {
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.vertices.size() * sizeof(Vertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);  // recorded in the vertex array
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    setVertexAttributes();
    glBindVertexArray(0);
}

void deleteBuffers(GLuint& vao, GLuint& vbo, GLuint& ibo) {
    if (ibo != 0) glDeleteBuffers(1, &ibo);
    if (vbo != 0) glDeleteBuffers(1, &vbo);
    if (vao != 0) glDeleteVertexArrays(1, &vao);
    vao = vbo = ibo = 0;
}

// Keeps only whole triangles (lines, points) whose corners name existing vertices, so that
// no draw can read past the vertex buffer.
void dropBrokenTriangles(MeshData& m) {
    const std::size_t n = m.vertices.size();
    const std::size_t per = indicesPer(m.primitive);
    const std::size_t whole = m.indices.size() / per * per;
    bool broken = whole != m.indices.size();
    for (std::size_t i = 0; i < whole && !broken; ++i) broken = m.indices[i] >= n;
    if (!broken) return;
    std::size_t out = 0;
    for (std::size_t i = 0; i < whole; i += per) {
        bool inside = true;
        for (std::size_t k = 0; k < per; ++k) inside = inside && m.indices[i + k] < n;
        if (!inside) continue;
        for (std::size_t k = 0; k < per; ++k) m.indices[out++] = m.indices[i + k];
    }
    m.indices.resize(out);
}

// A new array buffer holding `bytes` of `data` (static), left bound.
GLuint staticArrayBuffer(const void* data, std::size_t bytes) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), data, GL_STATIC_DRAW);
    return buffer;
}

// Attribute 15 of the bound vertex array from `extraVbo` (VertexExtra records), when any.
void setExtraAttribute(GLuint extraVbo) {
    if (extraVbo == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, extraVbo);
    glEnableVertexAttribArray(attrib::kExtra);
    glVertexAttribPointer(attrib::kExtra, 4, GL_FLOAT, GL_FALSE, sizeof(VertexExtra), nullptr);
}

// Attributes 13 and 14 of the bound vertex array from `skinVbo` (SkinWeights records).
void setSkinAttributes(GLuint skinVbo) {
    if (skinVbo == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, skinVbo);
    glEnableVertexAttribArray(attrib::kJoints);
    glVertexAttribIPointer(attrib::kJoints, 4, GL_UNSIGNED_SHORT, sizeof(SkinWeights),
                           byteOffset(offsetof(SkinWeights, joints)));
    glEnableVertexAttribArray(attrib::kWeights);
    glVertexAttribPointer(attrib::kWeights, 4, GL_FLOAT, GL_FALSE, sizeof(SkinWeights),
                          byteOffset(offsetof(SkinWeights, weights)));
}

GLenum drawMode(MeshPrimitive p) {
    return p == MeshPrimitive::Lines ? GL_LINES : p == MeshPrimitive::Points ? GL_POINTS : GL_TRIANGLES;
}


}  // namespace

namespace {

// Process-wide source of mesh generations; 0 is never handed out.
uint64_t nextGeneration() {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

Mesh::Mesh(Mesh&& other) noexcept { *this = std::move(other); }

Mesh& Mesh::operator=(Mesh&& other) noexcept {
    if (this == &other) return *this;
    release();
    vao = std::exchange(other.vao, 0);
    vbo = std::exchange(other.vbo, 0);
    ibo = std::exchange(other.ibo, 0);
    skinVbo = std::exchange(other.skinVbo, 0);
    extraVbo = std::exchange(other.extraVbo, 0);
    indexCount = std::exchange(other.indexCount, 0);
    primitive = std::exchange(other.primitive, MeshPrimitive::Triangles);
    morph = std::exchange(other.morph, MeshMorph{});
    lods = std::move(other.lods);
    other.lods.clear();
    mPositionsVao = std::exchange(other.mPositionsVao, 0);
    mPositionsIbo = std::exchange(other.mPositionsIbo, 0);
    mPositionsTried = std::exchange(other.mPositionsTried, false);
    mRuns = std::exchange(other.mRuns, RunArrays{});
    mChunks = std::move(other.mChunks);
    other.mChunks.clear();
    boundsMin = other.boundsMin;
    boundsMax = other.boundsMax;
    positions = std::move(other.positions);
    indices = std::move(other.indices);
    skinWeights = std::move(other.skinWeights);
    contentDigest = std::exchange(other.contentDigest, CacheDigest{});
    generation = nextGeneration();
    other.generation = nextGeneration();
    return *this;
}

Mesh::~Mesh() { release(); }

void Mesh::upload(const MeshData& data, bool buildLods) { upload(MeshData(data), buildLods); }

void Mesh::upload(MeshData&& data, bool buildLods) { upload(prepare(std::move(data), buildLods)); }

PreparedMesh Mesh::prepare(MeshData&& data, bool buildLods) {
    // The cache order and the levels below reuse one another's working memory.
    const MeshWorkScope scope;
    PreparedMesh out;
    MeshData& copy = out.full;
    copy = std::move(data);
    dropBrokenTriangles(copy);
    // Lines and points keep their order, need no tangents and have no levels.
    const bool triangles = copy.primitive == MeshPrimitive::Triangles;
    const bool needsTangents = std::any_of(copy.vertices.begin(), copy.vertices.end(),
                                           [](const Vertex& v) { return v.tangent.w == 0.0f; });
    if (needsTangents && triangles) copy.computeTangents();
    if (triangles) copy.optimizeVertexCache();

    // Each level starts from the one before, the first from the full mesh's arrays. The
    // simplifier keeps the Vertex records alone: a mesh with skin weights, extra records or
    // morph targets has none.
    if (buildLods && triangles && copy.skin.empty() && copy.extra.empty() && copy.targets.empty() &&
        copy.indices.size() > 767) {
        MeshData level = copy;
        float previousError = 0.0f;
        for (int pass = 0; pass < 3; ++pass) {
            const std::size_t before = level.indices.size();
            const float err = level.simplify(before / 6, 1e30f);
            const std::size_t after = level.indices.size();
            // Stop when the level kept more than four fifths or became tiny.
            if ((before / 3) * 4 / 5 < after / 3 || after <= 47) break;
            level.optimizeVertexCache();
            PreparedMesh::Level made;
            made.error = std::max(err, previousError);
            previousError = made.error;
            // The next level simplifies this one; the last needs no copy.
            made.data = pass < 2 ? level : std::move(level);
            out.levels.push_back(std::move(made));
        }
    }
    return out;
}

namespace {

// The digest of a prepared mesh's arrays, in the order upload puts them into buffers (the
// records' bytes as they are: Vertex and SkinWeights have no padding).
CacheDigest preparedDigest(const PreparedMesh& prepared) {
    CacheHash h;
    const auto add = [&h](const MeshData& m) {
        h.addArray(m.vertices.data(), m.vertices.size(), sizeof(Vertex));
        h.addArray(m.indices.data(), m.indices.size(), sizeof(uint32_t));
        h.addArray(m.skin.data(), m.skin.size(), sizeof(SkinWeights));
    };
    add(prepared.full);
    // What few meshes have goes in only when there: the others keep their digests.
    const MeshData& full = prepared.full;
    if (!full.extra.empty() || !full.targets.empty() || full.primitive != MeshPrimitive::Triangles) {
        h.addWord(static_cast<uint64_t>(full.primitive));
        h.addArray(full.extra.data(), full.extra.size(), sizeof(VertexExtra));
        h.addArray(full.weights.data(), full.weights.size(), sizeof(float));
        for (const MorphTarget& t : full.targets)
            for (const std::vector<Vec3>* a : {&t.positions, &t.normals, &t.tangents})
                h.addArray(a->data(), a->size(), sizeof(Vec3));
    }
    h.addWord(prepared.levels.size());
    for (const PreparedMesh::Level& level : prepared.levels) {
        uint32_t error = 0;
        std::memcpy(&error, &level.error, sizeof(error));
        h.addWord(error);
        add(level.data);
    }
    return h.finish();
}

}  // namespace

void Mesh::upload(PreparedMesh&& prepared) {
    release();
    contentDigest = preparedDigest(prepared);
    MeshData& copy = prepared.full;
    copy.bounds(boundsMin, boundsMax);
    // Filled in one pass: a resize would zero the array before the copy wrote it again.
    positions.clear();
    positions.reserve(copy.vertices.size());
    for (const Vertex& v : copy.vertices) positions.push_back(v.position);

    makeBuffers(copy, vao, vbo, ibo);
    indexCount = static_cast<int>(copy.indices.size());
    indices = std::move(copy.indices);  // the buffer has them: the CPU copy takes the array itself

    primitive = copy.primitive;
    if (!copy.skin.empty() && copy.skin.size() == copy.vertices.size()) {
        glBindVertexArray(vao);
        skinVbo = staticArrayBuffer(copy.skin.data(), copy.skin.size() * sizeof(SkinWeights));
        setSkinAttributes(skinVbo);
        glBindVertexArray(0);
        skinWeights = std::move(copy.skin);
    }
    if (!copy.extra.empty() && copy.extra.size() == copy.vertices.size()) {
        glBindVertexArray(vao);
        extraVbo = staticArrayBuffer(copy.extra.data(), copy.extra.size() * sizeof(VertexExtra));
        setExtraAttribute(extraVbo);
        glBindVertexArray(0);
    }
    // Morph targets with one displacement per vertex (or none) are blended per draw from the
    // records as uploaded.
    const bool morphs =
        !copy.targets.empty() && std::all_of(copy.targets.begin(), copy.targets.end(), [&](const MorphTarget& t) {
            const std::size_t n = copy.vertices.size();
            return (t.positions.empty() || t.positions.size() == n) && (t.normals.empty() || t.normals.size() == n) &&
                   (t.tangents.empty() || t.tangents.size() == n);
        });
    if (morphs) {
        morph.targets = std::move(copy.targets);
        morph.weights = std::move(copy.weights);
        morph.weights.resize(morph.targets.size(), 0.0f);
        for (const MorphTarget& t : morph.targets) {
            float longest = 0.0f;
            for (const Vec3& d : t.positions) longest = std::max(longest, length(d));
            morph.reach.push_back(longest);
        }
    } else if (copy.primitive == MeshPrimitive::Triangles && extraVbo == 0) {
        makeChunks(copy.vertices);
    }
    if (morphs) morph.base = std::move(copy.vertices);
    prepared.full = MeshData{};

    for (PreparedMesh::Level& level : prepared.levels) {
        MeshLod lod;
        makeBuffers(level.data, lod.vao, lod.vbo, lod.ibo);
        lod.count = static_cast<int>(level.data.indices.size());
        lod.error = level.error;
        lods.push_back(lod);
        level.data = MeshData{};
    }
}

void Mesh::release() {
    if (skinVbo != 0) glDeleteBuffers(1, &skinVbo);
    skinVbo = 0;
    skinWeights.clear();
    if (extraVbo != 0) glDeleteBuffers(1, &extraVbo);
    extraVbo = 0;
    primitive = MeshPrimitive::Triangles;
    morph = MeshMorph{};
    deleteBuffers(vao, vbo, ibo);
    indexCount = 0;
    for (MeshLod& lod : lods) deleteBuffers(lod.vao, lod.vbo, lod.ibo);
    lods.clear();
    GLuint noVbo = 0;
    deleteBuffers(mPositionsVao, noVbo, mPositionsIbo);
    mPositionsTried = false;
    deleteBuffers(mRuns.vao, mRuns.vbo, mRuns.ibo);
    deleteBuffers(mRuns.positionsVao, noVbo, mRuns.positionsIbo);
    mChunks.clear();
    contentDigest = CacheDigest{};
    generation = nextGeneration();
}

namespace {

// Each position's first equal (the simplifier's weld) and whether an index buffer over the
// first ones pays: positions repeat a good deal (a flat-shaded mesh's corners are about six to
// a position, a smooth one's one).
struct PositionWeld {
    std::vector<uint32_t> first;
    bool pays = false;
    explicit PositionWeld(const std::vector<Vec3>& positions) {
        std::size_t distinct = 0;
        first = firstVertexAtEachPosition(positions, distinct);
        pays = 4 * distinct <= 3 * positions.size();
    }
    // `corners` with each vertex replaced by the first one at its position.
    std::vector<uint32_t> applied(const std::vector<uint32_t>& corners) const {
        std::vector<uint32_t> welded(corners.size());
        for (std::size_t i = 0; i < corners.size(); ++i) welded[i] = first[corners[i]];
        return welded;
    }
};

}  // namespace

GLuint Mesh::positionsOnlyArray() const {
    if (mPositionsTried) return mPositionsVao;
    mPositionsTried = true;
    // Welded from the CPU copies, which hold what the buffers do.
    if (indexCount == 0 || skinVbo != 0 || primitive != MeshPrimitive::Triangles ||
        indices.size() != static_cast<std::size_t>(indexCount))
        return 0;
    const PositionWeld weld(positions);
    if (!weld.pays) return 0;
    makeIndexedArray(vbo, weld.applied(indices), mPositionsVao, mPositionsIbo);
    return mPositionsVao;
}

namespace {

// Spreads the low 10 bits of v three bits apart (bit k to bit 3k).
uint32_t spreadBits(uint32_t v) {
    v &= 0x3ffu;
    v = (v | (v << 16)) & 0x030000ffu;
    v = (v | (v << 8)) & 0x0300f00fu;
    v = (v | (v << 4)) & 0x030c30c3u;
    v = (v | (v << 2)) & 0x09249249u;
    return v;
}

// Normal and colour (contiguous) and tangent: what a triangle holds alike at its corners.
bool sameFace(const Vertex& a, const Vertex& b) {
    static_assert(offsetof(Vertex, color) == offsetof(Vertex, normal) + sizeof(Vec3));
    return std::memcmp(&a.normal, &b.normal, 2 * sizeof(Vec3)) == 0 &&
           std::memcmp(&a.tangent, &b.tangent, sizeof(Vec4)) == 0;
}

void copyFace(const Vertex& from, Vertex& to) {
    to.normal = from.normal;
    to.color = from.color;
    to.tangent = from.tangent;
}

// The same position and uv, bit for bit.
bool samePlace(const Vertex& a, const Vertex& b) {
    return std::memcmp(&a.position, &b.position, sizeof(Vec3)) == 0 && std::memcmp(&a.uv, &b.uv, sizeof(Vec2)) == 0;
}

// shareFaceCorners with the vertices' positions welded already (firstAt: PositionWeld::first).
MeshData shareWeldedFaceCorners(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices,
                                const std::vector<uint32_t>& firstAt) {
    const std::size_t triangles = indices.size() / 3;
    MeshData out;
    out.vertices.reserve(triangles + triangles / 4);
    out.indices.reserve(3 * triangles);
    // Corners are found by position through the weld, then by uv among the few shared vertices
    // at that position.
    constexpr uint32_t kNone = ~0u;
    std::vector<uint32_t> newestAt(vertices.size(), kNone);  // by first vertex: newest shared vertex there
    std::vector<uint32_t> nextAt;   // per shared vertex: the one made before it at that position
    std::vector<bool> claimed;      // per shared vertex: some triangle ends on it (its face is set)
    nextAt.reserve(out.vertices.capacity());
    claimed.reserve(out.vertices.capacity());
    auto sharedVertex = [&](uint32_t i) {
        const Vertex& v = vertices[i];
        uint32_t& newest = newestAt[firstAt[i]];
        for (uint32_t s = newest; s != kNone; s = nextAt[s])
            if (samePlace(out.vertices[s], v)) return s;
        const uint32_t s = static_cast<uint32_t>(out.vertices.size());
        out.vertices.push_back(v);
        claimed.push_back(false);
        nextAt.push_back(newest);
        newest = s;
        return s;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        const uint32_t* corner = &indices[3 * t];
        if (corner[0] >= vertices.size() || corner[1] >= vertices.size() || corner[2] >= vertices.size()) return {};
        const Vertex& face = vertices[corner[0]];
        if (!sameFace(face, vertices[corner[1]]) || !sameFace(face, vertices[corner[2]])) return {};
        const uint32_t s[3] = {sharedVertex(corner[0]), sharedVertex(corner[1]), sharedVertex(corner[2])};
        // The last corner first (the triangle as it stands), then the other two.
        int last = -1;
        for (int k : {2, 0, 1}) {
            const uint32_t v = s[k];
            if (!claimed[v]) {
                copyFace(face, out.vertices[v]);
                claimed[v] = true;
            } else if (!sameFace(out.vertices[v], face)) {
                continue;
            }
            last = k;
            break;
        }
        if (last < 0) {
            // A vertex of the triangle's own, kept out of the lists at its position.
            Vertex own = out.vertices[s[2]];
            copyFace(face, own);
            out.vertices.push_back(own);
            claimed.push_back(true);
            nextAt.push_back(kNone);
            out.indices.insert(out.indices.end(), {s[0], s[1], static_cast<uint32_t>(out.vertices.size() - 1)});
            continue;
        }
        out.indices.insert(out.indices.end(), {s[(last + 1) % 3], s[(last + 2) % 3], s[last]});
    }
    if (3 * out.vertices.size() > 2 * indices.size()) return {};
    return out;
}

}  // namespace

MeshData shareFaceCorners(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    std::vector<Vec3> at(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) at[i] = vertices[i].position;
    return shareWeldedFaceCorners(vertices, indices, PositionWeld(at).first);
}

void Mesh::makeChunks(const std::vector<Vertex>& records) {
    const std::size_t triangles = indices.size() / 3;
    if (indexCount == 0 || skinVbo != 0 || indices.size() != static_cast<std::size_t>(indexCount) ||
        records.size() != positions.size() || triangles < static_cast<std::size_t>(kChunkedLeastTriangles))
        return;
    // Each triangle's place: its centre's cube on a grid of 32 cubes along the bounds' longest
    // side, along a Morton curve; a stable sort keeps each place's triangles in their order.
    const Vec3 extent = boundsMax - boundsMin;
    const float side = std::max({extent.x, extent.y, extent.z}) / 32.0f;
    auto cell = [side](float t) {
        return static_cast<uint32_t>(std::clamp(side > 0.0f ? static_cast<int>(t / side) : 0, 0, 31));
    };
    std::vector<std::pair<uint32_t, uint32_t>> order(triangles);  // (place, triangle)
    for (std::size_t t = 0; t < triangles; ++t) {
        const Vec3 centre = (positions[indices[3 * t]] + positions[indices[3 * t + 1]] + positions[indices[3 * t + 2]]) *
                            (1.0f / 3.0f) - boundsMin;
        const uint32_t place = spreadBits(cell(centre.x)) | spreadBits(cell(centre.y)) << 1 | spreadBits(cell(centre.z)) << 2;
        order[t] = {place, static_cast<uint32_t>(t)};
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Runs of kChunkTriangles at most, none across a block of 4 x 4 x 4 cubes (a step of the
    // curve between blocks can be a long one).
    std::vector<uint32_t> regrouped;
    regrouped.reserve(indices.size());
    for (std::size_t first = 0; first < triangles;) {
        std::size_t end = first + 1;
        while (end < triangles && end - first < static_cast<std::size_t>(kChunkTriangles) &&
               order[end].first >> 6 == order[first].first >> 6)
            ++end;
        MeshChunk chunk;
        chunk.firstIndex = static_cast<int>(regrouped.size());
        chunk.indexCount = static_cast<int>(3 * (end - first));
        Vec3 lo = positions[indices[3 * order[first].second]], hi = lo;
        for (std::size_t t = first; t < end; ++t) {
            for (int k = 0; k < 3; ++k) {
                const uint32_t v = indices[3 * order[t].second + static_cast<std::size_t>(k)];
                regrouped.push_back(v);
                const Vec3& p = positions[v];
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
        }
        chunk.center = (lo + hi) * 0.5f;
        for (int i = chunk.firstIndex; i < chunk.firstIndex + chunk.indexCount; ++i)
            chunk.radius = std::max(chunk.radius, length(positions[regrouped[static_cast<std::size_t>(i)]] - chunk.center));
        mChunks.push_back(chunk);
        first = end;
    }
    // The records' positions are `positions`: one weld serves both arrays.
    const PositionWeld weld(positions);
    makeIndexedArray(vbo, weld.pays ? weld.applied(regrouped) : regrouped, mRuns.positionsVao, mRuns.positionsIbo);
    // A faceted mesh shares its corners.
    MeshData faceted = shareWeldedFaceCorners(records, regrouped, weld.first);
    if (faceted.indices.empty()) {
        makeIndexedArray(vbo, regrouped, mRuns.vao, mRuns.ibo);
    } else {
        makeBuffers(faceted, mRuns.vao, mRuns.vbo, mRuns.ibo);
    }
}

void Mesh::drawChunks(int firstIndex, int count, MeshVertices vertices) const {
    if (mChunks.empty() || count <= 0) return;
    glBindVertexArray(vertices == MeshVertices::PositionsOnly ? mRuns.positionsVao : mRuns.vao);
    glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, byteOffset(static_cast<std::size_t>(firstIndex) * sizeof(uint32_t)));
}

void Mesh::chooseLevel(int lod, MeshVertices vertices, GLuint& vertexArray, int& count) const {
    if (lod > 0 && !lods.empty()) {
        const MeshLod& level = lods[static_cast<std::size_t>(std::min(lod, static_cast<int>(lods.size())) - 1)];
        vertexArray = level.vao;
        count = level.count;
        return;
    }
    vertexArray = vao;
    count = indexCount;
    if (vertices == MeshVertices::PositionsOnly) {
        if (const GLuint welded = positionsOnlyArray()) vertexArray = welded;
    }
}

void Mesh::draw(int lod, MeshVertices vertices) const {
    if (indexCount == 0) return;
    GLuint vertexArray = 0;
    int count = 0;
    chooseLevel(lod, vertices, vertexArray, count);
    glBindVertexArray(vertexArray);
    glDrawElements(drawMode(primitive), count, GL_UNSIGNED_INT, nullptr);
}

GLuint Mesh::makeArrayOver(GLuint vertexBuffer) const {
    GLuint array = 0;
    glGenVertexArrays(1, &array);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    setVertexAttributes();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);  // recorded in the vertex array
    setSkinAttributes(skinVbo);
    setExtraAttribute(extraVbo);
    glBindVertexArray(0);
    return array;
}

void Mesh::drawArray(GLuint vertexArray) const {
    if (indexCount == 0 || vertexArray == 0) return;
    glBindVertexArray(vertexArray);
    glDrawElements(drawMode(primitive), indexCount, GL_UNSIGNED_INT, nullptr);
}

void Mesh::drawInstanced(int lod, GLuint instanceBuffer, std::size_t offset, int instanceCount,
                         bool withPreviousModel, MeshVertices vertices) const {
    if (instanceCount <= 0 || indexCount == 0) return;
    GLuint vertexArray = 0;
    int count = 0;
    chooseLevel(lod, vertices, vertexArray, count);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
    const GLsizei stride = withPreviousModel ? 128 : 64;
    const GLuint last = withPreviousModel ? attrib::kPrevModel0 + 3 : attrib::kModel0 + 3;
    for (GLuint k = attrib::kModel0; k <= last; ++k) {
        glEnableVertexAttribArray(k);
        glVertexAttribPointer(k, 4, GL_FLOAT, GL_FALSE, stride, byteOffset(offset + 16 * (k - attrib::kModel0)));
        glVertexAttribDivisor(k, 1);
    }
    glDrawElementsInstanced(drawMode(primitive), count, GL_UNSIGNED_INT, nullptr, instanceCount);
    for (GLuint k = attrib::kModel0; k <= last; ++k) {
        glVertexAttribDivisor(k, 0);
        glDisableVertexAttribArray(k);
    }
}

bool Mesh::raycast(const Vec3& origin, const Vec3& direction, float& distance) const {
    float nearT = 0.0f, farT = 1e30f;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {boundsMin.x, boundsMin.y, boundsMin.z};
    const float hi[3] = {boundsMax.x, boundsMax.y, boundsMax.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float inverse = std::fabs(d[axis]) > 1e-12f ? 1.0f / d[axis] : 1e12f;
        const float t1 = (lo[axis] - o[axis]) * inverse;
        const float t2 = (hi[axis] - o[axis]) * inverse;
        nearT = std::max(nearT, std::min(t1, t2));
        farT = std::min(farT, std::max(t1, t2));
        if (nearT > farT) return false;
    }

    distance = 1e30f;
    if (indices.size() < 3 || primitive != MeshPrimitive::Triangles) return false;
    bool hit = false;
    const std::size_t n = positions.size();
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        if (indices[i] >= n || indices[i + 1] >= n || indices[i + 2] >= n) continue;
        const float t = rayTriangle(origin, direction, positions[indices[i]],
                                    positions[indices[i + 1]], positions[indices[i + 2]]);
        if (t > 1e-5f && t < distance) {
            distance = t;
            hit = true;
        }
    }
    return hit;
}

}  // namespace velko
