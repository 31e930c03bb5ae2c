// grid.frag: the editor's ground grid on the plane y = uGridY, alpha-blended into the scene
// HDR image with its own per-pixel depth; 1 m minor and 10 m major lines, red X and blue Z axes.
uniform mat4 uInvViewProj;     // inverse of the (jittered) view-projection
uniform mat4 uViewProj;
uniform vec3 uCamPos;          // world space
uniform float uGridY;          // world height of the plane, metres

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

// Coverage of one-pixel-wide lines every `spacing` metres (screen-space derivative widths).
float lineCoverage(vec2 xz, float spacing) {
    vec2 g = xz / spacing;
    vec2 w = fwidth(g);
    vec2 l = abs(fract(g - 0.5) - 0.5) / max(w, vec2(1e-5));
    return 1.0 - min(min(l.x, l.y), 1.0);
}

void main() {
    vec4 n = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 f = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 ro = n.xyz / n.w;
    vec3 rd = f.xyz / f.w - ro;                  // t runs 0..1 from the near to the far plane
    float t = (uGridY - ro.y) / rd.y;
    if (!(t > 0.0) || t > 1.0) discard;
    vec3 p = ro + t * rd;
    vec4 clip = uViewProj * vec4(p, 1.0);
    gl_FragDepth = clip.z / clip.w * 0.5 + 0.5;
    float d = distance(uCamPos, p);

    float minor = lineCoverage(p.xz, 1.0) * (1.0 - smoothstep(25.0, 90.0, d));
    float major = lineCoverage(p.xz, 10.0);
    vec3 color = vec3(0.35);
    float alpha = max(0.22 * minor, 0.5 * major);
    float ax = 1.0 - min(abs(p.z) / max(fwidth(p.z), 1e-5) * 0.7, 1.0);
    float az = 1.0 - min(abs(p.x) / max(fwidth(p.x), 1e-5) * 0.7, 1.0);
    color = mix(color, vec3(0.85, 0.12, 0.12), ax);
    color = mix(color, vec3(0.12, 0.30, 0.95), az);
    alpha = max(alpha, 0.9 * max(ax, az));
    alpha *= 1.0 - smoothstep(80.0, 450.0, d);
    if (alpha < 0.004) discard;
    oColor = vec4(color, alpha);
}
