#include "engine/render/renderer_internal.h"

// The global-illumination probe volume: the probe grid over the volume's box, the capture
// atlases, the static-scene key and capture schedule, the per-probe capture of albedo,
// normal, distance and emissive, and the GI shadow map. Relighting is gi_relight.cpp.

#include "engine/render/gl_resources.h"
#include "engine/render/pass_helpers.h"
#include "engine/world/texture.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace velko {

namespace {

constexpr int kProbesPerRow = 85;
constexpr int kFace = 8;                  // texels per face edge
constexpr int kTileWidth = 6 * kFace;     // one probe's six faces side by side
constexpr int kMaxProbes = 4096;
constexpr int kShadowSize = 2048;
// Largest half size of a volume's box, metres.
constexpr float kMaxHalfSize = 1.0e8f;

// Draws the GI capture keeps: opaque, unskinned, at least 1 m across, never moved.
bool giEligible(const DrawRecord& d, const std::unordered_set<uint64_t>& moving) {
    if (d.mesh == nullptr || d.material.blend || d.skin != nullptr || d.radius < 1.0f) return false;
    if (d.objectId != 0 && moving.count(d.objectId) != 0) return false;
    return std::equal(d.model.m, d.model.m + 16, d.prevModel.m);
}

}  // namespace

// --- Grid and keys (no GL) ---------------------------------------------------------------------

GIGrid giGridFor(const GIVolume& v) {
    // Half sizes of at least 0.5 m; a NaN takes the smallest box, and sizes beyond any
    // world (an infinite one included) stop at kMaxHalfSize, so every count below stays
    // finite and the spacing growth ends.
    auto halfSize = [](float e) { return e > 0.5f ? std::min(e, kMaxHalfSize) : 0.5f; };
    const float hx = halfSize(v.extents.x);
    const float hy = halfSize(v.extents.y);
    const float hz = halfSize(v.extents.z);
    float sp = v.spacing > 0.25f ? std::min(v.spacing, kMaxHalfSize) : 0.25f;
    // Each count is capped at kMaxProbes before it becomes an integer: a product of three
    // such counts fits 64 bits, so the limit below is never skipped by an overflow.
    auto count = [&sp](float h) {
        return std::max<int64_t>(2, std::lround(std::min(2.0f * h / sp, static_cast<float>(kMaxProbes))));
    };
    int64_t l = count(hx), m = count(hy), n = count(hz);
    while (l * m * n > kMaxProbes) {
        sp *= 1.15f;
        l = count(hx);
        m = count(hy);
        n = count(hz);
    }
    GIGrid g;
    g.counts[0] = static_cast<int>(l);
    g.counts[1] = static_cast<int>(m);
    g.counts[2] = static_cast<int>(n);
    g.total = g.counts[0] * g.counts[1] * g.counts[2];
    g.cell = Vec3{2.0f * hx / static_cast<float>(l), 2.0f * hy / static_cast<float>(m), 2.0f * hz / static_cast<float>(n)};
    g.origin = v.center - Vec3{hx, hy, hz} + g.cell * 0.5f;
    return g;
}

uint64_t giLayoutKey(const GIGrid& g) {
    CacheKey key;
    key.v3(g.origin);
    key.v3(g.cell);
    for (int c : g.counts) key.i32(c * 1000);
    return key.h;
}

// --- The pass ----------------------------------------------------------------------------------

