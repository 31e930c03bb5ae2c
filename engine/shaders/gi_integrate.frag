// gi_integrate.frag: one texel of the GI SH texture: a probe's relit cube projected to L1
// spherical harmonics for one colour channel (blended with last frame's), or the share of
// the probe's view that is not the inside of geometry. Drawn with the texture's rows in
// bands a rasteriser tile apart, so that its threads share the sums.
// Texture units: unit::kGIIntegrateProgram in engine/render/texture_units.h.
#include "gi_common.glsl"

uniform sampler2D uRadiance;
uniform sampler2D uPrevSH;
uniform int uHistory;
uniform float uHysteresis;
uniform int uBandRows;         // the SH texture's rows per band
uniform int uBandStride;       // texels from one band's left edge to the next's

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    // The SH texel this one stands for: band b holds rows [b * uBandRows, (b + 1) * uBandRows).
    ivec2 at = ivec2(gl_FragCoord.xy);
    int band = at.x / uBandStride;
    ivec2 px = ivec2(at.x - band * uBandStride, at.y + band * uBandRows);
    if (px.x >= 4 * int(uGICounts.x) || px.y >= int(uGICounts.y) * int(uGICounts.z)) {
        oColor = vec4(0.0);
        return;
    }
    int c = px.x % 4;
    int m = int(uGICounts.y);
    ivec3 q = ivec3(px.x / 4, px.y % m, px.y / m);
    int probe = giProbeIndex(q);
    vec4 result = vec4(0.0);
    float backFaces = 0.0;
    for (int face = 0; face < 6; ++face) {
        for (int y = 0; y < GI_FACE; ++y) {
            for (int x = 0; x < GI_FACE; ++x) {
                ivec2 t = ivec2(x, y);
                vec2 uv = giFaceUV(t);
                float solidAngle = (4.0 / 64.0) / pow(1.0 + dot(uv, uv), 1.5);
                ivec2 at = giAtlasTexel(probe, face, t);
                if (c == 3) {
                    if (texelFetch(uGIGeometry, at, 0).w < 0.0) backFaces += solidAngle;
                } else {
                    vec3 dir = giTexelDirection(face, t);
                    float value = texelFetch(uRadiance, at, 0)[c];
                    result += value * solidAngle * vec4(0.282095, 0.488603 * dir);
                }
            }
        }
    }
    if (c == 3) {
        result = vec4(1.0 - smoothstep(0.1, 0.3, backFaces / (4.0 * PI)), 0.0, 0.0, 0.0);
    } else if (uHistory == 1) {
        result = mix(result, texelFetch(uPrevSH, px, 0), uHysteresis);
    }
    oColor = result;
}
