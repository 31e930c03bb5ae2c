// dof_blur.frag: disc-shaped gather over a golden-angle spiral at half resolution; alpha
// says how blurred the result is (with blurred foreground spreading over what is behind).
// Texture units: unit::kDofSource in engine/render/texture_units.h.
uniform sampler2D uSource;     // colour, signed circle of confusion
uniform vec2 uTexel;           // one half-resolution pixel
uniform float uMaxCoc;
uniform int uTaps;             // 8..96

in vec2 vNdc;
layout(location = 0) out vec4 oColor;

void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec4 centre = textureLod(uSource, uv, 0.0);
    float c0 = centre.a;
    vec3 sum = centre.rgb;
    float wsum = 1.0;
    float nearCover = 0.0;
    int n = min(uTaps, 96);
    for (int i = 0; i < n; ++i) {
        float fi = float(i) + 0.5;
        float r = sqrt(fi / float(uTaps)) * uMaxCoc;
        float a = fi * 2.39996323;
        vec4 s = textureLod(uSource, uv + vec2(cos(a), sin(a)) * r * uTexel, 0.0);
        float cs = abs(s.a);
        if (s.a > c0) cs = min(cs, abs(c0));
        float w = clamp(cs - r + 1.0, 0.0, 1.0);
        sum += s.rgb * w;
        wsum += w;
        if (s.a < 0.0 && -s.a >= r) nearCover = max(nearCover, -s.a);
    }
    oColor = vec4(sum / wsum, max(abs(c0), nearCover));
}
