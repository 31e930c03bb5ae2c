// sky.glsl: the procedural gradient sky with sun glow and drifting clouds; directions are
// world space, colours linear.
#include "common.glsl"

uniform vec3 uSkyZenith;     // linear
uniform vec3 uSkyHorizon;    // linear
uniform vec3 uGround;        // linear
uniform vec3 uSunDir;        // towards the sun
uniform vec3 uSunColor;      // the frame's linear sun colour
uniform float uTime;         // seconds; drives the cloud drift
uniform float uClouds;       // cloud amount

// Value noise over the corners of p's unit cell, smoothstep-blended.
float noise2(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = hash12(i);
    float b = hash12(i + vec2(1.0, 0.0));
    float c = hash12(i + vec2(0.0, 1.0));
    float d = hash12(i + vec2(1.0, 1.0));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

float fbm2(vec2 p) {
    float sum = 0.0;
    float amplitude = 0.5;
    for (int i = 0; i < 5; ++i) {
        sum += amplitude * noise2(p);
        amplitude *= 0.5;
        p = 2.03 * p + vec2(1.7, 9.2);
    }
    return sum;
}

// Cloud cover of direction d (0..1) and its lighting factor (0.75..1).
float cloudCover(vec3 d, out float lit) {
    float h = d.y;
    vec2 uv = d.xz / (h + 0.12) * 0.9 + vec2(0.012, 0.005) * uTime;
    float c = fbm2(1.6 * uv);
    float edge = 0.62 - 0.32 * uClouds;
    lit = 0.75 + 0.25 * smoothstep(edge, edge + 0.4, fbm2(1.6 * uv + 0.15 * uSunDir.xz));
    return smoothstep(edge, edge + 0.22, c) * smoothstep(0.0, 0.18, h);
}

vec3 proceduralSky(vec3 d, bool withDisc, bool withClouds) {
    float h = d.y;
    vec3 col = mix(uSkyHorizon, uSkyZenith, pow(clamp(h, 0.0, 1.0), 0.45));
    if (h < 0.0) col = mix(col, mix(uSkyHorizon, uGround, 0.6), clamp(-4.0 * h, 0.0, 1.0));
    float sd = max(dot(d, uSunDir), 0.0);
    col += uSunColor * (0.22 * pow(sd, 6.0) + 0.45 * pow(sd, 48.0));
    if (withDisc) col += uSunColor * smoothstep(0.99935, 0.99975, sd) * 24.0;
    if (withClouds && h > 0.0) {
        float lit;
        float cover = cloudCover(d, lit);
        vec3 cloud = mix(uSkyHorizon, vec3(1.0), 0.7) * lit + uSunColor * pow(sd, 3.0) * 0.6;
        col = mix(col, cloud, 0.9 * cover);
    }
    return col;
}
