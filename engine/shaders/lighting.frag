// lighting.frag: the lit scene HDR image from the G-buffer: sun with cascaded shadows,
// clustered local lights, image-based sky light and emissive, aerial perspective and
// height fog, the sky behind everything, and the diagnostic view modes.
// Texture units: unit::kLightingProgram in engine/render/texture_units.h.
#include "environment.glsl"
#include "shadows.glsl"
#include "lights.glsl"
#include "ibl.glsl"
#include "fog.glsl"
#include "aerial.glsl"
#include "scene_view.glsl"

uniform sampler2D uAlbedo;
uniform sampler2D uNormals;
uniform sampler2D uEmissiveTex;
uniform sampler2D uDepth;
uniform mat4 uInvViewProj;     // jittered, as the depth buffer is
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform float uSunIntensity;
#ifndef uViewMode  // a compile-time constant in specialised programs
uniform int uViewMode;
#endif
uniform float uNoiseOffset;

// The pixels a build draws: 1 only the sky's, 2 only the surfaces' (the pass keeps each
// draw to its pixels by the depth test), 0 both.
#ifndef LIGHTING_PART
#define LIGHTING_PART 0
#endif

in vec2 vNdc;
layout(location = 0) out vec4 oColor;
layout(location = 2) out vec4 oSkyShare;   // written while the reflections pass adds GI

vec3 heat(float t) {
    return clamp(vec3(1.5 * t - 0.25, 1.0 - 2.0 * abs(t - 0.5), 1.25 - 1.5 * t), 0.0, 1.0);
}

vec3 fogLight(vec3 r) {
    if (uSkyMode != 0) return textureLod(uPrefilter, vec3(r.x, max(r.y, 0.05), r.z), uPrefilterMips - 2.0).rgb;
    return mix(uSkyHorizon, 0.6 * uSkyHorizon + 0.5 * uSunColor, pow(max(dot(r, uSunDir), 0.0), 6.0));
}

void main() {
    oSkyShare = vec4(1.0);
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 gbufferUV = sceneUV(uv);
    float depth = texture(uDepth, gbufferUV).r;
    vec4 farPoint = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 rd = normalize(farPoint.xyz / farPoint.w - uCamPos);

    if (LIGHTING_PART == 1 || (LIGHTING_PART == 0 && depth >= 1.0)) {
        bool black = uViewMode >= 3 && uViewMode != 5;
        oColor = vec4(black ? vec3(0.0) : environmentColor(rd, true, true), 1.0);
        return;
    }

    vec4 world = uInvViewProj * vec4(vNdc, 2.0 * depth - 1.0, 1.0);
    vec3 P = world.xyz / world.w;
    vec4 g0 = texture(uAlbedo, gbufferUV);
    vec4 g1 = texture(uNormals, gbufferUV);
    vec4 g2 = texture(uEmissiveTex, gbufferUV);
    vec3 albedo = pow(g0.rgb, vec3(2.2));
    vec3 N = decodeNormal(g1.xy);
    float roughness = g1.z;
    float metallic = g1.w;
    float ao = g0.a;
    float model = floor(g2.a + 0.001);
    if (SHADING_CLEAR_COAT == 1 && model == 2.0) gClearCoat = fract(g2.a) / 0.99;
    if (SHADING_SUBSURFACE == 1 && model == 3.0) gSubsurface = fract(g2.a) / 0.99;
    vec3 emissive = g2.rgb;
    vec3 V = normalize(uCamPos - P);
    float viewDepth = dot(P - uCamPos, uCamForward);

    if (uViewMode == 3) { oColor = vec4(vec3(ao), 1.0); return; }
    if (uViewMode == 4) { oColor = vec4(N * 0.5 + 0.5, 1.0); return; }
    if (uViewMode == 6) { oColor = vec4(g0.rgb, 1.0); return; }
    if (uViewMode == 7) { oColor = vec4(vec3(roughness), 1.0); return; }
    if (uViewMode == 8) { oColor = vec4(vec3(metallic), 1.0); return; }
    if (uViewMode == 10) {
        int n = lightCountAt(gl_FragCoord.xy, viewDepth);
        oColor = vec4(n == 0 ? vec3(0.05) : heat(float(n) / 16.0), 1.0);
        return;
    }
    if (uViewMode == 11) { oColor = vec4(0.0, 0.0, 0.0, 1.0); return; }
    if (uViewMode == 1 || model == 1.0) {
        oColor = vec4((uViewMode == 1 ? albedo : vec3(0.0)) + emissive, 1.0);
        return;
    }
    if (uViewMode == 2) albedo = vec3(0.5);

    float noise = fract(interleavedGradientNoise(gl_FragCoord.xy) + uNoiseOffset);
    vec3 shadowNormal = (gSubsurface > 0.0 && dot(N, uSunDir) < 0.0) ? -N : N;
    float shadow = sunShadow(P, shadowNormal, viewDepth, noise);
    oSkyShare = vec4(skyShare(shadow));
    vec3 color;
    if (uViewMode == 5) {
        int c = uCascades;
        for (int i = 0; i < 4; ++i) {
            if (i < uCascades && uCascadeSplit[i] > viewDepth) { c = i; break; }
        }
        vec3 tint = c == 0 ? vec3(1.0, 0.3, 0.3)
                  : c == 1 ? vec3(0.3, 1.0, 0.3)
                  : c == 2 ? vec3(0.3, 0.5, 1.0)
                  : c == 3 ? vec3(1.0, 1.0, 0.3) : vec3(1.0);
        color = (0.3 * albedo + 0.2) * tint * (0.35 + 0.65 * shadow);
    } else {
        color = evalSurface(N, V, uSunDir, albedo, metallic, roughness, uSunColor * uSunIntensity * shadow);
        color += localLights(P, N, V, albedo, metallic, roughness, viewDepth, gl_FragCoord.xy, noise);
        color += skyLight(N, V, albedo, metallic, roughness, ao, shadow);
        color += emissive;
    }
    color = applyAerial(color, length(P - uCamPos), uv);
    color = applyFog(color, P, uCamPos, uSunDir, fogLight(rd));
    oColor = vec4(color, 1.0);
}