void RendererCore::renderGlobalIllumination() {
    gi.capturedLastFrame = 0;
    if (!giVolumeSet || thumbnail || !settings.gi) return;

    const GIGrid grid = giGridFor(giVolume);
    const uint64_t layout = giLayoutKey(grid);
    if (layout != gi.layoutKey) {
        destroyGIVolume();
        gi.layoutKey = layout;
        gi.grid = grid;
        gi.probesPerRow = kProbesPerRow;
        const int T = grid.total;
        gi.atlasWidth = std::min(T, kProbesPerRow) * kTileWidth;
        gi.atlasHeight = (T + kProbesPerRow - 1) / kProbesPerRow * kFace;
        const int aw = gi.atlasWidth, ah = gi.atlasHeight;
        gi.albedoAtlas = createTexture(aw, ah, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST, nullptr);
        gi.geometryAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        gi.emissiveAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        gi.radianceAtlas = createTexture(aw, ah, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
        const int shWidth = 4 * grid.counts[0], shHeight = grid.counts[1] * grid.counts[2];
        for (int i = 0; i < 2; ++i) {
            gi.sh[i] = createTexture(shWidth, shHeight, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, GL_NEAREST, nullptr);
            gi.shFbo[i] = createFramebuffer(gi.sh[i], 0);
        }
        gi.radianceFbo = createFramebuffer(gi.radianceAtlas, 0);
        glGenRenderbuffers(1, &gi.depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, gi.depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, aw, ah);
        glGenFramebuffers(1, &gi.captureFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, gi.captureFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gi.albedoAtlas, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, gi.geometryAtlas, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, gi.emissiveAtlas, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gi.depthBuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            log(LogLevel::Error, "GI capture framebuffer incomplete");

        gi.shadowMap = createShadowTexture(kShadowSize, GL_DEPTH_COMPONENT24);
        gi.shadowFbo = createDepthFramebuffer(gi.shadowMap);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        gi.capturePending = true;
        gi.cursor = 0;
        const float smallest = std::min({grid.cell.x, grid.cell.y, grid.cell.z});
        log(LogLevel::Info, "GI volume: %dx%dx%d probes, %.1f m apart", grid.counts[0], grid.counts[1],
            grid.counts[2], static_cast<double>(smallest));
    }
    gi.intensity = giVolume.intensity;

    if (gi.warmUp < 2) {
        ++gi.warmUp;
        return;
    }

    CacheKey scene;
    scene.u64(giGeneration);
    for (const DrawRecord& d : draws) {
        if (!giEligible(d, movingObjects)) continue;
        scene.mesh(d.mesh);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 3; ++r) scene.f(d.model.at(r, c) * 0.01f);
        scene.v3(d.material.baseColor);
        scene.v3(d.material.emissive);
    }
    if (scene.h != gi.staticKey) {
        gi.staticKey = scene.h;
        gi.capturePending = true;
        gi.cursor = 0;
    }
    if (gi.capturePending) {
        const int budget = giReady ? std::max(1, settings.giProbesPerFrame) : gi.grid.total;
        const int last = std::min(gi.grid.total, gi.cursor + budget);
        captureGIProbes(last);
    }

    CacheKey shadow;
    shadow.v3(sun.direction);
    shadow.u64(gi.staticKey);
    shadow.u64(gi.layoutKey);
    if (shadow.h != gi.shadowKey) {
        gi.shadowKey = shadow.h;
        renderGIShadow();
    }

    if (!gi.capturePending || giReady) relightGIVolume();
}

void RendererCore::captureGIProbes(int last) {
    glBindFramebuffer(GL_FRAMEBUFFER, gi.captureFbo);
    const GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
    glDrawBuffers(3, buffers);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    Shader& p = giCaptureProgram;
    p.use();
    setMaterialUnits(p);
    p.setInt("uInstanced", 0);

    // The eligible draws once; each face then culls them against its frustum.
    std::vector<const DrawRecord*>& eligible = mGICaptureDraws;
    eligible.clear();
    for (const DrawRecord& d : draws)
        if (giEligible(d, movingObjects)) eligible.push_back(&d);

    const GIGrid& g = gi.grid;
    const int L = g.counts[0], M = g.counts[1];
    const Mat4 projection = perspectiveFromTan(1.0f, 1.0f, 0.05f, 300.0f);
    for (int probe = gi.cursor; probe < last; ++probe) {
        const int x0 = kTileWidth * (probe % kProbesPerRow), y0 = kFace * (probe / kProbesPerRow);
        glScissor(x0, y0, kTileWidth, kFace);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const Vec3 cell{static_cast<float>(probe % L), static_cast<float>((probe / L) % M),
                        static_cast<float>(probe / (L * M))};
        const Vec3 position = g.origin + Vec3{cell.x * g.cell.x, cell.y * g.cell.y, cell.z * g.cell.z};
        p.setVec3("uProbePos", position);
        for (int face = 0; face < 6; ++face) {
            const CubeFace& f = kCubeFaces[face];
            glViewport(x0 + kFace * face, y0, kFace, kFace);
            glScissor(x0 + kFace * face, y0, kFace, kFace);
            const Mat4 faceVP = projection * lookAtMatrix(position, position + f.forward, f.up);
            p.setMat4("uViewProj", faceVP);
            p.setMat4("uViewProjFlat", faceVP);
            p.setMat4("uPrevViewProj", faceVP);
            const Frustum frustum = Frustum::fromMatrix(faceVP);
            for (const DrawRecord* d : eligible) {
                if (!frustum.intersectsSphere(d->center, d->radius)) continue;
                setModelUniforms(p, *d);
                setMaterialUniforms(p, d->material, false);
                glDisable(GL_CULL_FACE);  // a probe inside a solid must see its back faces
                setFrontFace(*d);         // which side is the back decides the normal
                const float dist = distance(d->center, position) - d->radius;
                d->mesh->draw(shadowLevelFor(*d, dist < 0.5f ? 0.125f : 0.25f * dist));
                stats.drawCalls += 1;
            }
        }
        ++gi.capturedLastFrame;
    }
    gi.cursor = last;
    if (last >= g.total) gi.capturePending = false;
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
    gi.shadowKey = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::renderGIShadow() {
    const Vec3 center = giVolume.center;
    const GIGrid& g = gi.grid;
    const Vec3 half{g.cell.x * static_cast<float>(g.counts[0]), g.cell.y * static_cast<float>(g.counts[1]),
                    g.cell.z * static_cast<float>(g.counts[2])};
    const float R = length(half * 0.5f) + 10.0f;
    const Vec3 d = safeNormalize(sun.direction);
    const Vec3 eye = center - d * (R + 200.0f);
    const Vec3 up = std::fabs(d.y) > 0.99f ? Vec3{0.0f, 0.0f, 1.0f} : Vec3{0.0f, 1.0f, 0.0f};
    const Mat4 lightView = lookAtMatrix(eye, center, up);
    gi.shadowViewProj = orthoMatrix(-R, R, -R, R, 0.1f, 200.0f + 2.0f * R) * lightView;
    const float texel = 2.0f * R / static_cast<float>(kShadowSize);
    gi.shadowBias = texel * 1.5f;
    const Vec3 side{lightView.at(0, 0), lightView.at(0, 1), lightView.at(0, 2)};
    const Vec3 lightUp{lightView.at(1, 0), lightView.at(1, 1), lightView.at(1, 2)};

    glViewport(0, 0, kShadowSize, kShadowSize);
    beginShadowDepth(gi.shadowFbo, 1.5f, 3.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    mOtherCasters.clear();
    for (const DrawRecord& dr : draws) {
        if (!castsShadow(dr)) continue;
        const Vec3 rel = dr.center - eye;
        if (std::fabs(dot(side, rel)) > dr.radius + R || std::fabs(dot(lightUp, rel)) > dr.radius + R) continue;
        mOtherCasters.push_back(shadowCaster(dr, shadowLevelFor(dr, texel)));
    }
    drawShadowCasters(gi.shadowViewProj, mOtherCasters);
    endShadowDepth();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RendererCore::destroyGIVolume() {
    deleteTexture(gi.albedoAtlas);
    deleteTexture(gi.geometryAtlas);
    deleteTexture(gi.emissiveAtlas);
    deleteTexture(gi.radianceAtlas);
    deleteTexture(gi.sh[0]);
    deleteTexture(gi.sh[1]);
    deleteTexture(gi.shadowMap);
    deleteFramebuffer(gi.captureFbo);
    deleteFramebuffer(gi.radianceFbo);
    deleteFramebuffer(gi.shFbo[0]);
    deleteFramebuffer(gi.shFbo[1]);
    deleteFramebuffer(gi.shadowFbo);
    if (gi.depthBuffer != 0) glDeleteRenderbuffers(1, &gi.depthBuffer);
    gi = GIState{};
    gi.grid = GIGrid{};
    gi.shadowViewProj = Mat4{};
    gi.intensity = 1.0f;
    giReady = false;
}

}  // namespace velko
