// material.glsl: the surface of a mesh pixel from its material: maps with uv transforms,
// factors, tangent frame, normal and detail mapping, parallax occlusion, motion vectors.
// Positions and normals are world space; colours are linear.
// Texture units: unit::kBaseMap .. kNoDetailMap in engine/render/texture_units.h.
#include "faces.glsl"
#include "footprint.glsl"

uniform sampler2D uBaseMap;           // kBaseMap, sRGB (arrives linear)
uniform sampler2D uNormalMap;         // kNormalMap
uniform sampler2D uMRMap;             // kMRMap: roughness in g, metallic in b
uniform sampler2D uOcclusionMap;      // kOcclusionMap: occlusion in r
uniform sampler2D uEmissiveMap;       // kEmissiveMap
uniform sampler2D uHeightMap;         // kHeightMap (kNoHeightMap outside the G-buffer): white is high
uniform sampler2D uDetailNormalMap;   // kDetailMap (kNoDetailMap outside the G-buffer)

uniform vec3 uBaseColor;              // authored (sRGB-like)
uniform vec3 uEmissive;               // linear
uniform float uMetallic;
uniform float uRoughness;
uniform float uOpacity;
uniform float uAlphaCutoff;
uniform float uNormalScale;
uniform float uOcclusionStrength;     // 0 without an occlusion map
#ifndef uHasNormalMap  // this and the other map switches: compile-time constants in specialised programs
uniform int uHasNormalMap;
#endif
#ifndef uWater  // a compile-time constant in the forward pass's specialised programs
uniform int uWater;
#endif
uniform vec3 uBaseUV[2];              // uv transform rows: uv' = (row0 . (u,v,1), row1 . (u,v,1))
uniform vec3 uNormalUV[2];
uniform vec3 uMRUV[2];
uniform vec3 uOcclusionUV[2];
uniform vec3 uEmissiveUV[2];
uniform vec2 uNormalUVRotation;       // (cos r, sin r) of the normal map's uv rotation
#ifndef uHasHeightMap
uniform int uHasHeightMap;
#endif
#ifndef uHasDetailNormal
uniform int uHasDetailNormal;
#endif
uniform float uHeightScale;           // relief depth, uv units
uniform float uDetailScale;
uniform float uDetailStrength;
uniform int uParallaxSteps;           // 1..64
uniform float uClearCoat;
uniform float uSubsurface;
uniform vec3 uViewPos;                // camera position, world space

// MAP_FOOTPRINT 1 (the scene passes of a scene drawn below the output size) reads the maps
// with the footprint of the scene's samples: the read's derivatives times uMapFootprint, the
// scene's sample spacing widened by the jitter's spread (kJitteredMapFootprint, a little over
// 1). No sharper: a sample that holds detail the scene's spacing cannot carry aliases, and the
// temporal upsampler turns the aliasing into moire. The software rasteriser's anisotropic
// filter takes its footprint from the uvs' spread over the pixel's block and leaves given
// derivatives aside, so there the maps read at the scene's own spacing either way. The
// programs without it read as always.
#ifndef MAP_FOOTPRINT
#define MAP_FOOTPRINT 0
#endif
#if MAP_FOOTPRINT
uniform float uMapFootprint;
vec4 mapRead(sampler2D map, vec2 uv) { return textureGrad(map, uv, dFdx(uv) * uMapFootprint, dFdy(uv) * uMapFootprint); }
#else
#define mapRead(map, uv) texture(map, uv)
#endif

FACE in vec4 vTangent;                // world space, w = handedness (0 = none)

// Maps a specialised program knows the material lacks (0): their one-texel defaults are
// used without a read, and ALPHA_TEST 0 leaves the cut-out test out.
#ifndef BASE_MAP
#define BASE_MAP 1
#endif
#ifndef MR_MAP
#define MR_MAP 1
#endif
#ifndef OCCLUSION_MAP
#define OCCLUSION_MAP 1
#endif
#ifndef EMISSIVE_MAP
#define EMISSIVE_MAP 1
#endif
#ifndef ALPHA_TEST
#define ALPHA_TEST 1
#endif

