#include "engine/render/renderer_internal.h"

// Sun shadows: the 2 x 2 cascade atlas, cascade fitting with bounding spheres and texel
// snapping, and the "Shadows" pass with per-cascade caster culling, shadow levels of
// detail, instanced runs and the far-cascade cache.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/render/gl_resources.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

void RendererCore::createShadowMap() {
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    shadows.shadowTileSize = std::clamp(settings.shadowMapSize, 256, std::max(256, maxTexture / 2));
    // The tiles wait for the first frame, which knows how many cascades it draws (a
    // thumbnail one: a quarter of the four cascades' 64 MB at 2048-texel tiles).
    makeShadowAtlas(0, 0);
}

void RendererCore::makeShadowAtlas(int columns, int rows) {
    deleteFramebuffer(shadows.shadowFbo);
    deleteTexture(shadows.shadowMap);
    shadows.atlasColumns = columns;
    shadows.atlasRows = rows;
    shadows.shadowMap = createShadowTexture(std::max(columns * shadows.shadowTileSize, 1),
                                            std::max(rows * shadows.shadowTileSize, 1), GL_DEPTH_COMPONENT24);
    shadows.shadowFbo = createDepthFramebuffer(shadows.shadowMap);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log(LogLevel::Error, "Shadow framebuffer incomplete");
    // Cleared once so that a cascade the cache skips before its first render reads as lit.
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadows.shadowCacheKey = 0;
}

// Below full size each cascade draws into a corner of its tile, the square root of the scale
// of it per side (in steps of 64 texels, 256 at least), moving or still: a frame of fewer scene
// pixels needs fewer shadow texels, and the root keeps the pixel's share of a texel below what
// the scale alone would give it (half the tile at half scale left penumbrae blotchier than a
// half-size picture's). Dynamic resolution climbs back to 1 when the camera stops, so its
// converged picture has whole tiles; at full size every tile is whole.
int RendererCore::shadowTileForFrame() const {
    const int tile = shadows.shadowTileSize;
    if (!sceneView.belowFullSize) return tile;
    const int scaled = static_cast<int>(std::ceil(static_cast<float>(tile) * std::sqrt(sceneView.scale) / 64.0f)) * 64;
    return std::clamp(scaled, std::min(256, tile), tile);
}

void RendererCore::fitCascades() {
    shadows.frameTile = shadowTileForFrame();
    int count = thumbnail ? 1 : std::min(settings.cascades, sun.cascades);
    shadows.cascadeCount = std::clamp(count, 1, 4);

    float nearPlane = std::max(camera.nearPlane, 0.05f);
    float farPlane = std::max(nearPlane + 1.0f, std::min(camera.farPlane, sun.shadowDistance));
    float largest = -1e30f, smallest = 1e30f;
    for (const DrawRecord& d : draws) {
        if (!d.visible || d.material.water || d.material.blend) continue;
        largest = std::max(largest, d.viewDepth + d.radius);
        smallest = std::min(smallest, d.viewDepth - d.radius);
    }
    if (largest > smallest) {
        nearPlane = std::min(farPlane - 1.0f, std::max(nearPlane, smallest));
        farPlane = std::min(farPlane, std::max(nearPlane + 1.0f, largest));
    }

    const float aspect = static_cast<float>(width) / static_cast<float>(std::max(height, 1));
    const float tanHalf = std::tan(camera.fovY * 0.5f);
    const float k = (aspect * aspect + 1.0f) * tanHalf * tanHalf;
    const Vec3 forward = safeNormalize(camera.target - camera.position);
    const Vec3 up = std::fabs(sun.direction.y) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const float tile = static_cast<float>(std::max(shadows.frameTile, 1));
    constexpr float kLogShare = 0.6f;
    constexpr float kLinearShare = 1.0f - kLogShare;  // 0.39999998 in single precision

    float previous = nearPlane;
    for (int i = 0; i < shadows.cascadeCount; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(shadows.cascadeCount);
        const float split = kLogShare * nearPlane * std::pow(farPlane / nearPlane, t) +
                            kLinearShare * (nearPlane + t * (farPlane - nearPlane));
        float c = 0.5f * (previous + split) * (1.0f + k);
        float r;
        if (split <= c) {
            c = split;
            r = std::sqrt(k) * split;
        } else {
            r = std::sqrt(split * split * k + (split - c) * (split - c));
        }
        const float R = std::ceil(4.0f * r) / 4.0f;
        const Vec3 centre = camera.position + forward * c;
        const Mat4 lightView = lookAtMatrix(centre - sun.direction * (300.0f + R), centre, up);
        const Mat4 projection = orthoMatrix(-R, R, -R, R, 0.1f, 300.0f + 2.0f * R);
        const Mat4 M = projection * lightView;
        // Snap: the world origin lands on the same sub-texel phase every frame.
        const Vec4 origin = M * Vec4{0.0f, 0.0f, 0.0f, 1.0f};
        const float half = tile * 0.5f;
        const float vx = origin.x * half, vy = origin.y * half;
        const float ox = (std::round(vx) - vx) / half, oy = (std::round(vy) - vy) / half;
        shadows.cascadeViewProj[i] = Mat4::translation({ox, oy, 0.0f}) * M;
        shadows.cascadeLightView[i] = lightView;
        shadows.cascadeSplit[i] = split;
        shadows.cascadeRadius[i] = R;
        shadows.cascadeBias[i] = 1.5f * 2.0f * R / tile;
        previous = split;
    }
}

