#pragma once
// A triangle mesh resident on the GPU: the full-detail vertex array with its buffers, an
// optional skin-weight buffer, up to three simplified levels of detail, the object-space
// bounds and CPU copies of the positions and indices for ray casts (and for the shadow maps'
// index buffer over one vertex per position, see MeshVertices).
//
//     velko::Mesh mesh;
//     mesh.upload(velko::makeSphere(0.5f, 32, 16, {1, 1, 1}), true);
//     shader.use();  ...  mesh.draw(0);
//
// Every GL call needs the OpenGL context current on the calling (main) thread; destroy the
// mesh while the context exists. A mesh is never copied; moving it hands its GL objects over.
// During a frame the renderer's worker jobs read `lods`; no upload or release may run then.

#include "engine/core/disk_cache.h"
#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"
#include "engine/platform/gl_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velko {

// What a draw reads of each corner. A depth-only draw (a shadow map) needs positions alone and
// asks for PositionsOnly: a flat-shaded mesh repeats a position once for every face that meets
// there (each copy with that face's normal), and the same triangles drawn over one vertex per
// distinct position run the vertex program about once per position instead of once per
// corner. Triangles, their order and their corners' positions stay the same, so the depths
// written are too.
enum class MeshVertices { All, PositionsOnly };

// A run of the full level's triangles that lie close together, in the order of
// Mesh::drawChunks, with a sphere (object space) around every corner of the run.
struct MeshChunk {
    int firstIndex = 0;
    int indexCount = 0;
    Vec3 center;
    float radius = 0.0f;
};

// A faceted mesh's triangles (each holding one normal, colour and tangent at all three
// corners, as MeshData::flatten leaves them) over fewer vertices, for programs that read those
// three through `flat` varyings, which take them from a triangle's last corner (OpenGL's
// provoking vertex). Corners at the same position and uv share a vertex, but for where two
// triangles there need their own last corner; a triangle's corners are turned round, its
// winding kept, to end on a vertex free for it. Triangles keep their order, and each corner
// its position and uv. Empty when a triangle's corners differ in normal, colour or tangent,
// or when sharing would save fewer than a third of the corners.
MeshData shareFaceCorners(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);

// One simplified level: its own vertex array and buffers, laid out like the full mesh.
struct MeshLod {
    GLuint vao = 0;
    GLuint vbo = 0;
    GLuint ibo = 0;
    int count = 0;       // index count
    float error = 0.0f;  // simplifier error (object-space distance), never below the level before
};

// What Mesh::upload puts into its buffers, made without OpenGL (so on any thread): the full
// mesh's arrays in their uploaded order and the simplified levels, coarsest last.
struct PreparedMesh {
    struct Level {
        MeshData data;
        float error = 0.0f;  // as MeshLod::error
    };
    MeshData full;
    std::vector<Level> levels;
};

// What a morphed mesh keeps on the CPU for the renderer, which blends it per draw (each
// draw's weights) into vertex records of the draw's own: the records as uploaded and each
// target's displacements in the same vertex order.
struct MeshMorph {
    std::vector<Vertex> base;
    std::vector<MorphTarget> targets;
    std::vector<float> weights;  // default weights, one per target
    std::vector<float> reach;    // per target, its longest position displacement (for bounds)
};

class Mesh {
public:
    GLuint vao = 0;      // full-detail vertex array; 0 when empty
    GLuint vbo = 0;      // velko::Vertex records
    GLuint ibo = 0;      // uint32 triangle list (line list, point list: see `primitive`)
    GLuint skinVbo = 0;  // velko::SkinWeights records; 0 when not skinned
    GLuint extraVbo = 0; // velko::VertexExtra records; 0 when the mesh has none
    int indexCount = 0;  // 0 means nothing to draw
    MeshPrimitive primitive = MeshPrimitive::Triangles;
    MeshMorph morph;     // empty targets: not morphed
    std::vector<MeshLod> lods;  // coarsest last, at most 3
    Vec3 boundsMin;      // object-space bounds of the uploaded positions
    Vec3 boundsMax;
    std::vector<Vec3> positions;   // CPU copy, one per uploaded vertex
    std::vector<uint32_t> indices; // CPU copy of the full-detail indices, in uploaded order
    std::vector<SkinWeights> skinWeights;  // CPU copy of the skin records; empty when not skinned
    // Changes with every upload, release and move into this mesh, to a value no mesh in the
    // process had before. Render caches hash it beside the mesh's address, so contents
    // replaced in place (or a new mesh at a freed address) never pass for the old ones. The
    // renderer's draw orders sort meshes by it: the values follow the order of the GL-thread
    // calls that make and move meshes, the same in every run of a program, where addresses
    // are not.
    uint64_t generation = 0;
    // A hash of everything the last upload put into the buffers (vertex records, indices,
    // skin weights, the levels with their errors); all zero while empty. The same contents
    // give the same digest in every process, so on-disk caches of how a mesh looks (the
    // editor's thumbnails) key on it.
    CacheDigest contentDigest;

    Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    // Releases this mesh's own GL objects, then takes over other's; other is left empty.
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(Mesh&& other) noexcept;
    ~Mesh();

