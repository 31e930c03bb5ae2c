// probe.frag: one face of a reflection probe: the surface lit from the probe's centre by
// the sun through the probe's own shadow map, up to 8 local lights (unshadowed), the sky
// light and emissive, limited to 64 per channel.
// Texture units: unit::kProbeCaptureProgram in engine/render/texture_units.h.
#include "brdf.glsl"
#include "light_reach.glsl"
#include "ibl.glsl"
#include "material.glsl"

in vec3 vWorld;
in vec3 vNormal;
in vec3 vColor;
in vec2 vUV;

uniform vec3 uCamPos;              // the probe's centre
uniform vec3 uSunDir;              // towards the sun
uniform vec3 uSunColor;
uniform float uSunIntensity;
uniform sampler2DShadow uProbeShadow;   // kProbeShadow
uniform mat4 uProbeShadowVP;
uniform float uProbeShadowBias;    // metres along the normal
uniform int uLightCount;
uniform vec4 uLightPos[8];         // position, range
uniform vec4 uLightColor[8];       // linear colour x intensity, cos inner cone
uniform vec4 uLightDir[8];         // spot axis, cos outer cone (-2 for a point light)

layout(location = 0) out vec4 oColor;

void main() {
    Surface s = readSurface(vWorld, vNormal, vColor, vUV, gl_FrontFacing);
    if (s.alpha < uAlphaCutoff) discard;
    vec3 N = s.N;
    vec3 V = normalize(uCamPos - vWorld);

    vec4 lp = uProbeShadowVP * vec4(vWorld + normalize(vNormal) * uProbeShadowBias, 1.0);
    vec3 p = lp.xyz / lp.w * 0.5 + 0.5;
    float shadow = 1.0;
    if (all(greaterThan(p, vec3(0.0))) && all(lessThan(p, vec3(1.0))))
        shadow = texture(uProbeShadow, vec3(p.xy, p.z - 0.0005));

    vec3 color = evalSurface(N, V, uSunDir, s.albedo, s.metallic, s.roughness, uSunColor * uSunIntensity * shadow);
    for (int i = 0; i < min(uLightCount, 8); ++i) {
        vec3 L;
        float att;
        if (!lightFalloff(uLightPos[i], vWorld, L, att)) continue;
        att *= spotCone(uLightColor[i], uLightDir[i], L);
        color += evalSurface(N, V, L, s.albedo, s.metallic, s.roughness, uLightColor[i].rgb * att);
    }
    color += skyLight(N, V, s.albedo, s.metallic, s.roughness, s.occlusion, shadow);
    color += s.emissive;
    oColor = vec4(min(color, vec3(64.0)), 1.0);
}
