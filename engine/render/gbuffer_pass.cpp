#include "engine/render/renderer_internal.h"

// The G-buffer pass: opaque and cut-out draws into albedo, normals, emissive, velocity and
// depth, batched into instanced draws by mesh, level of detail and material. Also the
// material and model uniforms every mesh-drawing program shares.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace velko {

namespace {

void bindUnit(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// A map counts only with a GL texture: a released one (name 0) would sample black.
bool hasTexture(const Texture* t) { return t != nullptr && t->id != 0; }

// Switches a G-buffer variant fixes at compile time, as key bits, and the shader macro each
// sets (1 with the bit, 0 without). A map the material lacks reads a one-texel default, so
// leaving its read out gives the same surface; the vertex switches leave out the instance
// and skinning paths a draw does not take. MAP_FOOTPRINT reads the maps with the footprint of
// the scene's jittered samples (material.glsl), in frames drawn below full size only; FLAT_FACES reads
// normal, colour and tangent from each triangle's last corner (faces.glsl), for the meshes
// drawn over shared corners (Mesh::chunksShareFaceCorners). MESH_EXTRA reads a mesh's extra
// records (mesh.vert: the second uv set, vertex-colour alpha) and UNLIT writes an unlit
// material's colour alone (gbuffer.frag), for the few draws that have them. MAP_ANISOTROPY_*
// bound the maps' footprints at a texture filtering of 16, 4 or 2 (footprint.glsl).
constexpr RendererCore::VariantSwitch kGBufferSwitches[] = {
    {1u << 0, "uHasNormalMap"}, {1u << 1, "uHasHeightMap"}, {1u << 2, "uHasDetailNormal"},
    {1u << 3, "BASE_MAP"},      {1u << 4, "MR_MAP"},        {1u << 5, "OCCLUSION_MAP"},
    {1u << 6, "EMISSIVE_MAP"},  {1u << 7, "ALPHA_TEST"},    {1u << 8, "uInstanced"},
    {1u << 9, "uSkinned"},      {1u << 10, "MAP_FOOTPRINT"}, {1u << 11, "FLAT_FACES"},
    {1u << 12, "MESH_EXTRA"},   {1u << 13, "UNLIT"},        {1u << 14, "MAP_ANISOTROPY_16"},
    {1u << 15, "MAP_ANISOTROPY_4"}, {1u << 16, "MAP_ANISOTROPY_2"},
};
constexpr uint32_t kFlatFacesBit = 1u << 11;
constexpr uint32_t kMeshExtraBit = 1u << 12;
constexpr uint32_t kUnlitBit = 1u << 13;

// The key bit of a texture filtering's footprint switch (mapAnisotropyMacro), 0 for none.
uint32_t anisotropyBit(int maxAnisotropy) {
    const char* macro = mapAnisotropyMacro(maxAnisotropy);
    for (const RendererCore::VariantSwitch& s : kGBufferSwitches)
        if (macro != nullptr && std::string_view(s.macro) == macro) return s.bit;
    return 0u;
}

// The switches of a draw's mesh and material's glTF extensions (none for most draws).
uint32_t extensionBits(const DrawRecord& d) {
    uint32_t key = 0;
    if (d.mesh->extraVbo != 0) key |= kMeshExtraBit;
    if (d.material.extensions != nullptr && d.material.extensions->unlit) key |= kUnlitBit;
    return key;
}

}  // namespace

RendererCore::MaterialMaps RendererCore::materialMaps(const Material& m, bool gbufferFeatures) const {
    MaterialMaps maps;
    maps.height = gbufferFeatures && hasTexture(m.heightMap) && settings.parallaxSteps >= 1 && !thumbnail;
    maps.detail = gbufferFeatures && hasTexture(m.detailNormalMap);
    return maps;
}

uint32_t RendererCore::gbufferKey(const Material& m, bool skinned, bool instanced) const {
    const MaterialMaps maps = materialMaps(m, true);
    const bool emissive = hasTexture(m.emissiveMap) && (m.emissive.x != 0.0f || m.emissive.y != 0.0f ||
                                                        m.emissive.z != 0.0f);
    const bool flags[] = {hasTexture(m.normalMap), maps.height, maps.detail, hasTexture(m.baseColorMap),
                          hasTexture(m.metallicRoughnessMap), hasTexture(m.occlusionMap) && m.occlusionStrength != 0.0f,
                          emissive, !(m.alphaCutoff <= 0.0f && m.opacity >= 0.0f), instanced, skinned,
                          sceneView.belowFullSize};
    uint32_t key = anisotropyBit(settings.maxAnisotropy);
    for (size_t i = 0; i < std::size(flags); ++i)
        if (flags[i]) key |= kGBufferSwitches[i].bit;
    return key;
}

Shader& RendererCore::gbufferVariant(uint32_t key) {
    return keyedVariant(gbufferProgram, mGBufferVariants, key, kGBufferSwitches);
}

void RendererCore::setMaterialUniforms(Shader& program, const Material& m, bool gbufferFeatures) {
    // The material's own maps and their uv transforms (the glTF block's are the forward
    // pass's, setSurfaceLayers).
    for (size_t k = 0; k < kMaterialViewCount; ++k) {
        const TextureView& view = kTextureViews[k];
        bindMap(unit::kTextureViewUnits[k], m.*view.map, view.flatNormal ? flatNormalTexture : whiteTexture);
        setUvRows(program, view.uvRows, m.*view.uv);
    }

    program.setVec3("uBaseColor", m.baseColor);
    program.setVec3("uEmissive", m.emissive);
    program.setFloat("uMetallic", m.metallic);
    program.setFloat("uRoughness", m.roughness);
    program.setFloat("uOpacity", m.opacity);
    program.setFloat("uAlphaCutoff", m.alphaCutoff);
    program.setFloat("uNormalScale", m.normalScale);
    program.setFloat("uOcclusionStrength", hasTexture(m.occlusionMap) ? m.occlusionStrength : 0.0f);
    program.setInt("uHasNormalMap", hasTexture(m.normalMap) ? 1 : 0);
    program.setInt("uWater", m.water ? 1 : 0);
    program.setVec2("uNormalUVRotation", Vec2{std::cos(m.normalUV.rotation), std::sin(m.normalUV.rotation)});

    // Units the material leaves empty hold 1x1 defaults, never another map: the software
    // rasteriser runs the switched-off parallax and detail reads too, and on a real map with
    // the raw uvs of a quantized mesh (derivatives in the thousands) anisotropic filtering
    // takes minutes per frame.
    const MaterialMaps maps = materialMaps(m, gbufferFeatures);
    const bool height = maps.height, detail = maps.detail;
    // The lit programs keep the light lists where the G-buffer keeps these maps: their height
    // and detail samplers read the defaults on units of their own.
    const int heightUnit = gbufferFeatures ? unit::kHeightMap : unit::kNoHeightMap;
    const int detailUnit = gbufferFeatures ? unit::kDetailMap : unit::kNoDetailMap;
    bindUnit(heightUnit, height ? m.heightMap->id : whiteTexture);
    bindMap(detailUnit, detail ? m.detailNormalMap : nullptr, flatNormalTexture);
    program.setInt("uHeightMap", heightUnit);
    program.setInt("uHasHeightMap", height ? 1 : 0);
    program.setInt("uDetailNormalMap", detailUnit);
    program.setInt("uHasDetailNormal", detail ? 1 : 0);
    program.setFloat("uHeightScale", m.heightScale);
    program.setFloat("uDetailScale", m.detailScale);
    program.setFloat("uDetailStrength", m.detailStrength);
    program.setInt("uParallaxSteps", std::clamp(settings.parallaxSteps, 1, 64));
    program.setFloat("uClearCoat", gbufferFeatures ? m.clearCoat : 0.0f);
    program.setFloat("uSubsurface", gbufferFeatures ? m.subsurface : 0.0f);
    glActiveTexture(GL_TEXTURE0);

    if (m.twoSided)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
}

static_assert(std::size(unit::kTextureViewUnits) == kTextureViewCount, "a unit for each texture view");

void setMaterialUnits(Shader& program) {
    for (size_t k = 0; k < kMaterialViewCount; ++k) program.setInt(kTextureViews[k].sampler, unit::kTextureViewUnits[k]);
}

void RendererCore::setModelUniforms(Shader& program, const DrawRecord& draw) {
    bindSkinning(program, draw);
    program.setMat4("uModel", draw.model);
    program.setMat4("uNormalMat", transpose(inverse(draw.model)));
    program.setMat4("uPrevModel", draw.prevModel);
}

bool RendererCore::drawsByRuns(const DrawRecord& draw, int level, int instances, RunsInto target,
                               MeshVertices vertices) const {
    if (instances != 1 || level > 0 || draw.skin != nullptr || draw.mesh == nullptr || draw.mesh->chunks().empty())
        return false;
    return target == RunsInto::ShadowMap ? vertices == MeshVertices::PositionsOnly : sceneView.belowFullSize;
}

uint64_t RendererCore::drawChunksInView(const DrawRecord& draw, const Frustum& inView, MeshVertices vertices) {
    const Mesh& mesh = *draw.mesh;
    uint64_t leftOut = 0;
    int runFirst = 0, runCount = 0;
    for (const MeshChunk& chunk : mesh.chunks()) {
        if (inView.intersectsSphere(transformPoint(draw.model, chunk.center), chunk.radius * draw.scale)) {
            if (runCount == 0) runFirst = chunk.firstIndex;
            runCount += chunk.indexCount;
            continue;
        }
        leftOut += static_cast<uint64_t>(chunk.indexCount / 3);
        mesh.drawChunks(runFirst, runCount, vertices);
        runCount = 0;
    }
    mesh.drawChunks(runFirst, runCount, vertices);
    return leftOut;
}

void RendererCore::renderGBuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.gbufferFbo);
    const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
    glDrawBuffers(4, buffers);
    glViewport(0, 0, sceneView.width, sceneView.height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDepthMask(GL_TRUE);
    // In a corner of larger targets (dynamic resolution) only the corner is cleared: nothing
    // reads beyond it.
    if (sceneView.inCorner) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, sceneView.width, sceneView.height);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    if (sceneView.inCorner) glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBindSampler(unit::kHeightMap, parallaxSampler);

    // Each run draws with the variant for its material's maps and its vertex path: a pixel
    // runs only the reads its material has (the same surfaces as the uniform-driven build).
    Shader* program = nullptr;
    auto useProgram = [&](uint32_t key) {
        Shader& next = gbufferVariant(key);
        if (&next == program) return;
        program = &next;
        Shader& p = next;
        p.use();
        p.setMat4("uViewProj", viewProj);
        p.setMat4("uViewProjFlat", viewProjFlat);
        p.setMat4("uPrevViewProj", prevViewProjFlat);
        p.setInt("uShadingModel", 0);
        p.setVec3("uViewPos", camera.position);
        p.setFloat("uMapFootprint", sceneView.mapFootprint);
        setMaterialUnits(p);
        p.setInt("uInstanced", 0);
    };

    // Entries in list order, skipping what the forward pass draws.
    mGBufferEntries.clear();
    for (size_t i = 0; i < draws.size(); ++i) {
        const DrawRecord& d = draws[i];
        if (d.material.blend || d.material.water || d.mesh == nullptr || drawnForwardOpaque(d)) continue;
        const uint64_t key = ownVertices(d) ? static_cast<uint64_t>(i) : materialKey(d.material);
        mGBufferEntries.push_back({&d, key});
    }
    sortGBufferEntries(mGBufferEntries);

    // Runs; every run of two or more gets its instance records in one upload.
    mRunStarts.clear();
    mRunOffsets.clear();
    mInstanceData.clear();
    for (size_t i = 0; i < mGBufferEntries.size();) {
        size_t j = i + 1;
        while (j < mGBufferEntries.size() && sameGBufferRun(mGBufferEntries[i], mGBufferEntries[j])) ++j;
        mRunStarts.push_back(i);
        mRunOffsets.push_back(mInstanceData.size() * sizeof(float));
        if (j - i >= 2) {
            for (size_t k = i; k < j; ++k) {
                const DrawRecord& d = *mGBufferEntries[k].draw;
                mInstanceData.insert(mInstanceData.end(), d.model.m, d.model.m + 16);
                mInstanceData.insert(mInstanceData.end(), d.prevModel.m, d.prevModel.m + 16);
            }
        }
        i = j;
    }
    if (!mInstanceData.empty()) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mInstanceData.size() * sizeof(float)),
                     mInstanceData.data(), GL_STREAM_DRAW);
    }

    // A big mesh drawn by runs (drawsByRuns: below full size) draws only those that reach into
    // the view the draws are made with (jittered): a run outside it draws no pixel.
    const Frustum inView = Frustum::fromMatrix(viewProj);
    for (size_t r = 0; r < mRunStarts.size(); ++r) {
        size_t begin = mRunStarts[r];
        size_t end = r + 1 < mRunStarts.size() ? mRunStarts[r + 1] : mGBufferEntries.size();
        const DrawRecord& first = *mGBufferEntries[begin].draw;
        const Mesh& mesh = *first.mesh;
        int count = static_cast<int>(end - begin);
        const bool inRuns = drawsByRuns(first, first.lod, count, RunsInto::GBuffer);
        uint32_t key = gbufferKey(first.material, count == 1 && first.skin != nullptr, count > 1);
        if (inRuns && mesh.chunksShareFaceCorners()) key |= kFlatFacesBit;
        key |= extensionBits(first);
        useProgram(key);
        Shader& p = *program;
        setMaterialUniforms(p, first.material, true);
        if ((key & kMeshExtraBit) != 0)
            p.setInt("uUVSets", first.material.extensions != nullptr ? first.material.extensions->uvSets : 0);
        setFrontFace(first);
        int levels = static_cast<int>(mesh.lods.size());
        int indexCount = first.lod > 0 && levels > 0 ? mesh.lods[static_cast<size_t>(std::min(first.lod, levels) - 1)].count
                                                     : mesh.indexCount;
        if (count == 1) {
            setModelUniforms(p, first);
            if (inRuns) {
                stats.trianglesLeftOut += drawChunksInView(first, inView);
            } else {
                drawMeshOf(first, first.lod);
            }
        } else {
            p.setInt("uSkinned", 0);
            p.setInt("uInstanced", 1);
            mesh.drawInstanced(first.lod, instanceBuffer, mRunOffsets[r], count, true);
            p.setInt("uInstanced", 0);
            stats.instances += count;
        }
        if (mesh.indexCount > 0) {
            stats.drawCalls += 1;
            stats.triangles += static_cast<uint64_t>(indexCount / 3) * static_cast<uint64_t>(count);
        }
    }
    glBindSampler(unit::kHeightMap, 0);
    endMapSamplers();
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

}  // namespace velko