    // Replaces the contents with data: tangents computed when any vertex lacks one, triangles
    // put in vertex-cache order and, when buildLods is set and the mesh is unskinned with at
    // least 256 triangles, up to three levels each asking for half the triangles of the one
    // before. Skin weights are used only when there is exactly one record per vertex.
    void upload(const MeshData& data, bool buildLods);
    // The same, working in data's own arrays instead of a copy.
    void upload(MeshData&& data, bool buildLods);
    // The work of upload that needs no OpenGL context: safe on any thread, and what
    // upload(prepare(data, buildLods)) uploads is exactly what upload(data, buildLods) does.
    static PreparedMesh prepare(MeshData&& data, bool buildLods);
    // Replaces the contents with a prepared mesh's arrays and levels.
    void upload(PreparedMesh&& prepared);
    // Deletes the GL objects of the full mesh and of every level; keeps bounds and CPU copies.
    void release();
    // Draws level lod once (0 or less: full detail; above the coarsest level: the coarsest).
    // The caller has bound the program; the vertex array stays bound. PositionsOnly, for
    // programs that read the position alone, draws the full level over one vertex per distinct
    // position (see MeshVertices); a skinned mesh, a coarser level, or a mesh that repeats few
    // positions draws as with All.
    void draw(int lod, MeshVertices vertices = MeshVertices::All) const;
    // Draws level lod once per instance. instanceBuffer holds, from byte `offset` on, one
    // column-major model matrix per instance (attributes 5..8), followed by the previous
    // frame's matrix (9..12) when withPreviousModel is set. The instance attributes are
    // disabled again afterwards; the vertex array and GL_ARRAY_BUFFER stay bound.
    void drawInstanced(int lod, GLuint instanceBuffer, std::size_t offset, int instanceCount,
                       bool withPreviousModel, MeshVertices vertices = MeshVertices::All) const;
    // A vertex array drawing this mesh's full level over `vertexBuffer`, which holds as many
    // Vertex records as the mesh (a morphed draw's blended ones), with the mesh's own index,
    // skin and extra buffers. The caller owns (and deletes) it; drawArray draws it.
    GLuint makeArrayOver(GLuint vertexBuffer) const;
    // Draws the full level once through a vertex array made by makeArrayOver.
    void drawArray(GLuint vertexArray) const;
    // True when the renderer blends morph targets for this mesh.
    bool morphed() const { return !morph.targets.empty(); }

    // Two-sided ray cast against the CPU copy in object space; direction need not be unit.
    // Lines and points are never hit.
    // On a hit, distance is the nearest parameter above 1e-5 in units of direction's length.
    // A ray that misses the bounds leaves distance untouched; one that misses every
    // triangle sets it to 1e30.
    bool raycast(const Vec3& origin, const Vec3& direction, float& distance) const;

    // The vertex array of the full level's triangles over one vertex per distinct position
    // (see MeshVertices): made by the first call (the first PositionsOnly draw, so only meshes
    // drawn into shadow maps pay for it); 0 when the mesh is empty or skinned, or repeats too
    // few positions to be worth a second index buffer.
    GLuint positionsOnlyArray() const;

    // The full level's triangles regrouped by place, for opaque draws that leave out the runs
    // outside the view (a depth-tested opaque draw's pixels do not depend on the order of its
    // triangles, but for ties: two triangles at exactly the same depth over a pixel): sorted
    // along a space-filling curve through their centres, each place keeping its triangles'
    // order, and cut into runs of at most kChunkTriangles that never cross a block of the
    // curve. A faceted mesh's regrouped triangles share corners (see shareFaceCorners), so a
    // draw of them runs the vertex program about once per triangle instead of three times.
    // Made by upload; empty for a skinned, morphed or extra-carrying mesh, lines and points,
    // or one of fewer than kChunkedLeastTriangles triangles.
    static constexpr int kChunkTriangles = 1024;
    static constexpr int kChunkedLeastTriangles = 16384;
    const std::vector<MeshChunk>& chunks() const { return mChunks; }
    // Draws `count` indices of the regrouped full level from `firstIndex` (the runs of
    // chunks(), one or several in a row); its vertex array stays bound. PositionsOnly draws
    // the runs' triangles with their corners as uploaded (not shared, not turned round), over
    // one vertex per distinct position where positions repeat (see MeshVertices): the depths
    // of draw()'s triangles, bit for bit.
    void drawChunks(int firstIndex, int count, MeshVertices vertices = MeshVertices::All) const;
    // Whether drawChunks draws a faceted mesh over shared corners (see shareFaceCorners): the
    // program must then read normal, colour and tangent through `flat` varyings.
    bool chunksShareFaceCorners() const { return mRuns.vbo != 0; }

private:
    // The vertex array and index count of level lod (see draw).
    void chooseLevel(int lod, MeshVertices vertices, GLuint& vertexArray, int& count) const;
    // The runs of chunks() and their vertex arrays, from the full level's vertex records as
    // uploaded (positions and indices already in place).
    void makeChunks(const std::vector<Vertex>& records);

    mutable GLuint mPositionsVao = 0;
    mutable GLuint mPositionsIbo = 0;
    mutable bool mPositionsTried = false;
    // The vertex arrays drawChunks draws the runs through, handed over whole by a move.
    struct RunArrays {
        GLuint vao = 0;
        GLuint vbo = 0;  // the shared corners of a faceted mesh, else 0 (the mesh's vbo serves)
        GLuint ibo = 0;
        GLuint positionsVao = 0;  // the regrouped corners as uploaded, for depth alone
        GLuint positionsIbo = 0;
    };
    RunArrays mRuns;
    std::vector<MeshChunk> mChunks;
};

}  // namespace velko
