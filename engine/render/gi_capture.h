#pragma once

// What the GI probe capture draws into one 8 x 8 face, chosen on the CPU before any draw:
// of a mesh's triangles, those that can put a fragment on a texel centre of the face and
// are not surely behind another opaque fragment there. The others cannot change a texel
// (a texel keeps the nearest fragment, the first drawn of equal depths), so the atlases
// are those of drawing every triangle. Also the capture's scratch (gi_volume.cpp).

#include "engine/core/math.h"
#include "engine/render/draw_list.h"
#include "engine/platform/gl.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace velko {

class Mesh;

// The largest face (texels per side) the selection below handles.
inline constexpr int kGIMaxFaceTexels = 8;

// Rows x, y and w of a face's clip transform (face view-projection x model for a mesh's
// vertices), each applied to (position, 1).
struct GIClipRows {
    Vec4 x, y, w;
};

// A run of consecutive triangles of a mesh with its own copy of the vertices they use:
// `positions` (at most 3 x the triangle count), `corners` numbering them for each triangle
// corner, and `indices` the mesh's own three indices of each triangle. `slack` covers what
// the rounding allowance computed from `rows` and the positions cannot see, such as the
// world coordinates the rasteriser passes through when `rows` fold a model matrix in.
struct GITriangleRun {
    const Vec3* positions = nullptr;
    const uint8_t* corners = nullptr;
    const uint32_t* indices = nullptr;
    size_t vertexCount = 0;
    size_t triangleCount = 0;
    float slack = 0.0f;
};

// Per texel centre of a face (y x texels + x): the largest 1/w (the nearest view depth) of
// a fragment some opaque triangle surely writes there; 0 where none is known.
struct GIFaceDepth {
    float nearest[kGIMaxFaceTexels * kGIMaxFaceTexels] = {};
};

// A triangle that may write a fragment on a face: the centres it may cover, and its 1/w
// over the face's window (texel units), q0 + a (u - u0) + b (v - v0), within err.
struct GICandidate {
    const uint32_t* indices = nullptr;  // its three mesh indices
    uint64_t centres = 0;               // bit y x texels + x
    float u0 = 0.0f, v0 = 0.0f, q0 = 0.0f, a = 0.0f, b = 0.0f;
    float err = 0.0f;                   // infinite: kept whatever lies in front
};

// Appends to `out`, in their order, the triangles of `run` that may cover a texel centre of
// a `texels` x `texels` face (at most kGIMaxFaceTexels) seen through `rows`, the view depth
// (clip w) clipped to [nearW, farW]. A triangle is passed over only when it lies wholly
// beyond one plane of the face's frustum, or in front of the eye with no texel centre
// inside it or within a 64th of a texel of its edges (of its sides, widened by its
// thickness, when it is too thin to orient); one reaching behind the eye or with a
// non-finite coordinate may cover any centre. When `opaque` (its
// fragments are never discarded), a triangle surely covering a centre (by more than the
// margin, within the depth range) raises `depth` there.
void giFaceCandidates(const GIClipRows& rows, float nearW, float farW, int texels, const GITriangleRun& run,
                      bool opaque, GIFaceDepth& depth, std::vector<GICandidate>& out);

// Appends the mesh indices of every candidate in [first, last) that is not surely behind
// `depth` at all the centres it may cover (64 steps of a 24-bit depth buffer beyond it, a
// gap no rounding closes, so it loses the depth test there in any draw order), in order.
void giKeepUnhidden(const GICandidate* first, const GICandidate* last, float nearW, float farW, int texels,
                    const GIFaceDepth& depth, std::vector<uint32_t>& out);

// False when no point of the box [lo, hi] seen through `rows` can reach a texel centre of the
// face: it lies wholly beyond one plane of the face's frustum, or wholly in front of the eye
// with a window rectangle that, widened as in giFaceCandidates, holds no centre. `slack` as
// for a run.
bool giBoxReachesTexel(const GIClipRows& rows, float nearW, float farW, int texels, const Vec3& lo, const Vec3& hi,
                       float slack);

// False when the box [lo, hi], seen through `rows` and `rowZ` (clip z), lies wholly beyond
// one plane of the clip volume (with room for rounding), so that nothing of it is drawn.
bool giBoxInsideClip(const GIClipRows& rows, const Vec4& rowZ, const Vec3& lo, const Vec3& hi);

