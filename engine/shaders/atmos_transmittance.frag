// atmos_transmittance.frag: transmittance table, from a point (v: radius) along a zenith
// cosine (u) to the top of the atmosphere.
#include "atmosphere.glsl"

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    float mu = uv.x * 2.0 - 1.0;
    float r = 6360.0 + uv.y * 100.0;
    vec3 ro = vec3(0.0, r, 0.0);
    vec3 rd = vec3(sqrt(max(1.0 - mu * mu, 0.0)), mu, 0.0);
    float tTop = max(raySphere(ro, rd, uTopRadius), 0.0);
    float dt = tTop / 40.0;
    vec3 depth = vec3(0.0);
    for (int i = 0; i < 40; ++i) {
        vec3 p = ro + rd * ((float(i) + 0.5) * dt);
        depth += mediumAt(length(p) - uGroundRadius).extinction * dt;
    }
    oColor = vec4(exp(-depth), 1.0);
}
