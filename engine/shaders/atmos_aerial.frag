// atmos_aerial.frag: one slice of the aerial-perspective volume: light scattered into the
// view ray up to the slice's distance (rgb) and the mean transmittance (a).
#include "atmosphere.glsl"

uniform mat4 uInvViewProj;
uniform vec3 uCamPos;          // metres
uniform vec3 uSunDir;          // towards the sun
uniform float uSliceDistance;  // km

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 rd = normalize(far.xyz / far.w - uCamPos);
    vec3 ro = atmosphereOrigin(uCamPos);
    float tTop = raySphere(ro, rd, uTopRadius);
    float tMax = tTop > 0.0 ? min(uSliceDistance, tTop) : uSliceDistance;
    vec3 T;
    vec3 L = integrateScattering(ro, rd, tMax, uSunDir, 12, T);
    oColor = vec4(L, (T.r + T.g + T.b) / 3.0);
}
