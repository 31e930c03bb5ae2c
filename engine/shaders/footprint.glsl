// footprint.glsl: map reads with a footprint the anisotropic filter can take (fragment
// stages only: it reads gl_FragCoord and takes derivatives).
//
// The filter of an anisotropic map read (at most N:1, N the renderer's texture filtering,
// RendererSettings::maxAnisotropy) takes its footprint from the spread of the read's uvs over
// the pixel's 2 x 2 block. The software rasteriser's filter picks the mip level from the
// footprint's short side whatever its length ratio and whatever N, then visits every texel
// of the footprint's bounding box at that level (one loop for the whole block, as long as its
// widest pixel needs); at the smallest level the box grows with the footprint itself. A face seen almost edge-on (a shelf top at eye
// height, a third of a pixel high and thousands of texels long) or a map repeated hundreds
// of times across one pixel then costs minutes for a single pixel, or never ends when the
// box's float arithmetic breaks down. The reads below therefore hand the filter a footprint
// it is meant to take: the short side at least 1/N of the long one, which is what an N:1
// filter reads (it picks its level from the long side / N), and the long side at most
// kMaxMapFootprint uv units, beyond which every level left is the map's mean. Footprints
// within both limits keep their uvs exactly.

// The maps' most anisotropy, the frame's texture filtering (RendererSettings::maxAnisotropy):
// MAP_ANISOTROPY_16, _4 or _2 set to 1 name the filtering of the programs of such a frame;
// without them it is 8, or 1, whose trilinear reads take their level from the long side and
// see the bound only past kMaxMapFootprint.
#ifndef MAP_ANISOTROPY_16
#define MAP_ANISOTROPY_16 0
#endif
#ifndef MAP_ANISOTROPY_4
#define MAP_ANISOTROPY_4 0
#endif
#ifndef MAP_ANISOTROPY_2
#define MAP_ANISOTROPY_2 0
#endif
#if MAP_ANISOTROPY_16
const float kMaxMapAnisotropy = 16.0;
#elif MAP_ANISOTROPY_4
const float kMaxMapAnisotropy = 4.0;
#elif MAP_ANISOTROPY_2
const float kMaxMapAnisotropy = 2.0;
#else
const float kMaxMapAnisotropy = 8.0;
#endif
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
    // widened to 1/N of the long side.
    float shortSide = longSide / kMaxMapAnisotropy;
    if (lx < shortSide) gx = (lx > 0.0 ? gx / lx : vec2(-gy.y, gy.x) / ly) * shortSide;
    if (ly < shortSide) gy = (ly > 0.0 ? gy / ly : vec2(-gx.y, gx.x) / lx) * shortSide;
    float scale = min(1.0, kMaxMapFootprint / longSide);
    return base + (lane.x * gx + lane.y * gy) * scale;
}
