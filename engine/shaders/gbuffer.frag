// gbuffer.frag: albedo+occlusion, octahedral normal+roughness+metallic, emissive+shading
// model, and motion vectors for the lighting pass.
// Texture units: unit::kGBufferProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "faces.glsl"
#include "material.glsl"
#ifndef UNLIT
#define UNLIT 0
#endif

in vec3 vWorld;
FACE in vec3 vNormal;
FACE in vec3 vColor;
in vec2 vUV;
in vec4 vClip;
in vec4 vPrevClip;

uniform int uShadingModel;     // 0 = lit

layout(location = 0) out vec4 oAlbedo;     // base colour ^ (1/2.2), occlusion
layout(location = 1) out vec4 oNormal;     // oct normal xy, roughness, metallic
layout(location = 2) out vec4 oEmissive;   // linear emissive, shading-model code
layout(location = 3) out vec2 oVelocity;   // UV units

void main() {
    Surface s = readSurface(vWorld, vNormal, vColor, vUV, gl_FrontFacing);
    // Without the cut-out test the program has no discard, which keeps the depth test early.
#if ALPHA_TEST
    if (s.alpha < uAlphaCutoff) discard;
#endif
    float model = float(uShadingModel);
    if (uShadingModel == 0) {
        if (uClearCoat > 0.0) model = 2.0 + 0.99 * min(uClearCoat, 1.0);
        else if (uSubsurface > 0.0) model = 3.0 + 0.99 * min(uSubsurface, 1.0);
    }
    oAlbedo = vec4(s.storedAlbedo, s.occlusion);
    oNormal = vec4(encodeNormal(s.N), s.roughness, s.metallic);
    oEmissive = vec4(s.emissive, model);
    oVelocity = motionVector(vClip, vPrevClip);
#if UNLIT
    // An unlit surface (KHR_materials_unlit) is its colour: shading model 1, which the
    // lighting pass shows as its emissive alone.
    oEmissive = vec4(s.albedo + s.emissive, 1.0);
#endif
}