struct Surface {
    vec3 N;            // shading normal, world space, unit
    vec3 albedo;       // linear
    float alpha;
    float metallic;
    float roughness;   // 0.04..1
    float occlusion;
    vec3 emissive;     // linear
    vec3 storedAlbedo; // albedo ^ (1 / 2.2), as the G-buffer stores it
};

vec2 transformUV(vec3 rows[2], vec2 uv) {
    vec3 p = vec3(uv, 1.0);
    return vec2(dot(rows[0], p), dot(rows[1], p));
}

// Where to read a map with the uv transform `rows`: the transformed uv, its footprint bounded
// for the filter (boundedFootprintUV, footprint.glsl); gx, gy are the derivatives of the surface
// uv and lane the pixel's blockLane().
vec2 mapUV(vec3 rows[2], vec2 uv, vec2 gx, vec2 gy, vec2 lane) {
    mat2 m = mat2(rows[0].x, rows[1].x, rows[0].y, rows[1].y);  // the transform's linear part
    return boundedFootprintUV(transformUV(rows, uv), m * gx, m * gy, lane);
}

// MESH_EXTRA 1 (programs for meshes with extra records, mesh.vert): maps may read the second
// uv set, and the vertex colour's alpha multiplies the opacity. Elsewhere mapUVSet is mapUV.
#ifndef MESH_EXTRA
#define MESH_EXTRA 0
#endif
#if MESH_EXTRA
in vec4 vExtra;                       // second uv set (xy), vertex-colour alpha (z)
uniform int uUVSets;                  // per map, its MaterialMapBit when it reads the second set
// mapUV for the map of MaterialMapBit `bit`, on the uv set the material gives it.
vec2 mapUVSet(int bit, vec3 rows[2], vec2 uv, vec2 gx, vec2 gy, vec2 lane) {
    vec2 gx1 = dFdx(vExtra.xy), gy1 = dFdy(vExtra.xy);
    return (uUVSets & bit) != 0 ? mapUV(rows, vExtra.xy, gx1, gy1, lane) : mapUV(rows, uv, gx, gy, lane);
}
#else
#define mapUVSet(bit, rows, uv, gx, gy, lane) mapUV(rows, uv, gx, gy, lane)
#endif

// Tangent frame (t, b, N); the glTF convention when the mesh has tangents, else from
// screen-space derivatives (Schueler, "Normal Mapping without Precomputed Tangents", 2013);
// dux, duy are dFdx and dFdy of the surface uv.
mat3 tangentFrame(vec3 N, vec3 P, vec2 dux, vec2 duy) {
    if (vTangent.w != 0.0) {
        vec3 t = normalize(vTangent.xyz - N * dot(N, vTangent.xyz));
        return mat3(t, cross(N, t) * vTangent.w, N);
    }
    vec3 dpx = dFdx(P);
    vec3 dpy = dFdy(P);
    float det = dux.x * duy.y - duy.x * dux.y;
    vec3 t = abs(det) < 1e-12 ? vec3(0.0) : (duy.y * dpx - dux.y * dpy) / det;
    t = t - N * dot(N, t);
    if (dot(t, t) < 1e-12)
        t = abs(N.y) < 0.99 ? cross(vec3(0.0, 1.0, 0.0), N) : cross(vec3(1.0, 0.0, 0.0), N);
    t = normalize(t);
    return mat3(t, cross(N, t), N);
}

// Parallax occlusion mapping: moves the uvs only. Gradient lookups with the pixel's own
// derivatives (gx, gy: dFdx and dFdy of uv) keep the mip selection stable inside the loop.
vec2 parallaxUV(mat3 frame, vec3 P, vec2 uv, vec2 gx, vec2 gy) {
    vec3 v = normalize(uViewPos - P) * frame;       // to tangent space (frame transposed)
    float fullSteps = float(uParallaxSteps);
    float steps = mix(fullSteps, max(0.25 * fullSteps, 4.0), abs(v.z));
    vec2 delta = v.xy / max(v.z, 0.15) * uHeightScale / steps;
    float layer = 1.0 / steps;
    float depth = 0.0;
    float h = 1.0 - textureGrad(uHeightMap, uv, gx, gy).r;
    float prevH = h;
    for (int i = 0; i < 64; ++i) {
        if (float(i) >= steps || depth >= h) break;
        prevH = h;
        uv -= delta;
        depth += layer;
        h = 1.0 - textureGrad(uHeightMap, uv, gx, gy).r;
    }
    float after = h - depth;
    float before = prevH - (depth - layer);
    float w = after / min(after - before, -1e-5);
    return mix(uv, uv + delta, clamp(w, 0.0, 1.0));
}

