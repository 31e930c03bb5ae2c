// capture.frag: one face of the 128-texel environment cube: the sky without the sun disc
// (the sun lights the scene directly), with clouds, limited to 48 per channel.
// Texture units: unit::kSkyCaptureProgram in engine/render/texture_units.h.
#include "environment.glsl"

uniform vec3 uFaceForward;
uniform vec3 uFaceRight;
uniform vec3 uFaceUp;

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec3 d = normalize(uFaceForward + vNdc.x * uFaceRight + vNdc.y * uFaceUp);
    oColor = vec4(min(environmentColor(d, false, true), vec3(48.0)), 1.0);
}