// The capture's scratch, kept between steps (capacity and each mesh's triangle groups).
struct GICaptureScratch {
    // A mesh's full-detail triangles in groups of consecutive ones, each with its bounding
    // sphere (object space, xyz centre, w radius) and box and its own copy of the vertices it
    // uses, and the bounds of runs of consecutive groups (clusters); nothing when the mesh has
    // no usable CPU copy.
    struct MeshGroups {
        uint64_t generation = 0;
        std::vector<Vec4> spheres;
        std::vector<Vec4> clusterSpheres;
        std::vector<Vec3> boxes;            // object-space bounds, two corners per group
        std::vector<Vec3> clusterBoxes;     // and per cluster
        std::vector<uint32_t> firstVertex;  // per group and one more: its vertices in `positions`
        std::vector<Vec3> positions;
        std::vector<uint8_t> corners;       // 3 per triangle, numbering its group's vertices
        bool used = false;                  // met in the current step
    };
    // One eligible draw of the step.
    struct Draw {
        const DrawRecord* record = nullptr;
        const MeshGroups* groups = nullptr;  // null: drawn whole wherever its sphere is seen
        size_t firstSphere = 0;              // its groups' world spheres in `worldSpheres`
        size_t firstCluster = 0;             // and its clusters'
    };
    // One draw into one face: triangles [offset, offset + count) of the step's index
    // buffer with the full mesh, or (count 0) the whole of level `level`.
    struct Entry {
        int draw = 0;
        int probe = 0;  // index within the step
        int face = 0;
        int level = 0;
        size_t offset = 0;
        size_t count = 0;
    };
    // A draw a face keeps while its candidates are chosen: [first, last) of `candidates`.
    struct FaceDraw {
        int draw = 0;
        int level = 0;
        bool culled = false;  // chosen triangle by triangle
        size_t first = 0, last = 0;
    };
    // What a face's selection depends on, for each draw its sphere reaches in list order:
    // the mesh and its contents, the placement, the level and whether its fragments are
    // never discarded (no padding, so that records compare byte for byte).
    struct FaceInput {
        const Mesh* mesh = nullptr;
        uint64_t generation = 0;
        float model[16] = {};
        int32_t level = 0;
        int32_t opaque = 0;
    };
    // A face's last selection: its inputs (with the probe's position) and what it kept,
    // each item naming a draw by its place among the inputs, with triangles [first, first +
    // count) of `indices` (count 0: the whole level). A face drawn with the same inputs and
    // the same appearance (its draws' materials, the capture program, giGeneration) holds
    // the texels drawing it again would give, and is left as it is.
    struct FaceSelection {
        bool valid = false;
        bool drawn = false;       // its texels in the atlases are those of this selection
        uint64_t appearance = 0;  // and of these materials (a key of them)
        Vec3 position;
        std::vector<FaceInput> inputs;
        struct Item {
            int input = 0;
            int level = 0;
            uint32_t first = 0, count = 0;
        };
        std::vector<Item> items;
        std::vector<uint32_t> indices;
    };
    // One probe's selection, made on a worker.
    struct Probe {
        Vec3 position;
        Mat4 faceViewProj[6];
        bool redraw[6] = {};            // the face is cleared and drawn this step
        std::vector<Entry> entries;     // offsets within `indices`
        std::vector<uint32_t> indices;  // the kept triangles of its entries
        std::vector<GICandidate> candidates;
        std::vector<FaceDraw> faceDraws;
        std::vector<FaceInput> inputs;  // the current face's
    };

    std::unordered_map<const Mesh*, MeshGroups> groups;
    std::vector<Draw> draws;
    std::vector<Vec4> worldSpheres;
    std::vector<Probe> probes;
    std::vector<FaceSelection> faces;  // per probe of the layout, six each: the last selections
    std::vector<size_t> probeOffsets;  // where each probe's indices start in the buffer
    std::vector<Entry> byDraw;         // every entry of the step, grouped by draw
    std::vector<size_t> drawStarts;    // draw j's entries: byDraw[drawStarts[j], drawStarts[j + 1])
    std::vector<size_t> fill;          // the next free slot of each draw's entries
    GLuint indexBuffer = 0;
    uint64_t appearanceSeed = 0;       // giGeneration and the capture program, for every face
    // What the GI shadow map holds (while shadowHeld): the key of its matrix and program,
    // and its casters' keys, sorted; and this render's casters' keys in list order.
    bool shadowHeld = false;
    uint64_t shadowHeader = 0;
    std::vector<uint64_t> shadowCasters, shadowKeys, shadowSorted, shadowAdded;
    // The GI shadow map's lone full-detail casters drawn group by group: each one's triangles
    // [first, first + count) of `shadowIndices` (in `shadowIndexBuffer`).
    struct ShadowDraw {
        ShadowCasterEntry caster;
        size_t first = 0, count = 0;
    };
    std::vector<ShadowDraw> shadowDraws;
    std::vector<uint32_t> shadowIndices;
    GLuint shadowIndexBuffer = 0;
};

}  // namespace velko
