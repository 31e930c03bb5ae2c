// grid.frag: the editor's ground grid on the plane y = uGridY, alpha-blended into the scene
// HDR image with its own per-pixel depth; 1 m minor and 10 m major lines, red X and blue Z axes.
// Built with OVER_IMAGE 1 it draws over the resolved image at the output size instead (the
// scene below the output size), mixing the image in itself and testing the scene's depth.
// Texture units (OVER_IMAGE): unit::kGridOverImageProgram in engine/render/texture_units.h.
#include "scene_view.glsl"
uniform mat4 uInvViewProj;     // inverse of the (jittered) view-projection
uniform mat4 uViewProj;
uniform vec3 uCamPos;          // world space
uniform float uGridY;          // world height of the plane, metres
uniform int uGridAxis;         // the plane's normal: 1 the ground (y = uGridY), 0 x = 0, 2 z = 0
uniform float uGridViewHeight; // an orthographic view's height in metres; 0 in perspective

#ifndef OVER_IMAGE
#define OVER_IMAGE 0
#endif
#if OVER_IMAGE
uniform sampler2D uImage;      // the resolved image, output size, read texel by texel
uniform sampler2D uSceneDepth; // the scene's depth, nearest
#endif

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

// Coverage of one-pixel-wide lines every `spacing` metres (screen-space derivative widths).
float lineCoverage(vec2 xz, float spacing) {
    vec2 g = xz / spacing;
    vec2 w = fwidth(g);
    vec2 l = abs(fract(g - 0.5) - 0.5) / max(w, vec2(1e-5));
    return 1.0 - min(min(l.x, l.y), 1.0);
}

// The plane's two coordinates: x and z on the ground, x and y for x = 0's normal z, z and y
// for x = 0's. Their axis lines take the colours of the world axes they run along.
vec2 planeCoordinates(vec3 p) { return uGridAxis == 1 ? p.xz : uGridAxis == 2 ? p.xy : p.zy; }
vec3 axisColor(int axis) {
    return axis == 0 ? vec3(0.85, 0.12, 0.12) : axis == 1 ? vec3(0.30, 0.75, 0.15) : vec3(0.12, 0.30, 0.95);
}

// The grid's colour and opacity at p on the plane, d metres from the camera.
vec4 gridColor(vec3 p, float d) {
    vec2 q = planeCoordinates(p);
    float minor = lineCoverage(q, 1.0) * (1.0 - smoothstep(25.0, 90.0, d));
    float major = lineCoverage(q, 10.0);
    vec3 color = vec3(0.35);
    float alpha = max(0.22 * minor, 0.5 * major);
    // The line along the first coordinate's axis lies where the second is 0, and so on.
    float ax = 1.0 - min(abs(q.y) / max(fwidth(q.y), 1e-5) * 0.7, 1.0);
    float az = 1.0 - min(abs(q.x) / max(fwidth(q.x), 1e-5) * 0.7, 1.0);
    color = mix(color, axisColor(uGridAxis == 0 ? 2 : 0), ax);
    color = mix(color, axisColor(uGridAxis == 1 ? 2 : 1), az);
    alpha = max(alpha, 0.9 * max(ax, az));
    alpha *= 1.0 - smoothstep(80.0, 450.0, d);
    return vec4(color, alpha);
}

void main() {
    vec4 n = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 f = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 ro = n.xyz / n.w;
    vec3 rd = f.xyz / f.w - ro;                  // t runs 0..1 from the near to the far plane
    float t = uGridAxis == 1 ? (uGridY - ro.y) / rd.y : uGridAxis == 2 ? -ro.z / rd.z : -ro.x / rd.x;
#if OVER_IMAGE
    // No early way out: the line widths take derivatives across neighbouring pixels, and every
    // pixel writes its image value whether the grid covers it or not.
    vec2 uv = vNdc * 0.5 + 0.5;
    vec3 image = textureLod(uImage, uv, 0.0).rgb;
    bool onPlane = t > 0.0 && t <= 1.0;
    vec3 p = ro + clamp(t, 0.0, 1.0) * rd;
    vec4 clip = uViewProj * vec4(p, 1.0);
    bool inFront = clip.z / clip.w * 0.5 + 0.5 <= textureLod(uSceneDepth, sceneUV(uv), 0.0).r;
    vec4 grid = gridColor(p, uGridViewHeight > 0.0 ? uGridViewHeight : distance(uCamPos, p));
    oColor = vec4(onPlane && inFront && grid.a >= 0.004 ? mix(image, grid.rgb, grid.a) : image, 1.0);
#else
    if (!(t > 0.0) || t > 1.0) discard;
    vec3 p = ro + t * rd;
    vec4 clip = uViewProj * vec4(p, 1.0);
    gl_FragDepth = clip.z / clip.w * 0.5 + 0.5;
    float d = uGridViewHeight > 0.0 ? uGridViewHeight : distance(uCamPos, p);

    vec4 grid = gridColor(p, d);
    if (grid.a < 0.004) discard;
    oColor = grid;
#endif
}
