// atmos_skyview.frag: in-scattered sky light seen from the camera's height, by azimuth
// from the sun (u, PI u^2) and zenith angle (v, finer near the horizon).
#include "atmosphere.glsl"

uniform float uSunZenithCos;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    float r = uViewHeight;
    float vH = sqrt(max(r * r - 6360.0 * 6360.0, 0.0));
    float beta = acos(clamp(vH / r, -1.0, 1.0));
    float zenithHorizon = PI - beta;
    float zenith;
    if (uv.y < 0.5) {
        float c = 1.0 - 2.0 * uv.y;
        zenith = zenithHorizon * (1.0 - c * c);
    } else {
        float c = 2.0 * uv.y - 1.0;
        zenith = zenithHorizon + beta * c * c;
    }
    float az = PI * uv.x * uv.x;
    vec3 rd = vec3(sin(zenith) * cos(az), cos(zenith), sin(zenith) * sin(az));
    float c = uSunZenithCos;
    vec3 sunDir = vec3(sqrt(max(1.0 - c * c, 0.0)), c, 0.0);
    vec3 ro = vec3(0.0, uViewHeight, 0.0);
    float tGround = raySphere(ro, rd, uGroundRadius);
    float tMax = tGround > 0.0 ? tGround : raySphere(ro, rd, uTopRadius);
    vec3 T;
    vec3 L = tMax > 0.0 ? integrateScattering(ro, rd, tMax, sunDir, 30, T) : vec3(0.0);
    oColor = vec4(L, 1.0);
}
