// footprint.glsl: map reads with a footprint the anisotropic filter can take (fragment
// stages only: it reads gl_FragCoord and takes derivatives).
//
// The filter of an anisotropic map read (Texture::create asks for at most 8:1) takes its
// footprint from the spread of the read's uvs over the pixel's 2 x 2 block. The software
// rasteriser's filter picks the mip level from the footprint's short side whatever its
// length ratio, then visits every texel of the footprint's bounding box at that level (one
// loop for the whole block, as long as its widest pixel needs); at the smallest level the
// box grows with the footprint itself. A face seen almost edge-on (a shelf top at eye
// height, a third of a pixel high and thousands of texels long) or a map repeated hundreds
// of times across one pixel then costs minutes for a single pixel, or never ends when the
// box's float arithmetic breaks down. The reads below therefore hand the filter a footprint
// it is meant to take: the short side at least 1/8 of the long one, which is what an 8:1
// filter reads anyway (it picks its level from the long side / 8), and the long side at most
// kMaxMapFootprint uv units, beyond which every level left is the map's mean. Footprints
// within both limits keep their uvs exactly.

const float kMaxMapAnisotropy = 8.0;  // the maps' anisotropy (Texture::create)
const float kMaxMapFootprint = 8.0;   // uv units a pixel spans along the footprint's long side

// This pixel's place in its 2 x 2 block: (0 or 1) x the sign that makes dFdx and dFdy of
// v + lane.x * a + lane.y * b come out as dFdx(v) + a and dFdy(v) + b (a and b the same
// over the block), whichever way the block's pixels are paired. Take it in uniform control
// flow, once per program.
vec2 blockLane() {
    vec2 q = mod(floor(gl_FragCoord.xy), 2.0);
    return q * vec2(dFdx(q.x), dFdy(q.y));
}

// The uv to read a map at, given its derivatives gx = dFdx(uv), gy = dFdy(uv) and the
// pixel's blockLane(): uv itself when the footprint is within the limits above; otherwise
// the uv of the block's first pixel moved by the bounded derivatives. A footprint past
// 1e5 uv units (degenerate geometry, or not a number) reads about the map's mean.
vec2 boundedFootprintUV(vec2 uv, vec2 gx, vec2 gy, vec2 lane) {
    float lx = length(gx), ly = length(gy);
    float longSide = max(lx, ly);
    if (longSide <= kMaxMapFootprint && min(lx, ly) * kMaxMapAnisotropy >= longSide) return uv;
    vec2 base = uv - lane.x * gx - lane.y * gy;
    if (!(longSide < 1e5)) {
        base = vec2(0.0);
        gx = vec2(kMaxMapFootprint, 0.0);
        gy = vec2(0.0, kMaxMapFootprint);
        lx = ly = longSide = kMaxMapFootprint;
    }
    // The short side, along its own direction (across the long one when it has none),
    // widened to 1/8 of the long side.
    float shortSide = longSide / kMaxMapAnisotropy;
    if (lx < shortSide) gx = (lx > 0.0 ? gx / lx : vec2(-gy.y, gy.x) / ly) * shortSide;
    if (ly < shortSide) gy = (ly > 0.0 ? gy / ly : vec2(-gx.y, gx.x) / lx) * shortSide;
    float scale = min(1.0, kMaxMapFootprint / longSide);
    return base + (lane.x * gx + lane.y * gy) * scale;
}
