// light_reach.glsl: how far a point or spot light reaches a point, for every shader that
// loops over lights (the clustered lights, the probe captures, the GI relight). A light is
// packed as three vec4s: (position, range), (linear colour x intensity, cosine of the inner
// cone), (spot axis, cosine of the outer cone; -2 for a point light). World space, metres.
#include "common.glsl"

// Whether P lies within the light's range; if so the direction towards it (L) and the
// distance to it (d).
bool lightReach(vec4 positionRange, vec3 P, out vec3 L, out float d) {
    vec3 toLight = positionRange.xyz - P;
    float d2 = dot(toLight, toLight);
    float range = positionRange.w;
    L = vec3(0.0);
    d = 0.0;
    if (d2 > range * range) return false;
    d = sqrt(d2);
    L = toLight / max(d, 1e-4);
    return true;
}

// The distance falloff at distance d of a light of that range: inverse square, windowed to
// reach zero at the range.
float distanceFalloff(float d, float range) {
    float ratio = d / range;
    float window = saturate(1.0 - ratio * ratio * ratio * ratio);
    return window * window / (d * d + 1.0);
}

// Whether P lies within the light's range; if so the direction towards it (L) and its
// distance falloff.
bool lightFalloff(vec4 positionRange, vec3 P, out vec3 L, out float att) {
    float d;
    att = 0.0;
    if (!lightReach(positionRange, P, L, d)) return false;
    att = distanceFalloff(d, positionRange.w);
    return true;
}

// The spot cone's factor for the direction L towards the light (1 for a point light).
float spotCone(vec4 colorInner, vec4 axisOuter, vec3 L) {
    if (axisOuter.w <= -1.5) return 1.0;
    return smoothstep(axisOuter.w, colorInner.w, dot(-L, axisOuter.xyz));
}
