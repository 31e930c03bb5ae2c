// ui_canvas.frag: one interface shape per quad, coverage from its exact signed distance
// (text from the font atlas, images from their texture), anti-aliased over one pixel.
in vec2 vUV;
in vec4 vColor;
in vec2 vLocal;   // shape frame, pixels
in vec4 vP;
in vec3 vE;
uniform sampler2D uTex;
layout(location = 0) out vec4 oColor;

// Box of half size b with corner radius r, centred on the origin (Quilez, "2D distance
// functions", iquilezles.org).
float sdRoundBox(vec2 p, vec2 b, float r) {
    vec2 q = abs(p) - b + r;
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

// Triangle p0 p1 p2 of either winding, negative inside (same source).
float sdTriangle(vec2 p, vec2 p0, vec2 p1, vec2 p2) {
    vec2 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    vec2 v0 = p - p0, v1 = p - p1, v2 = p - p2;
    vec2 pq0 = v0 - e0 * clamp(dot(v0, e0) / dot(e0, e0), 0.0, 1.0);
    vec2 pq1 = v1 - e1 * clamp(dot(v1, e1) / dot(e1, e1), 0.0, 1.0);
    vec2 pq2 = v2 - e2 * clamp(dot(v2, e2) / dot(e2, e2), 0.0, 1.0);
    float s = sign(e0.x * e2.y - e0.y * e2.x);
    vec2 d = min(min(vec2(dot(pq0, pq0), s * (v0.x * e0.y - v0.y * e0.x)),
                     vec2(dot(pq1, pq1), s * (v1.x * e1.y - v1.y * e1.x))),
                     vec2(dot(pq2, pq2), s * (v2.x * e2.y - v2.y * e2.x)));
    return -sqrt(d.x) * sign(d.y);
}

void main() {
    int kind = int(vE.z + 0.5);
    float a;
    if (kind == 0) {
        a = texture(uTex, vUV).r;  // atlas coverage
    } else if (kind == 1) {
        float d = sdRoundBox(vLocal, vP.xy, vP.z);
        if (vP.w > 0.0) d = abs(d + vP.w * 0.5) - vP.w * 0.5;  // outline inside the edge
        a = clamp(0.5 - d, 0.0, 1.0);
    } else if (kind == 2) {
        // Capsule along local x: half length vP.x, half width vP.y.
        float d = length(vec2(max(abs(vLocal.x) - vP.x, 0.0), vLocal.y)) - vP.y;
        a = clamp(0.5 - d, 0.0, 1.0);
    } else if (kind == 3) {
        a = clamp(0.5 - sdTriangle(vLocal, vP.xy, vP.zw, vE.xy), 0.0, 1.0);
    } else {
        oColor = texture(uTex, vUV) * vColor;
        return;
    }
    oColor = vec4(vColor.rgb, vColor.a * a);
}
