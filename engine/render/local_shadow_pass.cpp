/*
 * Once a frame the lights are filtered and ranked, given runs of neighbouring tiles, and drawn
 * face by face into the atlas. Three records carry state between frames: localTileCache maps a
 * light's hash to its first tile, while localTileKeys and localTilePlaces say what depth a tile
 * holds. Making the atlas anew clears the first two, because its depth is gone. The tile size must
 * be set by createLocalShadowAtlas before renderLocalShadows runs. The results are left in
 * localShadowList, parallel to lights, and in localTileMatrices, indexed by tile.
 */
#include "engine/render/renderer_internal.h"

// Local light shadows: an 8 x 8 atlas of square depth tiles shared by the shadowed point
// (six tiles) and spot lights (one tile). Lights keep their tiles while they do not move,
// and a tile is re-rendered only when its light or one of its casters changed.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/world/texture.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velko {

namespace {

// An angle outside (0, 150] makes the light a point light: one of 160 degrees takes six tiles, not
// one.
bool isSpot(const Light& l) { return l.spotAngle > 0.0f && l.spotAngle <= 150.0f; }

}  // namespace

void RendererCore::createLocalShadowAtlas() {
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // Zero or less turns local shadows off. Otherwise eight tiles must fit across the largest
    // texture: with a limit of 16384 a tile is at most 2048. The inner max keeps the clamp's upper
    // bound from falling below its lower one.
    localShadows.localShadowTileSize = settings.localShadowSize <= 0
                              ? 0
                              : std::clamp(settings.localShadowSize, 64, std::max(64, maxTexture / 8));
    // The full atlas (32 MB at 512-texel tiles) waits for the first light that asks for a
    // tile; until then a 1 x 1 one, cleared to the far plane, stands in.
    makeLocalShadowAtlas(1);
}

