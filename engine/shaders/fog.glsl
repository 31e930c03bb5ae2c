// fog.glsl: analytic height fog, the exact integral of an exponential height density
// along the camera ray (from uFogStart metres on when the froxel fog covers the rest).
#include "common.glsl"

uniform float uFogDensity;
uniform float uFogFalloff;
uniform float uFogStart;

float fogAmount(vec3 P, vec3 camPos) {
    float dist = length(P - camPos);
    vec3 rd = (P - camPos) / max(dist, 1e-4);
    float base = uFogDensity * exp(-uFogFalloff * camPos.y);
    float k = uFogFalloff * rd.y;
    float s = min(uFogStart, dist);
    if (abs(k) < 1e-4) return base * (dist - s);
    return base * (exp(-k * s) - exp(-k * dist)) / k;
}

float fogTransmittance(vec3 P, vec3 camPos) { return exp(-max(fogAmount(P, camPos), 0.0)); }

vec3 applyFog(vec3 color, vec3 P, vec3 camPos, vec3 sunDir, vec3 fogLight) {
    return mix(color, fogLight, saturate(1.0 - exp(-max(fogAmount(P, camPos), 0.0))));
}
