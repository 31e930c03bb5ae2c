// particle.vert: one camera-facing quad (a streak for sparks) per particle instance, lit
// once at the particle's centre: sun, sky (or the GI volume's light) from above and below,
// local lights, and the analytic fog transmittance in front of it.
#include "sky.glsl"
#include "shadows.glsl"
#include "lights.glsl"
#include "ibl.glsl"
#include "fog.glsl"
#include "gi_common.glsl"

layout(location = 0) in vec4 aCenterSize;    // world centre (metres), half width
layout(location = 1) in vec4 aColor;         // linear rgb, opacity
layout(location = 2) in vec4 aVelocitySpin;  // m/s, rotation about the view axis (radians)
layout(location = 3) in vec4 aSeedAge;       // seed, age fraction

uniform mat4 uViewProj;        // jittered, as the scene was drawn
uniform vec3 uCamRight;        // world space
uniform vec3 uCamUp;
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform float uSunIntensity;
uniform int uStretch;          // 1: sparks stretch along their motion
uniform int uLit;
uniform int uGIOn;
uniform float uGIIntensity;

out vec2 vCorner;              // -1..1 across the quad
out vec4 vColor;
out vec3 vWorld;
out vec2 vSeedAge;
out vec3 vSunLight;
out vec3 vSkyLight;
out vec3 vGroundLight;
out vec3 vLocalLight;
out float vFog;

void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 2.0 - 1.0;
    vec3 centre = aCenterSize.xyz;
    float size = aCenterSize.w;
    float c = cos(aVelocitySpin.w), s = sin(aVelocitySpin.w);
    vec3 r = uCamRight * c + uCamUp * s;
    vec3 u = -uCamRight * s + uCamUp * c;
    vec3 offset = (r * corner.x + u * corner.y) * size;
    if (uStretch == 1) {
        vec3 v = aVelocitySpin.xyz;
        vec3 toCam = normalize(uCamPos - centre);
        vec3 along = v - toCam * dot(v, toCam);
        float len = length(along);
        vec3 dir = len > 1e-4 ? along / len : uCamUp;
        vec3 side = normalize(cross(dir, toCam));
        // As long as the spark travels in a 30th of a second.
        offset = side * corner.x * size + dir * corner.y * (size + len * 0.033 * 0.5);
    }
    vWorld = centre + offset;
    gl_Position = uViewProj * vec4(vWorld, 1.0);
    vCorner = corner;
    vColor = aColor;
    vSeedAge = aSeedAge.xy;

    vSunLight = vec3(0.0);
    vSkyLight = vec3(0.0);
    vGroundLight = vec3(0.0);
    vLocalLight = vec3(0.0);
    if (uLit == 1) {
        float depth = max(dot(centre - uCamPos, uCamForward), 0.01);
        vec4 clip = uViewProj * vec4(centre, 1.0);
        vec2 pixel = (clip.xy / max(clip.w, 1e-4) * 0.5 + 0.5) * uScreenSize;
        vSunLight = uSunColor * uSunIntensity * sunShadowVolume(centre, depth) * 0.3;
        vSkyLight = texture(uIrradiance, vec3(0.0, 1.0, 0.0)).rgb * uAmbient;
        vGroundLight = texture(uIrradiance, vec3(0.0, -1.0, 0.0)).rgb * uAmbient;
        if (uGIOn == 1) {
            float cu, cd;
            vec3 giUp = giSample(centre, vec3(0.0, 1.0, 0.0), false, cu);
            vec3 giDown = giSample(centre, vec3(0.0, -1.0, 0.0), false, cd);
            vSkyLight = mix(vSkyLight, giUp * uGIIntensity, cu);
            vGroundLight = mix(vGroundLight, giDown * uGIIntensity, cd);
        }
        vLocalLight = localLightScattering(centre, normalize(centre - uCamPos), 0.2, depth, pixel) * 4.0 * PI * 0.5;
    }
    vFog = fogTransmittance(centre, uCamPos);
}
