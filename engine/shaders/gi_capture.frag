// gi_capture.frag: one texel of a GI probe's capture: albedo (square-rooted for precision
// in dark colours), octahedral normal, distance from the probe and facing, emissive.
// Texture units: unit::kGICaptureProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "material.glsl"

in vec3 vWorld;
in vec3 vNormal;
in vec3 vColor;
in vec2 vUV;

uniform vec3 uProbePos;

layout(location = 0) out vec4 oAlbedo;
layout(location = 1) out vec4 oGeometry;
layout(location = 2) out vec4 oEmissive;

void main() {
    Surface s = readSurface(vWorld, vNormal, vColor, vUV, gl_FrontFacing);
    if (s.alpha < uAlphaCutoff) discard;
    oAlbedo = vec4(sqrt(clamp(s.albedo, 0.0, 1.0)), 1.0);
    oGeometry = vec4(encodeNormal(s.N), length(vWorld - uProbePos), gl_FrontFacing ? 1.0 : -1.0);
    oEmissive = vec4(s.emissive, 0.0);
}
