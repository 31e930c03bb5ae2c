#pragma once

// Helpers shared by the lighting-side passes (atmosphere, sky light, sun and local
// shadows, lighting): the cache-key hasher and the light-space matrices.

#include "engine/render/draw_list.h"
#include "engine/render/view.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shader.h"
#include "engine/core/math.h"

#include <cstdint>

namespace velko {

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
    void v3(const Vec3& v) { f(v.x); f(v.y); f(v.z); }
    void ptr(const void* p) { u64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    // A mesh by address and upload generation: a re-upload in place is a different mesh.
    void mesh(const Mesh* m) {
        ptr(m);
        u64(m != nullptr ? m->generation : 0);
    }
};

// Right-handed look-at view matrix from eye towards target; a degenerate basis gives zeros.
Mat4 lookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up);
// OpenGL orthographic projection (depth -1..1).
Mat4 orthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane);
// OpenGL perspective projection from the tangent of the vertical half-angle.
Mat4 perspectiveFromTan(float tanHalf, float aspect, float nearPlane, float farPlane);
// True when the physical atmosphere is in use: on, and no HDR sky image set.
bool physicalAtmosphereOn(const Environment& environment);
// A user-authored (sRGB-like) colour made linear: each channel raised to 2.2.
Vec3 linearColor(const Vec3& srgb);

// uBaseUV: the two rows of a base map's uv transform (translation x rotation x scale).
void setBaseUvRows(Shader& program, const UvTransform& transform);
// The coarsest level of the draw's mesh whose error x scale stays within `texel` metres;
// 0 (the full mesh) when none does.
int shadowLevelFor(const DrawRecord& draw, float texel);
// True for draws that go into shadow maps: a mesh, casting, neither water nor blended.
bool castsShadow(const DrawRecord& draw);
// Front faces of the draw: clockwise for a mirrored model matrix, else counter-clockwise.
// Every pass that culls sets it per draw and leaves GL_CCW behind.
void setFrontFace(const DrawRecord& draw);

// Unit vector or (0, 0, 0) when the length is not above 1e-12.
Vec3 safeNormalize(const Vec3& v);

}  // namespace velko
