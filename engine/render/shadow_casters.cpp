#include "engine/render/renderer_internal.h"

// The depth-only drawing every shadow map shares (sun cascades, local tiles, probe and GI
// shadow maps): the GL state of a shadow render and the caster loop, which sorts the
// casters so that equal ones form instanced runs and turns face culling off and on only
// where two-sidedness changes (mirrored draws wind their fronts clockwise).

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/world/texture.h"

#include <algorithm>

namespace velko {

namespace {

// Switches a depth variant fixes at compile time, as key bits, and the shader macro each
// sets (1 with the bit, 0 without): a plain caster's vertices skip the instance and joint
// paths, and an opaque caster's program has no discard.
constexpr RendererCore::VariantSwitch kDepthSwitches[] = {
    {1u << 0, "uInstanced"}, {1u << 1, "uSkinned"}, {1u << 2, "ALPHA_TEST"}};

uint32_t depthVariantKey(bool instanced, bool skinned, bool alphaTest) {
    return (instanced ? 1u : 0u) | (skinned ? 2u : 0u) | (alphaTest ? 4u : 0u);
}

}  // namespace

Shader& RendererCore::depthVariant(bool instanced, bool skinned, bool alphaTest) {
    return keyedVariant(depthProgram, mDepthVariants, depthVariantKey(instanced, skinned, alphaTest), kDepthSwitches);
}

ShadowCasterEntry shadowCaster(const DrawRecord& draw, int level) {
    return {&draw, level, draw.material.alphaCutoff > 0.0f ? draw.material.baseColorMap : nullptr};
}

void RendererCore::beginShadowDepth(GLuint fbo, float offsetFactor, float offsetUnits) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(offsetFactor, offsetUnits);
    glActiveTexture(GL_TEXTURE0);
}

void RendererCore::useDepthVariant(Shader& variant, const Mat4& viewProj) {
    variant.use();
    variant.setInt("uBaseMap", unit::kShadowBase);
    variant.setInt("uJointMatrices", unit::kJoints);
    if (&variant == &depthProgram) {
        variant.setInt("uInstanced", 0);
        variant.setInt("uSkinned", 0);
    }
    variant.setMat4("uViewProj", viewProj);
}

void RendererCore::setCasterCutOut(Shader& program, const ShadowCasterEntry& caster) {
    const Material& m = caster.draw->material;
    program.setFloat("uAlphaCutoff", m.alphaCutoff);
    setBaseUvRows(program, m.baseUV);
    if (m.alphaCutoff > 0.0f) bindMap(unit::kShadowBase, caster.alphaTexture, whiteTexture);
}

void RendererCore::endShadowDepth() {
    endMapSamplers();
    glFrontFace(GL_CCW);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

int RendererCore::drawShadowCasters(const Mat4& viewProj, std::vector<ShadowCasterEntry>& casters) {
    sortShadowCasters(casters);

    // Runs of equal unskinned casters, each drawn by one instanced call.
    mRunStarts.clear();
    mShadowRunOffsets.clear();
    mShadowInstances.clear();
    for (size_t i = 0; i < casters.size();) {
        size_t j = i + 1;
        if (!ownVertices(*casters[i].draw)) {
            while (j < casters.size() && !ownVertices(*casters[j].draw) && sameShadowRun(casters[i], casters[j])) ++j;
        }
        mRunStarts.push_back(i);
        mShadowRunOffsets.push_back(mShadowInstances.size() * sizeof(float));
        if (j - i >= 2) {
            for (size_t k = i; k < j; ++k) {
                const float* m = casters[k].draw->model.m;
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

    // Each run draws with the variant for its vertex path and cut-out test, the runs grouped
    // by variant so that each program is bound once. Depth-only draws under a less-than test
    // leave the same depths in any order.
    mShadowRunOrder.clear();
    for (size_t r = 0; r < mRunStarts.size(); ++r) {
        const size_t begin = mRunStarts[r];
        const size_t end = r + 1 < mRunStarts.size() ? mRunStarts[r + 1] : casters.size();
        const DrawRecord& d = *casters[begin].draw;
        const uint64_t key = depthVariantKey(end - begin > 1, end - begin == 1 && d.skin != nullptr,
                                             d.material.alphaCutoff > 0.0f);
        mShadowRunOrder.push_back(key << 32 | r);
    }
    std::sort(mShadowRunOrder.begin(), mShadowRunOrder.end());

    // A big mesh drawn by runs (drawsByRuns) draws only those that reach into the map's volume:
    // the others would be clipped away whole, so the depths are the same.
    Frustum volume;
    bool haveVolume = false;
    Shader* program = nullptr;
    uint32_t programKey = ~0u;  // the variant key `program` was looked up for
    bool culling = true;  // as beginShadowDepth leaves it
    for (const uint64_t order : mShadowRunOrder) {
        const size_t r = static_cast<size_t>(order & 0xffffffffu);
        const size_t begin = mRunStarts[r];
        const size_t end = r + 1 < mRunStarts.size() ? mRunStarts[r + 1] : casters.size();
        const ShadowCasterEntry& first = casters[begin];
        const DrawRecord& d = *first.draw;
        const Material& m = d.material;
        const int count = static_cast<int>(end - begin);
        // The runs come sorted by key: the variant is looked up once per key, not per run.
        const uint32_t key = static_cast<uint32_t>(order >> 32);
        if (key != programKey) {
            programKey = key;
            Shader& variant = keyedVariant(depthProgram, mDepthVariants, key, kDepthSwitches);
            if (&variant != program) {
                program = &variant;
                useDepthVariant(variant, viewProj);
            }
        }
        Shader& p = *program;
        // Only the uniform-driven fallback reads the vertex-path switches; a variant has
        // them as constants.
        const bool fallback = &p == &depthProgram;
        setCasterCutOut(p, first);
        if (m.twoSided == culling) {
            culling = !m.twoSided;
            if (culling) glEnable(GL_CULL_FACE);
            else glDisable(GL_CULL_FACE);
        }
        setFrontFace(d);  // runs never mix mirrored and unmirrored draws
        // Depth alone needs the positions alone, unless the cut-out test reads the corners' UVs.
        const MeshVertices vertices = m.alphaCutoff > 0.0f ? MeshVertices::All : MeshVertices::PositionsOnly;
        if (count == 1) {
            if (d.skin != nullptr) {
                if (fallback) p.setInt("uSkinned", 1);
                p.setInt("uJointRow", d.jointRow);
            }
            p.setMat4("uMVP", viewProj * d.model);
            if (drawsByRuns(d, first.level, count, RunsInto::ShadowMap, vertices)) {
                if (!haveVolume) volume = Frustum::fromMatrix(viewProj);
                haveVolume = true;
                drawChunksInView(d, volume, vertices);
            } else {
                drawMeshOf(d, first.level, vertices);
            }
            if (d.skin != nullptr && fallback) p.setInt("uSkinned", 0);
        } else {
            if (fallback) p.setInt("uInstanced", 1);
            d.mesh->drawInstanced(first.level, instanceBuffer, mShadowRunOffsets[r], count, false, vertices);
            if (fallback) p.setInt("uInstanced", 0);
        }
        stats.drawCalls += 1;
    }
    if (!culling) glEnable(GL_CULL_FACE);
    return static_cast<int>(casters.size());
}

}  // namespace velko
