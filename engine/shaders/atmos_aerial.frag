// atmos_aerial.frag: the aerial-perspective volume's 32 slices of 32 x 32, side by side 8 x
// 4 (slice i at column i % 8, row i / 8): light scattered into the view ray up to the slice's
// distance (rgb) and the mean transmittance (a).
#include "atmosphere.glsl"

uniform mat4 uInvViewProj;
uniform vec3 uCamPos;          // metres
uniform vec3 uSunDir;          // towards the sun
uniform float uSliceDistance[32];  // km

layout(location = 0) out vec4 oColor;

void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    float sliceDistance = uSliceDistance[(at.y / 32) * 8 + at.x / 32];
    vec2 ndc = (vec2(at % 32) + 0.5) / 16.0 - 1.0;  // the texel's centre within its slice
    vec4 far = uInvViewProj * vec4(ndc, 1.0, 1.0);
    vec3 rd = normalize(far.xyz / far.w - uCamPos);
    vec3 ro = atmosphereOrigin(uCamPos);
    float tTop = raySphere(ro, rd, uTopRadius);
    float tMax = tTop > 0.0 ? min(sliceDistance, tTop) : sliceDistance;
    vec3 T;
    vec3 L = integrateScattering(ro, rd, tMax, uSunDir, 12, T);
    oColor = vec4(L, (T.r + T.g + T.b) / 3.0);
}
