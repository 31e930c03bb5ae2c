// light_reach.glsl: how far a point or spot light reaches a point, for every shader that
// loops over lights (the clustered lights, the probe captures, the GI relight). A light is
// packed as three vec4s: (position, range), (linear colour x intensity, cosine of the inner
// cone), (spot axis, cosine of the outer cone; -2 for a point light). World space, metres.
#include "common.glsl"

// Whether P lies within the light's range; if so the direction towards it (L) and its
// distance falloff: inverse square, windowed to reach zero at the range.
bool lightFalloff(vec4 positionRange, vec3 P, out vec3 L, out float att) {
    vec3 toLight = positionRange.xyz - P;
    float d2 = dot(toLight, toLight);
    float range = positionRange.w;
    if (d2 > range * range) return false;
    float d = sqrt(d2);
    L = toLight / max(d, 1e-4);
    float ratio = d / range;
    float window = saturate(1.0 - ratio * ratio * ratio * ratio);
    att = window * window / (d * d + 1.0);
    return true;
}

// The spot cone's factor for the direction L towards the light (1 for a point light).
float spotCone(vec4 colorInner, vec4 axisOuter, vec3 L) {
    if (axisOuter.w <= -1.5) return 1.0;
    return smoothstep(axisOuter.w, colorInner.w, dot(-L, axisOuter.xyz));
}