Surface readSurface(vec3 P, vec3 geometricNormal, vec3 vertexColor, vec2 uv, bool frontFacing) {
    Surface s;
    vec3 N = normalize(geometricNormal);
    if (!frontFacing) N = -N;
    bool heightMap = uHasHeightMap == 1;
    bool normalMap = uHasNormalMap == 1;
    bool detailMap = uHasDetailNormal == 1;
    // The derivatives of the uvs the maps are read at, for the tangent frame and the maps'
    // footprints: taken once, and again only after parallax has moved the uvs.
    vec2 gx = dFdx(uv), gy = dFdy(uv);
    mat3 frame = mat3(1.0);
    if (normalMap || heightMap || detailMap) {
        frame = tangentFrame(N, P, gx, gy);
        if (heightMap) {
            uv = parallaxUV(frame, P, uv, gx, gy);
            gx = dFdx(uv);
            gy = dFdy(uv);
        }
    }
    vec2 lane = blockLane();
    if (normalMap || detailMap) {
        vec3 m = vec3(0.0, 0.0, 1.0);
        if (normalMap) {
            m = mapRead(uNormalMap, mapUVSet(2, uNormalUV, uv, gx, gy, lane)).xyz * 2.0 - 1.0;
            m.xy *= uNormalScale;
            float c = uNormalUVRotation.x, sn = uNormalUVRotation.y;
            m.xy = vec2(m.x * c - m.y * sn, m.x * sn + m.y * c);
        }
        if (detailMap) {
            vec2 duv = boundedFootprintUV(uv * uDetailScale, gx * uDetailScale, gy * uDetailScale, lane);
            vec3 d = mapRead(uDetailNormalMap, duv).xyz * 2.0 - 1.0;
            d.xy *= uDetailStrength;
            m = vec3(m.xy + d.xy, m.z * d.z);      // whiteout blend
        }
        N = normalize(frame * m);
    }
#if BASE_MAP
    vec4 base = mapRead(uBaseMap, mapUVSet(1, uBaseUV, uv, gx, gy, lane));
#else
    vec4 base = vec4(1.0);
#endif
    s.N = N;
    s.alpha = base.a * uOpacity;
#if MESH_EXTRA
    s.alpha *= vExtra.z;
#endif
    vec3 tint = max(uBaseColor * vertexColor, vec3(0.0));
    s.albedo = pow(tint, vec3(2.2)) * base.rgb;
    // The G-buffer's encoding of the same albedo, without the round trip through linear:
    // (tint^2.2 x base)^(1/2.2) = tint x base^(1/2.2). A program that never reads it
    // leaves it out.
#if BASE_MAP
    s.storedAlbedo = tint * pow(base.rgb, vec3(1.0 / 2.2));
#else
    s.storedAlbedo = tint;
#endif
#if MR_MAP
    vec4 mr = mapRead(uMRMap, mapUVSet(4, uMRUV, uv, gx, gy, lane));
#else
    vec4 mr = vec4(1.0);
#endif
    s.metallic = clamp(uMetallic * mr.b, 0.0, 1.0);
    s.roughness = clamp(uRoughness * mr.g, 0.04, 1.0);
#if OCCLUSION_MAP
    s.occlusion = mix(1.0, mapRead(uOcclusionMap, mapUVSet(8, uOcclusionUV, uv, gx, gy, lane)).r, uOcclusionStrength);
#else
    s.occlusion = 1.0;
#endif
#if EMISSIVE_MAP
    s.emissive = uEmissive * mapRead(uEmissiveMap, mapUVSet(16, uEmissiveUV, uv, gx, gy, lane)).rgb;
#else
    s.emissive = uEmissive;
#endif
    return s;
}

// Screen motion between last frame and this one, in UV units.
vec2 motionVector(vec4 clip, vec4 prevClip) {
    return (clip.xy / clip.w - prevClip.xy / prevClip.w) * 0.5;
}
