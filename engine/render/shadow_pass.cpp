#include "engine/render/renderer.h"

// Sun shadows: the 2 x 2 cascade atlas, cascade fitting with bounding spheres and texel
// snapping, and the "Shadows" pass with per-cascade caster culling, shadow levels of
// detail, instanced runs and the far-cascade cache.

#include "engine/render/lighting_internal.h"
#include "engine/gpu/mesh.h"
#include "engine/world/texture.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

void setBaseUvRows(Shader& program, const UvTransform& t) {
    const float c = std::cos(t.rotation), s = std::sin(t.rotation);
    const Vec3 rows[2] = {{c * t.scale.x, s * t.scale.y, t.offset.x}, {-s * t.scale.x, c * t.scale.y, t.offset.y}};
    program.setVec3Array("uBaseUV", rows, 2);
}

int shadowLevelFor(const DrawRecord& draw, float texel) {
    if (draw.mesh == nullptr) return 0;
    for (size_t k = draw.mesh->lods.size(); k >= 1; --k)
        if (draw.mesh->lods[k - 1].error * draw.scale <= texel) return static_cast<int>(k);
    return 0;
}

bool castsShadow(const DrawRecord& d) {
    return d.mesh != nullptr && d.material.castShadows && !d.material.water && !d.material.blend;
}

void setFrontFace(const DrawRecord& d) { glFrontFace(d.mirrored ? GL_CW : GL_CCW); }

void Renderer::createShadowMap() {
    if (shadowFbo != 0) glDeleteFramebuffers(1, &shadowFbo);
    if (shadowMap != 0) glDeleteTextures(1, &shadowMap);
    shadowFbo = shadowMap = 0;
    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    shadowTileSize = std::clamp(settings.shadowMapSize, 256, std::max(256, maxTexture / 2));
    const int size = 2 * shadowTileSize;

    glGenTextures(1, &shadowMap);
    glBindTexture(GL_TEXTURE_2D, shadowMap);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);

    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log(LogLevel::Error, "Shadow framebuffer incomplete");
    // Cleared once so that a cascade the cache skips before its first render reads as lit.
    glClear(GL_DEPTH_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    shadowCacheKey = 0;
}

void Renderer::fitCascades() {
    int count = thumbnail ? 1 : std::min(settings.cascades, sun.cascades);
    cascadeCount = std::clamp(count, 1, 4);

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
    const float tile = static_cast<float>(std::max(shadowTileSize, 1));
    constexpr float kLogShare = 0.6f;
    constexpr float kLinearShare = 1.0f - kLogShare;  // 0.39999998 in single precision

    float previous = nearPlane;
    for (int i = 0; i < cascadeCount; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(cascadeCount);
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
        cascadeViewProj[i] = Mat4::translation({ox, oy, 0.0f}) * M;
        cascadeLightView[i] = lightView;
        cascadeSplit[i] = split;
        cascadeRadius[i] = R;
        cascadeBias[i] = 1.5f * 2.0f * R / tile;
        previous = split;
    }
}

void Renderer::renderShadows() {
    CacheKey key;
    key.v3(sun.direction);
    key.i32(cascadeCount * 1000);
    key.i32(shadowTileSize * 1000);
    const bool force = !settings.shadowCache || thumbnail || key.h != shadowCacheKey;
    shadowCacheKey = key.h;

    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    Shader& p = depthProgram;
    p.use();
    p.setInt("uBaseMap", 0);
    p.setInt("uInstanced", 0);
    glActiveTexture(GL_TEXTURE0);

    const int tile = shadowTileSize;
    for (int g = 0; g < cascadeCount; ++g) {
        const uint32_t phase = static_cast<uint32_t>(g) + frameIndex;
        const bool render = g < 2 || force || (g == 2 && phase % 2 == 0) || (g == 3 && phase % 4 == 0);
        if (!render) continue;
        const int x = (g % 2) * tile, y = (g / 2) * tile;
        glViewport(x, y, tile, tile);
        glScissor(x, y, tile, tile);
        glClear(GL_DEPTH_BUFFER_BIT);
        cascadeRenderedViewProj[g] = cascadeViewProj[g];

        const float R = cascadeRadius[g];
        const float texel = 2.0f * R / static_cast<float>(std::max(tile, 1));
        mCasters.clear();
        for (const DrawRecord& d : draws) {
            if (!castsShadow(d)) continue;
            const Vec3 c = transformPoint(cascadeLightView[g], d.center);
            if (std::fabs(c.x) > d.radius + R || std::fabs(c.y) > d.radius + R) continue;
            const Texture* alpha = d.material.alphaCutoff > 0.0f ? d.material.baseColorMap : nullptr;
            mCasters.push_back({&d, shadowLevelFor(d, texel), alpha});
        }
        sortShadowCasters(mCasters);

        mRunStarts.clear();
        mShadowRunOffsets.clear();
        mShadowInstances.clear();
        for (size_t i = 0; i < mCasters.size();) {
            size_t j = i + 1;
            if (mCasters[i].draw->skin == nullptr) {
                while (j < mCasters.size() && mCasters[j].draw->skin == nullptr && sameShadowRun(mCasters[i], mCasters[j]))
                    ++j;
            }
            mRunStarts.push_back(i);
            mShadowRunOffsets.push_back(mShadowInstances.size() * sizeof(float));
            if (j - i >= 2) {
                for (size_t k = i; k < j; ++k) {
                    const float* m = mCasters[k].draw->model.m;
                    mShadowInstances.insert(mShadowInstances.end(), m, m + 16);
                }
            }
            i = j;
        }
        if (!mShadowInstances.empty()) {
            glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mShadowInstances.size() * sizeof(float)),
                         mShadowInstances.data(), GL_STREAM_DRAW);
        }

        p.setMat4("uViewProj", cascadeViewProj[g]);
        for (size_t r = 0; r < mRunStarts.size(); ++r) {
            const size_t begin = mRunStarts[r];
            const size_t end = r + 1 < mRunStarts.size() ? mRunStarts[r + 1] : mCasters.size();
            const ShadowCasterEntry& first = mCasters[begin];
            const DrawRecord& d = *first.draw;
            const Material& m = d.material;
            p.setFloat("uAlphaCutoff", m.alphaCutoff);
            setBaseUvRows(p, m.baseUV);
            if (m.alphaCutoff > 0.0f)
                glBindTexture(GL_TEXTURE_2D, first.alphaTexture != nullptr && first.alphaTexture->id != 0
                                                 ? first.alphaTexture->id
                                                 : whiteTexture);
            if (m.twoSided) glDisable(GL_CULL_FACE);
            setFrontFace(d);
            const int count = static_cast<int>(end - begin);
            if (count == 1) {
                bindSkinning(p, d);
                p.setMat4("uMVP", cascadeViewProj[g] * d.model);
                d.mesh->draw(first.level);
                p.setInt("uSkinned", 0);
            } else {
                p.setInt("uSkinned", 0);
                p.setInt("uInstanced", 1);
                d.mesh->drawInstanced(first.level, instanceBuffer, mShadowRunOffsets[r], count, false);
                p.setInt("uInstanced", 0);
            }
            if (m.twoSided) glEnable(GL_CULL_FACE);
            stats.drawCalls += 1;
            stats.shadowDrawCalls += count;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glFrontFace(GL_CCW);
}

}  // namespace velko