// The status check and the clear act on the bound framebuffer, so they rely on
// createDepthFramebuffer leaving the new one bound.
void RendererCore::makeLocalShadowAtlas(int size) {
    deleteFramebuffer(localShadows.localShadowFbo);
    deleteTexture(localShadows.localShadowAtlas);
    localShadows.localTileCache.clear();
    // Key 0 means that a tile holds no usable depth. localTilePlaces needs no reset, since it is
    // compared only where the key is not 0.
    std::fill(std::begin(localShadows.localTileKeys), std::end(localShadows.localTileKeys), 0);

    localShadows.localShadowAtlasSize = size;
    localShadows.localShadowAtlas = createShadowTexture(size, GL_DEPTH_COMPONENT16);
    localShadows.localShadowFbo = createDepthFramebuffer(localShadows.localShadowAtlas);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log(LogLevel::Error, "Local shadow framebuffer incomplete");
    // glClear obeys the depth mask, so a mask left off by an earlier pass would leave the new
    // texture uncleared.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::renderLocalShadows() {
    // A first tile of -1 marks a light without shadow tiles, and stays for the lights that are
    // culled, over budget or not placed.
    localShadows.localShadowList.assign(lights.size(), Vec4{-1.0f, 0.0f, 0.0f, 0.0f});
    for (Mat4& m : localShadows.localTileMatrices) m = Mat4::zero();
    stats.localShadowCount = 0;
    if (localShadows.localShadowTileSize == 0 || thumbnail) {
        // Only the placement is forgotten. The tile keys stay, so a light that later lands on its
        // old tiles with the same content is not drawn again.
        localShadows.localTileCache.clear();
        return;
    }

    // Candidates, by priority, within the 64-tile budget.
    const Frustum view = Frustum::fromMatrix(viewProjFlat);
    std::vector<ShadowCandidate>& candidates = mShadowCandidates;
    candidates.clear();
    for (size_t i = 0; i < lights.size(); ++i) {
        const Light& l = lights[i];
        // Written as !(x > 0) so that a NaN range or intensity is rejected too.
        if (!l.castShadows || !(l.range > 0.0f) || !(l.intensity > 0.0f)) continue;
        if (!view.intersectsSphere(l.position, l.range)) continue;
        ShadowCandidate c;
        c.light = static_cast<int>(i);
        const bool spot = isSpot(l);
        c.tiles = spot ? 1 : 6;
        const float dist = distance(camera.position, l.position);
        // Inside its range a light's distance costs nothing. With intensity 2 and range 10 the
        // priority is 20 / 3.5 = 5.7 there, and 20 / 23.5 = 0.85 from 30 units away.
        c.priority = l.intensity * l.range / (0.25f * l.range + std::max(dist - l.range, 0.0f) + 1.0f);
        // The key takes in only what shapes the light's matrices. Intensity is left out, so a
        // flickering light keeps its tiles and their depth.
        CacheKey key;
        key.v3(l.position);
        key.f(l.range);
        key.f(spot ? l.spotAngle : 0.0f);
        if (spot) key.v3(safeNormalize(l.direction));
        c.key = key.h;
        candidates.push_back(c);
    }
    // A stable sort keeps equal priorities in light order, so ties at the edge of the budget do
    // not swap from frame to frame.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ShadowCandidate& a, const ShadowCandidate& b) { return a.priority > b.priority; });
    int budget = 0;
    size_t kept = 0;
    // The list ends at the first light that does not fit: after ten point lights (60 tiles) an
    // eleventh ends it, even if a spot light behind it would fit.
    while (kept < candidates.size() && budget + candidates[kept].tiles <= kLocalShadowTiles)
        budget += candidates[kept++].tiles;
    candidates.resize(kept);
    // This must come before the tiles are looked up, as a new atlas empties the cache and the
    // keys.
    if (!candidates.empty() && localShadows.localShadowAtlasSize != 8 * localShadows.localShadowTileSize)
        makeLocalShadowAtlas(8 * localShadows.localShadowTileSize);

    // Tiles: the cached ones first, then first fit.
    bool used[kLocalShadowTiles] = {};
    std::unordered_map<uint64_t, int>& nextCache = mNextTileCache;
    nextCache.clear();
    // Lights with cached tiles claim them before newcomers of any priority, which would otherwise
    // push them out and force redraws. Of two lights with the same key, only the first can reuse
    // the entry.
    for (ShadowCandidate& c : candidates) {
        auto it = localShadows.localTileCache.find(c.key);
        if (it == localShadows.localTileCache.end() || nextCache.count(c.key) != 0) continue;
        const int f = it->second;
        if (f < 0 || f + c.tiles > kLocalShadowTiles) continue;
        bool free = true;
        for (int t = f; t < f + c.tiles; ++t) free = free && !used[t];
        if (!free) continue;
        c.first = f;
        for (int t = f; t < f + c.tiles; ++t) used[t] = true;
        nextCache[c.key] = f;
    }
    for (ShadowCandidate& c : candidates) {
        if (c.first >= 0) continue;
        // A point light needs six tiles in a row. If the free ones are scattered it gets none,
        // even within the budget, and its first tile stays negative.
        for (int f = 0; f + c.tiles <= kLocalShadowTiles; ++f) {
            bool free = true;
            for (int t = f; t < f + c.tiles; ++t) free = free && !used[t];
            if (!free) continue;
            c.first = f;
            for (int t = f; t < f + c.tiles; ++t) used[t] = true;
            nextCache[c.key] = f;
            break;
        }
    }
    localShadows.localTileCache.swap(nextCache);

    beginShadowDepth(localShadows.localShadowFbo, 2.0f, 4.0f);
    // The viewport does not limit glClear; without the scissor, clearing one tile would wipe the
    // whole atlas.
    glEnable(GL_SCISSOR_TEST);

    const int tileSize = localShadows.localShadowTileSize;
    for (const ShadowCandidate& c : candidates) {
        if (c.first < 0) continue;
        const Light& l = lights[static_cast<size_t>(c.light)];
        const bool spot = c.tiles == 1;
        const float nearPlane = std::max(0.05f, 0.01f * l.range);
        const float farPlane = l.range;
        // The frustum is wider than the lit shape. A 90 degree spot gets tan(48 degrees) = 1.11; a
        // cube face of 512 texels gets 1.0078 instead of 1, about two spare texels on each side.
        const float tanHalf = spot ? std::tan(std::min(l.spotAngle + 6.0f, 156.0f) * 0.5f * 0.017453292f)
                                   : 1.0f + 4.0f / static_cast<float>(tileSize);
        const Mat4 projection = perspectiveFromTan(tanHalf, 1.0f, nearPlane, farPlane);
        for (int k = 0; k < c.tiles; ++k) {
            const int t = c.first + k;
            Mat4 lightView;
            if (spot) {
                const Vec3 dir = safeNormalize(l.direction);
                // Looking almost straight up or down, the Y axis is nearly parallel to the view
                // direction and gives no usable up vector, so Z takes over.
                const Vec3 up = std::fabs(dir.y) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
                lightView = lookAtMatrix(l.position, l.position + dir, up);
            } else {
                lightView = lookAtMatrix(l.position, l.position + kCubeFaces[k].forward, kCubeFaces[k].up);
            }
            const Mat4 matrix = projection * lightView;
            // Stored before the skips below: the matrices are zeroed every frame, and a tile that
            // keeps its depth still needs its own.
            localShadows.localTileMatrices[t] = matrix;
            const Frustum tileFrustum = Frustum::fromMatrix(matrix);

            mLocalCasters.clear();
            CacheKey place;
            place.u64(c.key);
            place.i32(k * 1000);
            place.i32(tileSize * 1000);
            // The content hash starts from the place hash and adds the casters, so a moved light
            // changes both and a moved caster only the content.
            CacheKey content = place;
            for (const DrawRecord& d : draws) {
                if (!castsShadow(d)) continue;
                const float dist = distance(d.center, l.position);
                if (dist > l.range + d.radius) continue;
                const Vec3& e = d.material.emissive;
                if (d.radius > dist && e.x + e.y + e.z > 0.0f) continue;  // a lamp around its own light
                if (!tileFrustum.intersectsSphere(d.center, d.radius)) continue;
                mLocalCasters.push_back(&d);
                hashShadowCaster(content, d);
            }
            if (content.h == localShadows.localTileKeys[t]) continue;
            // At half rate (SceneView::redrawsMovedShadowFaces) a face whose light, face and size
            // stand as they were shows casters that moved on odd frames only.
            const bool placed = localShadows.localTileKeys[t] != 0 && localShadows.localTilePlaces[t] == place.h;
            // The stored key is left as it was, so the difference is found again next frame and
            // the redraw is put off, not lost.
            if (placed && !sceneView.redrawsMovedShadowFaces) continue;
            localShadows.localTileKeys[t] = content.h;
            localShadows.localTilePlaces[t] = place.h;

            // Tiles run along rows of eight: tile 13 at 512 texels starts at x = 2560, y = 512.
            const int x = (t % 8) * tileSize, y = (t / 8) * tileSize;
            glViewport(x, y, tileSize, tileSize);
            glScissor(x, y, tileSize, tileSize);
            glClear(GL_DEPTH_BUFFER_BIT);
            mCasters.clear();
            for (const DrawRecord* d : mLocalCasters) {
                // World size of one shadow texel at the caster's nearest point, from which its
                // detail level is picked. With tanHalf 1, 512 texels, distance 10 and radius 1 it
                // is 2 / 512 x 9 = 0.035. The floor of 0.1 covers a light close to or inside the
                // sphere.
                const float texel = 2.0f * tanHalf / static_cast<float>(tileSize) *
                                    std::max(0.1f, distance(l.position, d->center) - d->radius);
                mCasters.push_back(shadowCaster(*d, shadowLevelFor(*d, texel)));
            }
            stats.shadowDrawCalls += drawShadowCasters(matrix, mCasters);
            stats.localShadowFaces += 1;
        }
        localShadows.localShadowList[static_cast<size_t>(c.light)] =
            Vec4{static_cast<float>(c.first), static_cast<float>(c.tiles), 2.0f * tanHalf / static_cast<float>(tileSize), 0.0f};
        stats.localShadowCount += 1;
    }
    endShadowDepth();
}

}  // namespace velko
