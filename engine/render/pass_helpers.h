#pragma once

// The small helpers every pass of the renderer shares, in one place: cache keys, the camera
// and light-space matrices, the cube faces, colours, shadow-caster rules and GL state
// shortcuts. Definitions in pass_helpers.cpp.

#include "engine/render/draw_list.h"
#include "engine/world/view.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/core/math.h"

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace velko {

// --- Cache keys ---

// 64-bit FNV-1a over little-endian bytes; floats enter as value x 1000 rounded half away
// from zero (quantizeKey), so only changes above a thousandth make a new key.
struct CacheKey {
    uint64_t h = 1469598103934665603ull;
    void byte(uint8_t b) { h = (h ^ b) * 1099511628211ull; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void f(float v) { i32(quantizeKey(v)); }
    // A float by its exact bits, where a change smaller than f's quantum must still count.
    void bits(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void v3(const Vec3& v) { f(v.x); f(v.y); f(v.z); }
    void ptr(const void* p) { u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    // A mesh by address and upload generation: a re-upload in place is a different mesh.
    void mesh(const Mesh* m) {
        ptr(m);
        u64(m != nullptr ? m->generation : 0);
    }
};

// --- Vectors and matrices ---

// Unit vector or (0, 0, 0) when the length is not above 1e-12.
Vec3 safeNormalize(const Vec3& v);
// Right-handed look-at view matrix from eye towards target; a degenerate basis gives zeros.
Mat4 lookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up);
// OpenGL orthographic projection (depth -1..1).
Mat4 orthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane);
// OpenGL perspective projection from the tangent of the vertical half-angle.
Mat4 perspectiveFromTan(float tanHalf, float aspect, float nearPlane, float farPlane);
// The camera's view matrix and its projection for a width / height aspect.
Mat4 cameraView(const Camera& camera);
Mat4 cameraProjection(const Camera& camera, float aspect);
// `proj` with the sub-pixel jitter (NDC units) added to clip x and y, as viewProj has it.
Mat4 jitteredProjection(const Mat4& proj, Vec2 jitter);

// One cube face: direction = normalise(forward + x right + y up) over its NDC square.
struct CubeFace {
    Vec3 forward, right, up;
};
// The six faces in GL order (+X, -X, +Y, -Y, +Z, -Z).
extern const CubeFace kCubeFaces[6];

// --- Colours and the sky ---

// A user-authored (sRGB-like) colour made linear: each channel raised to 2.2.
Vec3 linearColor(const Vec3& srgb);
// True when the physical atmosphere is in use: on, and no HDR sky image set.
bool physicalAtmosphereOn(const Environment& environment);

// --- Shadow casters ---

// True for draws that go into shadow maps: a mesh, casting, neither water nor blended.
bool castsShadow(const DrawRecord& draw);
// The coarsest level of the draw's mesh whose error x scale stays within `texel` metres;
// 0 (the full mesh) when none does.
int shadowLevelFor(const DrawRecord& draw, float texel);
// Adds what a caster's depth depends on to a shadow tile's content key: the mesh, the
// model matrix bits, the two-sided flag, the alpha cutoff and, for an alpha-tested caster,
// its base map (address and GL name) and uv transform; a skinned caster adds its skinning
// matrices' bits and a morphed one its weights, so that a pose or shape that did not change
// (a still frame, a paused clip) keeps the tile.
void hashShadowCaster(CacheKey& key, const DrawRecord& draw);
// A draw as a shadow caster at `level`, with its base map as the alpha-test texture when its
// cutoff is above 0.
ShadowCasterEntry shadowCaster(const DrawRecord& draw, int level);
// The uniform `name`: the two rows of a map's uv transform, KHR_texture_transform's
// translation x rotation x scale.
void setUvRows(Shader& program, const char* name, const UvTransform& transform);
// uBaseUV: the base map's.
inline void setBaseUvRows(Shader& program, const UvTransform& transform) { setUvRows(program, "uBaseUV", transform); }
// Front faces of the draw: clockwise for a mirrored model matrix, else counter-clockwise.
// Every pass that culls sets it per draw and leaves GL_CCW behind.
void setFrontFace(const DrawRecord& draw);

// uBaseMap .. uEmissiveMap on the material map units (unit::kBaseMap .. kEmissiveMap), as
// RendererCore::setMaterialUniforms binds them, on a program in use.
void setMaterialUnits(Shader& program);

// --- Shader specialisation ---

// Appends "#define name value\n" to `defines` (without allocating once it has room).
void appendDefine(std::string& defines, const char* name, int value);
// The switch of footprint.glsl that bounds the maps' footprints at a texture filtering
// (MAP_ANISOTROPY_16, MAP_ANISOTROPY_4 or MAP_ANISOTROPY_2), or null for 8 and 1, which the
// programs' own bound serves.
const char* mapAnisotropyMacro(int maxAnisotropy);

// The shading models beyond the plain lit one that the G-buffer pass writes for `draws`:
// a material with a clear coat takes the clear-coat model, else one with subsurface
// scattering the subsurface model (as the G-buffer program decides). The full-screen passes
// leave out the code of a model no pixel has.
struct GBufferModels {
    bool clearCoat = false;
    bool subsurface = false;
};
GBufferModels gbufferModels(const std::vector<DrawRecord>& draws);

// --- GL state ---

// Binds `texture` to `target` on a unit, leaving that unit active.
inline void bindTexture(int unit, GLenum target, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(target, texture);
}
inline void bindTexture2D(int unit, GLuint texture) { bindTexture(unit, GL_TEXTURE_2D, texture); }

// State of a full-screen pass: no depth test, no culling, no blending; the empty vertex
// array `vao` bound for the three-vertex triangle.
inline void fullscreenState(GLuint vao) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindVertexArray(vao);
}

}  // namespace velko
