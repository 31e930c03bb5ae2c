// depth.frag: depth-only output; writes 1 to colour (the selection mask stores it) and
// discards alpha cut-outs below uAlphaCutoff. A program built with ALPHA_TEST 0 has no
// discard at all, so its depth test and writes stay early.
// Texture units: unit::kDepthProgram in engine/render/texture_units.h.
#include "footprint.glsl"
#ifndef ALPHA_TEST
#define ALPHA_TEST 1
#endif
in vec2 vUV;

uniform sampler2D uBaseMap;
uniform float uAlphaCutoff;
uniform vec3 uBaseUV[2];     // rows of the base map's uv transform

layout(location = 0) out vec4 oColor;

void main() {
#if ALPHA_TEST
    if (uAlphaCutoff > 0.0) {
        vec3 uv1 = vec3(vUV, 1.0);
        vec2 uv = vec2(dot(uBaseUV[0], uv1), dot(uBaseUV[1], uv1));
        // Read with a footprint the map's filter can take (footprint.glsl): a cut-out face
        // seen edge-on from the light or the camera must not stall the draw.
        uv = boundedFootprintUV(uv, dFdx(uv), dFdy(uv), blockLane());
        if (texture(uBaseMap, uv).a < uAlphaCutoff) discard;
    }
#endif
    oColor = vec4(1.0);
}