void RendererCore::renderShadows() {
    const int columns = shadows.cascadeCount > 1 ? 2 : 1, rows = shadows.cascadeCount > 2 ? 2 : 1;
    if (columns != shadows.atlasColumns || rows != shadows.atlasRows) makeShadowAtlas(columns, rows);

    CacheKey key;
    key.v3(sun.direction);
    key.i32(shadows.cascadeCount * 1000);
    key.i32(shadows.shadowTileSize * 1000);
    const bool force = !settings.shadowCache || thumbnail || key.h != shadows.shadowCacheKey;
    shadows.shadowCacheKey = key.h;

    beginShadowDepth(shadows.shadowFbo, 1.5f, 3.0f);
    glEnable(GL_SCISSOR_TEST);
    shadows.cascadesKept = 0;
    const int tile = shadows.shadowTileSize, used = shadows.frameTile;
    const bool follow = sceneView.belowFullSize;  // the tiles follow the scale
    for (int g = 0; g < shadows.cascadeCount; ++g) {
        const uint32_t phase = static_cast<uint32_t>(g) + frameIndex;
        // The far cascades change least from frame to frame: cascade 2 is drawn every other
        // frame, 3 every fourth. While the shadows follow the scale, each cascade from the
        // second on waits twice as long again (1 every other frame, 2 every fourth, 3 every
        // eighth): its caster geometry, the same at every scale, is most of what is left of
        // the pass. A cascade not drawn is read with the matrix and corner it was drawn with.
        const bool render = force || (follow ? phase % (1u << g) == 0
                                             : g < 2 || (g == 2 && phase % 2 == 0) || (g == 3 && phase % 4 == 0));
        if (!render) continue;

        const float R = shadows.cascadeRadius[g];
        const float texel = 2.0f * R / static_cast<float>(std::max(used, 1));
        CacheKey content;
        mCasters.clear();
        for (const DrawRecord& d : draws) {
            if (!castsShadow(d)) continue;
            const Vec3 c = transformPoint(shadows.cascadeLightView[g], d.center);
            if (std::fabs(c.x) > d.radius + R || std::fabs(c.y) > d.radius + R) continue;
            mCasters.push_back(shadowCaster(d, shadowLevelFor(d, texel)));
            hashShadowCaster(content, d);
        }
        // With the cache on, a tile that would be drawn again exactly as it stands is kept:
        // a still camera and scene re-render no cascade after the first frame.
        if (!force && content.h == shadows.cascadeContentKey[g] &&
            shadows.cascadeRenderedViewProj[g] == shadows.cascadeViewProj[g] && shadows.cascadeRenderedTile[g] == used) {
            ++shadows.cascadesKept;
            continue;
        }
        shadows.cascadeContentKey[g] = content.h;

        const int x = (g % 2) * tile, y = (g / 2) * tile;
        glViewport(x, y, used, used);
        glScissor(x, y, used, used);
        glClear(GL_DEPTH_BUFFER_BIT);
        shadows.cascadeRenderedViewProj[g] = shadows.cascadeViewProj[g];
        shadows.cascadeRenderedTile[g] = used;
        stats.shadowDrawCalls += drawShadowCasters(shadows.cascadeViewProj[g], mCasters);
    }
    endShadowDepth();
}

}  // namespace velko
