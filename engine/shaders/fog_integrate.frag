// fog_integrate.frag: front-to-back sum of the froxel column through this pixel for three
// slices: light scattered between the camera and each slice's far side (rgb) and the
// transmittance over that stretch (a); oCarry hands the total on to the next draw.
// Texture units: unit::kFogIntegrateProgram in engine/render/texture_units.h.
in vec2 vNdc;

uniform sampler3D uInjected;    // rgb in-scattering, a extinction, per metre
uniform sampler2D uCarry;       // the running total after slice uFirst - 1
uniform mat4 uInvViewProj;      // unjittered
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform float uSlices;
uniform float uDistance;
uniform float uFirst;
uniform vec2 uCorner;           // the share of the volume per axis this run fills

layout(location = 0) out vec4 oSlice0;
layout(location = 1) out vec4 oSlice1;
layout(location = 2) out vec4 oSlice2;
layout(location = 3) out vec4 oCarry;

// View depth of slice coordinate w, metres.
float sliceDepth(float w) { return uDistance * w * w; }

void main() {
    vec2 uv = (vNdc * 0.5 + 0.5) * uCorner;
    vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 ray = far.xyz / far.w - uCamPos;
    float metresPerDepth = length(ray) / dot(ray, uCamForward);

    vec4 acc = uFirst < 0.5 ? vec4(0.0, 0.0, 0.0, 1.0) : texture(uCarry, uv);
    vec4 outs[3];
    for (int k = 0; k < 3; ++k) {
        float slice = uFirst + float(k);
        if (slice < uSlices) {
            vec4 f = texture(uInjected, vec3(uv, (slice + 0.5) / uSlices));
            float len = (sliceDepth((slice + 1.0) / uSlices) - sliceDepth(slice / uSlices)) * metresPerDepth;
            float sigma = max(f.a, 1e-7);
            float tr = exp(-sigma * len);
            // Scattering integrated exactly over the slice at constant density.
            acc.rgb += acc.a * (f.rgb - f.rgb * tr) / sigma;
            acc.a *= tr;
        }
        outs[k] = acc;
    }
    oSlice0 = outs[0];
    oSlice1 = outs[1];
    oSlice2 = outs[2];
    oCarry = acc;
}
