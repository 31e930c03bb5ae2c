// common.glsl: constants and small helpers shared by most stages (no outputs of its own).

const float PI = 3.14159265;

float saturate(float x) { return clamp(x, 0.0, 1.0); }

// Rec. 709 luminance of a linear colour.
float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// Folds the lower hemisphere of the octahedron onto the outer triangles.
vec2 octWrap(vec2 v) {
    return (1.0 - abs(v.yx)) * vec2(v.x >= 0.0 ? 1.0 : -1.0, v.y >= 0.0 ? 1.0 : -1.0);
}

// Octahedral normal encoding into [-1, 1]^2 (Cigolle et al., "A Survey of Efficient
// Representations for Independent Unit Vectors", JCGT 2014).
vec2 encodeNormal(vec3 n) {
    n /= (abs(n.x) + abs(n.y) + abs(n.z));
    return n.z >= 0.0 ? n.xy : octWrap(n.xy);
}

vec3 decodeNormal(vec2 f) {
    vec3 n = vec3(f.x, f.y, 1.0 - abs(f.x) - abs(f.y));
    float t = saturate(-n.z);
    n.x += n.x >= 0.0 ? -t : t;
    n.y += n.y >= 0.0 ? -t : t;
    return normalize(n);
}

// Per-pixel value in [0, 1) (Jimenez, "Next Generation Post Processing in Call of Duty:
// Advanced Warfare", SIGGRAPH 2014); p in pixels.
float interleavedGradientNoise(vec2 p) {
    return fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715))));
}

// Hash of a 2D value into [0, 1) (Dave Hoskins, "Hash without Sine").
float hash12(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

// Henyey-Greenstein phase function of the cosine c between the light's travel and the view
// direction, anisotropy g.
float phaseHG(float c, float g) {
    float t = 1.0 + g * g - 2.0 * g * c;
    return (1.0 - g * g) / (4.0 * PI * t * sqrt(t));
}
