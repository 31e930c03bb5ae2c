#pragma once

// The frame's draw records and the three orders the mesh-drawing passes draw them in:
// the G-buffer order and the shadow order (stable, so draws that can share one instanced
// call lie next to each other) and the forward order (back to front).
//
// No order depends on where anything lies in memory: meshes compare by their upload
// generation (Mesh::generation, handed out in the order the program uploads them), maps by
// their GL texture names, and ties by the position of the draw in the frame's list (its
// submission order). Two coplanar faces of different meshes thus resolve the same way in
// every run of a program, wherever the heap put the meshes.

#include "engine/world/material.h"
#include "engine/gpu/mesh.h"
#include "engine/platform/gl.h"
#include "engine/core/math.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace velko {

// Texture is declared by material.h.


// One submitted mesh. Everything a pass needs about the draw; nothing in it is owned.
struct DrawRecord {
    const Mesh* mesh = nullptr;             // the GPU mesh
    Mat4 model;                             // model matrix
    Mat4 prevModel;                         // last frame's model of the same object id, else `model`
    Material material;                      // a copy of the draw's material
    bool selected = false;                  // drawn into the selection mask
    Vec3 center;                            // world-space bounding-sphere centre
    float radius = 0.0f;                    // world-space radius (x 1.6 when skinned)
    float viewDepth = 0.0f;                 // dot(center - camera, forward); set by culling
    bool visible = true;                    // false when culled; compacted away before the G-buffer
    uint64_t objectId = 0;                  // the caller's identity, 0 = none
    float scale = 1.0f;                     // largest column length of `model` (scales LOD errors)
    bool mirrored = false;                  // `model` has a negative determinant: fronts wind clockwise
    int lod = 0;                            // 0 = full mesh, k = the k-th simplified level
    const std::vector<Mat4>* skin = nullptr;  // this frame's skinning matrices, null = not skinned
    int jointRow = 0;                       // this draw's row in the joint texture
    bool poseStill = false;                 // skinned: its matrices equal last frame's (or it has
                                            // none from last frame), so it leaves no motion
    const std::vector<float>* morphWeights = nullptr;  // a morphed mesh's weights, null = the mesh's
    GLuint morphArray = 0;                  // vertex array over this draw's blended vertices; 0 = the mesh's
};

// An opaque draw the forward pass shades in full instead of the G-buffer: lines and points
// (unlit), and surfaces whose material has what the G-buffer cannot hold (a specular or sheen
// layer, transmission).
inline bool shadedForward(const DrawRecord& d) {
    return d.mesh != nullptr && (d.mesh->primitive != MeshPrimitive::Triangles ||
                                 (d.material.extensions != nullptr && d.material.extensions->shadedForward()));
}

// A draw that reads vertices of its own (skinned, or morphed through its blended vertices):
// it never shares an instanced run.
inline bool ownVertices(const DrawRecord& d) { return d.skin != nullptr || d.morphArray != 0; }

// Draws a record's mesh at level `level`: a morphed draw through its blended vertices (the
// full level), any other as Mesh::draw does. The caller has bound the program.
void drawMeshOf(const DrawRecord& d, int level, MeshVertices vertices = MeshVertices::All);

// G-buffer entry: the material key, or for a skinned draw its index in the frame's draw
// list (a skinned draw never shares a run).
struct GBufferEntry {
    const DrawRecord* draw = nullptr;
    uint64_t key = 0;
};

// Shadow-caster entry: level chosen for the cascade and the alpha-test texture (the base
// map when the material's cutoff is above 0, else null).
struct ShadowCasterEntry {
    const DrawRecord* draw = nullptr;
    int level = 0;
    const Texture* alphaTexture = nullptr;
};

// Value * 1000 rounded half away from zero, as a 32-bit integer. Out-of-range values
// saturate and NaN maps to INT32_MIN, so every float quantises to a defined number.
int32_t quantizeKey(float value);

// 64-bit FNV-1a over every field of the material and of its glTF block (forEachMaterialField,
// forEachMaterialExtension): floats quantised, flags, the GL names of its maps (0 for none: a
// map without a GL texture draws as none) and uv transforms. The same material gives the
// same key in every process.
uint64_t materialKey(const Material& material);

// Sort by mesh generation, then lod, then mirrored flag, then unskinned before skinned, then
// key (all ascending); equal entries keep the order of their records in the frame's draw
// array (submission order).
void sortGBufferEntries(std::vector<GBufferEntry>& entries);
// True when two entries belong to one instanced run (same mesh, lod, mirrored flag and key,
// neither skinned).
bool sameGBufferRun(const GBufferEntry& a, const GBufferEntry& b);

// Sort by mesh generation, level, the alpha-test texture's GL name, alpha cutoff, two-sided
// flag, mirrored flag; equal entries keep the order of their records in the frame's draw array.
// Cutoffs compare by a total order (NaN after every number, all NaNs equal), so a NaN
// never breaks the sort.
void sortShadowCasters(std::vector<ShadowCasterEntry>& entries);
// True when two casters are equal in all six sort fields (a run needs unskinned draws too).
bool sameShadowRun(const ShadowCasterEntry& a, const ShadowCasterEntry& b);

// The back-to-front order of every blended pass: true when a surface at view depth `a`
// draws before one at `b`, i.e. the farther first, NaN depths after every number (and
// equal to each other). A strict weak order for any input, so a NaN from a level file
// cannot break a sort.
inline bool drawsBefore(float a, float b) {
    const bool na = std::isnan(a), nb = std::isnan(b);
    if (na || nb) return !na && nb;
    return a > b;
}

// Farthest first by view depth; NaN depths go last. Draws of equal depth keep their order in
// the frame's draw array (every entry points into that one array).
void sortForward(std::vector<const DrawRecord*>& draws);

}  // namespace velko
