/*
 * Builds the matrices, shader define lines, texture-transform uniforms and per-draw decisions that
 * the render passes share. Camera matrices come in layers: a look-at view, an orthographic or
 * perspective projection chosen by the camera, then an optional jitter. For shadows, draws can be
 * filtered, given a mesh level from a texel's size, and hashed into a cache key. Nothing here
 * keeps state between calls; results go to return values, the caller's string or key, the shader,
 * or GL's front-face setting.
 */
#include "engine/render/pass_helpers.h"

#include "engine/world/texture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velko {

// --- Vectors and matrices ----------------------------------------------------------------

Vec3 safeNormalize(const Vec3& v) {
    const float len = length(v);
    return len > 1e-12f ? v / len : Vec3{0.0f, 0.0f, 0.0f};
}

Mat4 lookAtMatrix(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 f = safeNormalize(target - eye);
    const Vec3 s = safeNormalize(cross(f, up));
    const Vec3 u = cross(s, f);
    Mat4 v;
    v.at(0, 0) = s.x; v.at(0, 1) = s.y; v.at(0, 2) = s.z;
    v.at(1, 0) = u.x; v.at(1, 1) = u.y; v.at(1, 2) = u.z;
    v.at(2, 0) = -f.x; v.at(2, 1) = -f.y; v.at(2, 2) = -f.z;
    v.at(0, 3) = -dot(s, eye);
    v.at(1, 3) = -dot(u, eye);
    v.at(2, 3) = dot(f, eye);
    return v;
}

Mat4 orthoMatrix(float l, float r, float b, float t, float n, float f) {
    Mat4 m;
    m.at(0, 0) = 2.0f / (r - l);
    m.at(1, 1) = 2.0f / (t - b);
    m.at(2, 2) = -2.0f / (f - n);
    m.at(0, 3) = -(r + l) / (r - l);
    m.at(1, 3) = -(t + b) / (t - b);
    m.at(2, 3) = -(f + n) / (f - n);
    return m;
}

Mat4 perspectiveFromTan(float tanHalf, float aspect, float n, float f) {
    // Starts from zero, not from a default matrix, as element (3, 3) must be 0 for clip w to equal
    // -z. With n = 1 and f = 3 the depth terms are -2 and -3: z = -1 gives -1 / 1 = -1 and z = -3
    // gives 3 / 3 = 1.
    Mat4 p = Mat4::zero();
    p.at(0, 0) = 1.0f / (tanHalf * aspect);
    p.at(1, 1) = 1.0f / tanHalf;
    p.at(2, 2) = (n + f) / (n - f);
    p.at(3, 2) = -1.0f;
    p.at(2, 3) = 2.0f * f * n / (n - f);
    return p;
}

Mat4 cameraView(const Camera& camera) { return lookAtMatrix(camera.position, camera.target, camera.up); }

Mat4 cameraProjection(const Camera& camera, float aspect) {
    if (camera.orthoHeight > 0.0f) {
        const float h = 0.5f * camera.orthoHeight, w = h * aspect;
        return orthoMatrix(-w, w, -h, h, camera.nearPlane, camera.farPlane);
    }
    return perspectiveFromTan(std::tan(camera.fovY * 0.5f), aspect, camera.nearPlane, camera.farPlane);
}

Mat4 jitteredProjection(const Mat4& proj, Vec2 jitter) {
    Mat4 p = proj;
    for (int c = 0; c < 4; ++c) {
        // Adding jitter times the w row moves clip x by jitter.x * w, which the divide by w turns
        // into the same NDC shift at every depth.
        p.at(0, c) += jitter.x * proj.at(3, c);
        p.at(1, c) += jitter.y * proj.at(3, c);
    }
    return p;
}

