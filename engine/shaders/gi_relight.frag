// gi_relight.frag: the radiance of every GI capture texel this frame: sun through the GI
// shadow map, up to 16 local lights, last frame's volume light (further bounces), emissive,
// and the sky where the probe saw nothing.
// Texture units: unit::kGIRelightProgram in engine/render/texture_units.h.
#include "gi_common.glsl"
#include "light_reach.glsl"

uniform sampler2D uGIAlbedo;
uniform sampler2D uGIEmissive;
uniform samplerCube uSky;
uniform sampler2DShadow uGIShadow;
uniform float uSkyMip;
uniform float uAmbient;
uniform mat4 uGIShadowVP;
uniform float uGIShadowBias;
uniform vec3 uSunDir;          // towards the sun
uniform vec3 uSunColor;
uniform float uSunIntensity;
uniform int uBounce;
uniform float uProbeCount;
uniform int uLightCount;
uniform vec4 uLightPos[16];
uniform vec4 uLightColor[16];
uniform vec4 uLightDir[16];

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    ivec2 px = ivec2(gl_FragCoord.xy);
    int tile = px.x / GI_FACE;
    int probe = (px.y / GI_FACE) * int(uGIProbesPerRow) + tile / 6;
    if (probe >= int(uProbeCount)) { oColor = vec4(0.0); return; }
    int face = tile % 6;
    ivec2 t = px % GI_FACE;
    vec3 dir = giTexelDirection(face, t);
    vec4 geo = texelFetch(uGIGeometry, px, 0);
    if (geo.z <= 0.0) { oColor = vec4(textureLod(uSky, dir, uSkyMip).rgb * uAmbient, 1.0); return; }
    if (geo.w < 0.0) { oColor = vec4(0.0, 0.0, 0.0, 1.0); return; }

    ivec3 n = ivec3(uGICounts);
    ivec3 q = ivec3(probe % n.x, (probe / n.x) % n.y, probe / (n.x * n.y));
    vec3 N = decodeNormal(geo.xy);
    vec3 P = giProbePosition(q) + dir * geo.z;
    vec3 a = texelFetch(uGIAlbedo, px, 0).rgb;
    vec3 albedo = a * a;

    vec4 lp = uGIShadowVP * vec4(P + N * uGIShadowBias, 1.0);
    vec3 sp = lp.xyz / lp.w * 0.5 + 0.5;
    float shadow = 1.0;
    if (all(greaterThan(sp, vec3(0.0))) && all(lessThan(sp, vec3(1.0))))
        shadow = texture(uGIShadow, vec3(sp.xy, sp.z - 0.0005));
    vec3 E = uSunColor * uSunIntensity * max(dot(N, uSunDir), 0.0) * shadow;
    for (int i = 0; i < min(uLightCount, 16); ++i) {
        vec3 L;
        float att;
        if (!lightFalloff(uLightPos[i], P, L, att)) continue;
        att *= spotCone(uLightColor[i], uLightDir[i], L);
        E += uLightColor[i].rgb * att * max(dot(N, L), 0.0);
    }
    vec3 radiance = albedo / PI * E;
    if (uBounce == 1) {
        float coverage;
        vec3 indirect = giSample(P, N, false, coverage);
        radiance += albedo * indirect * coverage;
    }
    radiance += texelFetch(uGIEmissive, px, 0).rgb;
    oColor = vec4(min(radiance, vec3(256.0)), 1.0);
}
