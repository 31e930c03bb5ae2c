#include "engine/render/renderer_internal.h"

// Morph targets: every morphed draw whose weights are not all 0 gets its mesh's vertices
// blended with its weights (base + the sum of weight x displacement, for positions, normals
// and tangents) into a vertex buffer of its object's own, on the job pool, before the first
// pass draws; every pass then draws those vertices as it draws any other (the vertex
// programs, their variants and their costs stay the same). An object whose weights did not
// change since the last frame is not blended again. The blend runs once a frame however many
// passes draw the object (the shadow cascades, the G-buffer, probes): in a vertex program
// each of them would blend again, on the rasteriser's one vertex thread (the note of the
// change says what was measured).

#include "engine/gpu/mesh.h"
#include "engine/core/jobs.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Vertices one job blends: a block small enough to spread a mesh over the workers, large
// enough that a job's set-up is nothing beside it.
constexpr size_t kMorphJobVertices = 2048;

// Ids of the blended vertices of draws that have no object id: such a draw keeps them for its
// frame only.
constexpr uint64_t kTransientMorph = uint64_t{1} << 63;

// Blends vertices [begin, end) of `mesh` with `weights` (one per target, 0 passed over)
// into `out`, which holds one record per vertex.
void blendRange(const Mesh& mesh, const std::vector<float>& weights, size_t begin, size_t end,
                std::vector<Vertex>& out) {
    const MeshMorph& m = mesh.morph;
    std::copy(m.base.begin() + static_cast<std::ptrdiff_t>(begin), m.base.begin() + static_cast<std::ptrdiff_t>(end),
              out.begin() + static_cast<std::ptrdiff_t>(begin));
    for (size_t t = 0; t < m.targets.size() && t < weights.size(); ++t) {
        const float w = weights[t];
        if (w == 0.0f) continue;
        const MorphTarget& target = m.targets[t];
        if (!target.positions.empty())
            for (size_t v = begin; v < end; ++v) out[v].position += target.positions[v] * w;
        if (!target.normals.empty())
            for (size_t v = begin; v < end; ++v) out[v].normal += target.normals[v] * w;
        if (!target.tangents.empty())
            for (size_t v = begin; v < end; ++v) {
                Vec4& tangent = out[v].tangent;
                const Vec3 d = target.tangents[v] * w;
                tangent.x += d.x;
                tangent.y += d.y;
                tangent.z += d.z;
            }
    }
}

// A draw's weights, each a number (a weight that is not counts as 0), one per target.
void effectiveWeights(const DrawRecord& d, std::vector<float>& out) {
    const std::vector<float>& given = d.morphWeights != nullptr ? *d.morphWeights : d.mesh->morph.weights;
    out.assign(d.mesh->morph.targets.size(), 0.0f);
    for (size_t t = 0; t < out.size() && t < given.size(); ++t) out[t] = std::isfinite(given[t]) ? given[t] : 0.0f;
}

template <class Morphed>
void deleteMorphed(Morphed& v) {
    if (v.array != 0) glDeleteVertexArrays(1, &v.array);
    if (v.buffer != 0) glDeleteBuffers(1, &v.buffer);
    v.array = v.buffer = 0;
}

}  // namespace

void RendererCore::blendMorphTargets() {
    const uint32_t stamp = frameIndex + 1;
    mMorphJobs.clear();
    mMorphUploads.clear();
    static thread_local std::vector<float> weights;
    for (size_t i = 0; i < draws.size(); ++i) {
        DrawRecord& d = draws[i];
        d.morphArray = 0;
        if (d.mesh == nullptr || !d.mesh->morphed() || d.mesh->indexCount == 0) continue;
        effectiveWeights(d, weights);
        // All zero: the mesh as uploaded is the blend.
        if (std::all_of(weights.begin(), weights.end(), [](float w) { return w == 0.0f; })) continue;
        const uint64_t key = d.objectId != 0 ? d.objectId : kTransientMorph | i;
        MorphedVertices& v = mMorphed[key];
        const size_t n = d.mesh->morph.base.size();
        if (v.buffer == 0 || v.mesh != d.mesh || v.generation != d.mesh->generation || v.blended.size() != n) {
            deleteMorphed(v);
            glGenBuffers(1, &v.buffer);
            glBindBuffer(GL_ARRAY_BUFFER, v.buffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(n * sizeof(Vertex)), nullptr, GL_DYNAMIC_DRAW);
            v.array = d.mesh->makeArrayOver(v.buffer);
            v.mesh = d.mesh;
            v.generation = d.mesh->generation;
            v.blended.assign(n, Vertex{});
            v.weights.clear();
        }
        d.morphArray = v.array;
        // Two draws of one object in a frame blend once.
        if (v.frame == stamp || v.weights == weights) {
            v.frame = stamp;
            continue;
        }
        v.frame = stamp;
        v.weights = weights;
        mMorphUploads.push_back(&v);
        for (size_t begin = 0; begin < n; begin += kMorphJobVertices)
            mMorphJobs.push_back({&v, d.mesh, begin, std::min(n, begin + kMorphJobVertices)});
    }
    if (!mMorphJobs.empty()) {
        Jobs::instance().parallelFor(mMorphJobs.size(), 1, [this](size_t begin, size_t end) {
            for (size_t j = begin; j < end; ++j) {
                const MorphJob& job = mMorphJobs[j];
                blendRange(*job.mesh, job.target->weights, job.begin, job.end, job.target->blended);
            }
        });
        for (MorphedVertices* v : mMorphUploads) {
            glBindBuffer(GL_ARRAY_BUFFER, v->buffer);
            glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(v->blended.size() * sizeof(Vertex)),
                            v->blended.data());
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // An object not drawn blended this frame gives its vertices up.
    for (auto it = mMorphed.begin(); it != mMorphed.end();) {
        if (it->second.frame == stamp && (it->first & kTransientMorph) == 0) {
            ++it;
            continue;
        }
        // A transient draw's vertices serve its own frame.
        if (it->second.frame == stamp) {
            it->second.frame = 0;  // gone after this frame
            ++it;
            continue;
        }
        deleteMorphed(it->second);
        it = mMorphed.erase(it);
    }
}

void RendererCore::releaseMorphedVertices() {
    for (auto& [key, v] : mMorphed) deleteMorphed(v);
    mMorphed.clear();
}

}  // namespace velko