const CubeFace kCubeFaces[6] = {
    {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, -1.0f, 0.0f}},
    {{-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},
    {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
    {{0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
};

// --- Shader specialisation ------------------------------------------------------------------

void appendDefine(std::string& defines, const char* name, int value) {
    // Enough for a 32-bit int: -2147483648 takes 11 characters, so to_chars cannot run out of
    // room. It writes no terminator, hence the append by range.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    defines += "#define ";
    defines += name;
    defines += ' ';
    defines.append(digits, end);
    defines += '\n';
}

const char* mapAnisotropyMacro(int maxAnisotropy) {
    if (maxAnisotropy > 8) return "MAP_ANISOTROPY_16";
    if (maxAnisotropy == 4) return "MAP_ANISOTROPY_4";
    if (maxAnisotropy == 2) return "MAP_ANISOTROPY_2";
    return nullptr;
}

// --- Colours and the sky -------------------------------------------------------------------

Vec3 linearColor(const Vec3& srgb) {
    return {std::pow(std::max(srgb.x, 0.0f), 2.2f), std::pow(std::max(srgb.y, 0.0f), 2.2f),
            std::pow(std::max(srgb.z, 0.0f), 2.2f)};
}

GBufferModels gbufferModels(const std::vector<DrawRecord>& draws) {
    GBufferModels models;
    for (const DrawRecord& d : draws) {
        if (d.material.blend || d.material.water || d.mesh == nullptr) continue;  // drawn forward
        if (d.material.clearCoat > 0.0f)
            models.clearCoat = true;
        else if (d.material.subsurface > 0.0f)
            models.subsurface = true;
    }
    return models;
}

bool physicalAtmosphereOn(const Environment& e) { return e.atmosphere && e.hdri == nullptr; }

// --- Shadow casters ------------------------------------------------------------------------

void setUvRows(Shader& program, const char* name, const UvTransform& t) {
    const float c = std::cos(t.rotation), s = std::sin(t.rotation);
    // Each row dotted with (u, v, 1) gives one output coordinate. Without rotation, scale (2, 3)
    // and offset (0.5, 0) give (2, 0, 0.5) and (0, 3, 0).
    const Vec3 rows[2] = {{c * t.scale.x, s * t.scale.y, t.offset.x}, {-s * t.scale.x, c * t.scale.y, t.offset.y}};
    program.setVec3Array(name, rows, 2);
}

int shadowLevelFor(const DrawRecord& draw, float texel) {
    if (draw.mesh == nullptr) return 0;
    // Level k is lods[k - 1], which leaves 0 for the full mesh. With errors 0.01, 0.04 and 0.2,
    // scale 2 and texel 0.1, level 3 fails at 0.4 and level 2 passes at 0.08.
    for (size_t k = draw.mesh->lods.size(); k >= 1; --k)
        if (draw.mesh->lods[k - 1].error * draw.scale <= texel) return static_cast<int>(k);
    return 0;
}

void hashShadowCaster(CacheKey& key, const DrawRecord& d) {
    // Exact bits: a move smaller than the key's quantum still moves the shadow.
    key.mesh(d.mesh);
    for (float v : d.model.m) key.bits(v);
    const Material& m = d.material;
    key.bits(m.alphaCutoff);
    key.u32(m.twoSided ? 1u : 0u);
    if (m.alphaCutoff > 0.0f) {
        key.ptr(m.baseColorMap);
        key.u32(m.baseColorMap != nullptr ? m.baseColorMap->id : 0u);
        for (float v : {m.baseUV.offset.x, m.baseUV.offset.y, m.baseUV.scale.x, m.baseUV.scale.y, m.baseUV.rotation})
            key.bits(v);
    }
    if (d.skin != nullptr) {
        key.u32(static_cast<uint32_t>(d.skin->size()));
        for (const Mat4& joint : *d.skin)
            for (float v : joint.m) key.bits(v);
    }
    if (d.morphArray != 0) {
        // Reads the mesh when the draw has no weights of its own, so d.mesh must not be null here;
        // castsShadow refuses draws without one.
        const std::vector<float>& weights = d.morphWeights != nullptr ? *d.morphWeights : d.mesh->morph.weights;
        key.u32(static_cast<uint32_t>(weights.size()));
        for (float v : weights) key.bits(v);
    }
}

bool castsShadow(const DrawRecord& d) {
    return d.mesh != nullptr && d.material.castShadows && !d.material.water && !d.material.blend &&
           d.mesh->primitive == MeshPrimitive::Triangles;
}

// Mirroring reverses the winding of triangles on screen, so without the switch culling would drop
// the wrong side.
void setFrontFace(const DrawRecord& d) { glFrontFace(d.mirrored ? GL_CW : GL_CCW); }

}  // namespace velko
