// atmos_multiscatter.frag: isotropic multiple-scattering term psi per unit illuminance,
// by sun zenith cosine (u) and radius (v); all orders as a geometric series.
#include "atmosphere.glsl"

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    float c = uv.x * 2.0 - 1.0;
    float r = 6360.0 + uv.y * 100.0;
    vec3 ro = vec3(0.0, r, 0.0);
    vec3 sunDir = vec3(sqrt(max(1.0 - c * c, 0.0)), c, 0.0);
    vec3 L2 = vec3(0.0);
    vec3 fms = vec3(0.0);
    for (int a = 0; a < 8; ++a) {
        for (int b = 0; b < 8; ++b) {
            float cosT = 1.0 - 2.0 * (float(a) + 0.5) / 8.0;
            float sinT = sqrt(max(1.0 - cosT * cosT, 0.0));
            float phi = 2.0 * PI * (float(b) + 0.5) / 8.0;
            vec3 rd = vec3(sinT * cos(phi), cosT, sinT * sin(phi));
            float tGround = raySphere(ro, rd, uGroundRadius);
            bool hitsGround = tGround > 0.0;
            float tMax = hitsGround ? tGround : max(raySphere(ro, rd, uTopRadius), 0.0);
            vec3 Lf = vec3(0.0);
            vec3 f = vec3(0.0);
            vec3 T = vec3(1.0);
            float previous = 0.0;
            for (int i = 0; i < 20; ++i) {
                float t = tMax * (float(i) + 0.3) / 20.0;
                float dt = t - previous;
                previous = t;
                vec3 p = ro + rd * t;
                Medium m = mediumAt(length(p) - uGroundRadius);
                vec3 scatterTotal = m.rayleigh + vec3(m.mie);
                float earthShadow = raySphere(p, sunDir, uGroundRadius) > 0.0 ? 0.0 : 1.0;
                vec3 sunT = transmittanceTo(p, sunDir) * earthShadow;
                vec3 sT = exp(-m.extinction * dt);
                vec3 ext = max(m.extinction, vec3(1e-7));
                vec3 S = scatterTotal * sunT / (4.0 * PI);
                Lf += T * (S - S * sT) / ext;
                f += T * (scatterTotal - scatterTotal * sT) / ext;
                T *= sT;
            }
            if (hitsGround) {
                vec3 g = ro + rd * tGround;
                vec3 n = normalize(g);
                Lf += T * transmittanceTo(g, sunDir) * saturate(dot(n, sunDir)) * uGroundAlbedo / PI;
            }
            L2 += Lf / 64.0;
            fms += f / 64.0;
        }
    }
    oColor = vec4(L2 / max(vec3(1.0) - fms, vec3(1e-3)), 1.0);
}
