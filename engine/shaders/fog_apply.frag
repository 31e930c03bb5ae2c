// fog_apply.frag: the integrated froxel fog at each pixel's depth: light (rgb) and
// transmittance (a), blended as fog + scene x transmittance. Read half a froxel off at
// random each frame, so that the temporal filter turns the froxel blocks into smooth haze.
// Texture units: unit::kFogApplyProgram in engine/render/texture_units.h.
#include "common.glsl"
#include "scene_view.glsl"

in vec2 vNdc;

uniform sampler3D uIntegrated;
uniform sampler2D uDepth;
uniform mat4 uInvViewProj;      // jittered, as the depth buffer was drawn
uniform vec3 uCamPos;
uniform vec3 uCamForward;
uniform float uSlices;
uniform float uDistance;
uniform vec2 uFroxel;           // one froxel in uv of the view
uniform vec2 uFroxelCorner;     // the share of the volume per axis this run fills
uniform vec2 uFroxelMax;        // the uv of its last froxel centre; 2 along an axis it fills
uniform float uNoiseOffset;     // frameIndex & 63 with temporal AA, else 0
uniform int uFroxelBox;         // 1 below full size: the froxels read as a box, not dithered

layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec2 dither = vec2(interleavedGradientNoise(gl_FragCoord.xy + 17.0 * uNoiseOffset),
                       interleavedGradientNoise(gl_FragCoord.yx + 29.0 * uNoiseOffset + 5.0)) - 0.5;
    vec2 fogUV = uv + dither * uFroxel;

    float d = texture(uDepth, sceneUV(uv)).r;
    float viewDepth = uDistance;  // the sky takes the whole volume
    if (d < 1.0) {
        vec4 p = uInvViewProj * vec4(vNdc, d * 2.0 - 1.0, 1.0);
        vec3 P = p.xyz / p.w;
        viewDepth = min(dot(P - uCamPos, uCamForward), uDistance);
    }
    // Slice i holds the total up to its far side; nearer than slice 0's far side takes a share.
    float s = sqrt(max(viewDepth, 0.0) / uDistance) * uSlices;
    float w = (max(s, 1.0) - 0.5) / uSlices;
    vec4 v;
    if (uFroxelBox == 0) {
        v = texture(uIntegrated, vec3(min(fogUV * uFroxelCorner, uFroxelMax), w));
    } else {
        // The dither's mean without its noise: four taps over a froxel around the pixel. Below
        // full size a froxel spans twice the output pixels or more, and the temporal upsampler,
        // which gathers each output pixel's samples from the frames whose jitter brought one
        // close, would leave the dither's pattern in the picture (a fine diagonal moire).
        v = vec4(0.0);
        for (int k = 0; k < 4; ++k) {
            vec2 o = (vec2(k & 1, k >> 1) - 0.5) * 0.5 * uFroxel;
            v += texture(uIntegrated, vec3(min((uv + o) * uFroxelCorner, uFroxelMax), w));
        }
        v *= 0.25;
    }
    if (s < 1.0) v = mix(vec4(0.0, 0.0, 0.0, 1.0), v, s);
    oColor = v;
}
