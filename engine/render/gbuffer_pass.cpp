#include "engine/render/renderer.h"

// The G-buffer pass: opaque and cut-out draws into albedo, normals, emissive, velocity and
// depth, batched into instanced draws by mesh, level of detail and material. Also the
// material and model uniforms every mesh-drawing program shares.

#include "engine/render/pass_helpers.h"
#include "engine/gpu/mesh.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Texture units of the material maps.
constexpr int kUnitBase = 5;
constexpr int kUnitNormal = 6;
constexpr int kUnitMR = 7;
constexpr int kUnitOcclusion = 8;
constexpr int kUnitEmissive = 9;
constexpr int kUnitHeight = 10;
constexpr int kUnitDetail = 11;
// Programs that read the lights keep light data on units 10 and 11 (and joints on 16):
// their height and detail samplers point at the defaults on units of their own.
constexpr int kUnitNoHeight = 17;
constexpr int kUnitNoDetail = 18;

void bindUnit(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

// Two rows of the KHR_texture_transform matrix translation x rotation x scale.
void setUvRows(Shader& program, const char* name, const UvTransform& t) {
    float c = std::cos(t.rotation), s = std::sin(t.rotation);
    const Vec3 rows[2] = {{c * t.scale.x, s * t.scale.y, t.offset.x}, {-s * t.scale.x, c * t.scale.y, t.offset.y}};
    program.setVec3Array(name, rows, 2);
}

// A map counts only with a GL texture: a released one (name 0) would sample black.
bool hasTexture(const Texture* t) { return t != nullptr && t->id != 0; }
GLuint textureName(const Texture* t, GLuint fallback) { return hasTexture(t) ? t->id : fallback; }

}  // namespace

void Renderer::setMaterialUniforms(Shader& program, const Material& m, bool gbufferFeatures) {
    bindUnit(kUnitBase, textureName(m.baseColorMap, whiteTexture));
    bindUnit(kUnitNormal, textureName(m.normalMap, flatNormalTexture));
    bindUnit(kUnitMR, textureName(m.metallicRoughnessMap, whiteTexture));
    bindUnit(kUnitOcclusion, textureName(m.occlusionMap, whiteTexture));
    bindUnit(kUnitEmissive, textureName(m.emissiveMap, whiteTexture));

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
    setUvRows(program, "uBaseUV", m.baseUV);
    setUvRows(program, "uNormalUV", m.normalUV);
    setUvRows(program, "uMRUV", m.metallicRoughnessUV);
    setUvRows(program, "uOcclusionUV", m.occlusionUV);
    setUvRows(program, "uEmissiveUV", m.emissiveUV);
    program.setVec2("uNormalUVRotation", Vec2{std::cos(m.normalUV.rotation), std::sin(m.normalUV.rotation)});

    // Units the material leaves empty hold 1x1 defaults, never another map: the software
    // rasteriser runs the switched-off parallax and detail reads too, and on a real map with
    // the raw uvs of a quantized mesh (derivatives in the thousands) anisotropic filtering
    // takes minutes per frame.
    bool height = gbufferFeatures && hasTexture(m.heightMap) && settings.parallaxSteps >= 1 && !thumbnail;
    bool detail = gbufferFeatures && hasTexture(m.detailNormalMap);
    const int heightUnit = gbufferFeatures ? kUnitHeight : kUnitNoHeight;
    const int detailUnit = gbufferFeatures ? kUnitDetail : kUnitNoDetail;
    bindUnit(heightUnit, height ? m.heightMap->id : whiteTexture);
    bindUnit(detailUnit, detail ? m.detailNormalMap->id : flatNormalTexture);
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

void Renderer::setModelUniforms(Shader& program, const DrawRecord& draw) {
    bindSkinning(program, draw);
    program.setMat4("uModel", draw.model);
    program.setMat4("uNormalMat", transpose(inverse(draw.model)));
    program.setMat4("uPrevModel", draw.prevModel);
}

void Renderer::renderGBuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, targets.gbufferFbo);
    const GLenum buffers[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                               GL_COLOR_ATTACHMENT3};
    glDrawBuffers(4, buffers);
    glViewport(0, 0, width, height);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);

    Shader& program = gbufferProgram;
    program.use();
    program.setMat4("uViewProj", viewProj);
    program.setMat4("uViewProjFlat", viewProjFlat);
    program.setMat4("uPrevViewProj", prevViewProjFlat);
    program.setInt("uShadingModel", 0);
    program.setVec3("uViewPos", camera.position);
    program.setInt("uBaseMap", kUnitBase);
    program.setInt("uNormalMap", kUnitNormal);
    program.setInt("uMRMap", kUnitMR);
    program.setInt("uOcclusionMap", kUnitOcclusion);
    program.setInt("uEmissiveMap", kUnitEmissive);
    program.setInt("uInstanced", 0);

    // Entries in list order, skipping what the forward pass draws.
    mGBufferEntries.clear();
    for (const DrawRecord& d : draws) {
        if (d.material.blend || d.material.water || d.mesh == nullptr) continue;
        uint64_t key = d.skin != nullptr ? static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&d))
                                         : materialKey(d.material);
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

    for (size_t r = 0; r < mRunStarts.size(); ++r) {
        size_t begin = mRunStarts[r];
        size_t end = r + 1 < mRunStarts.size() ? mRunStarts[r + 1] : mGBufferEntries.size();
        const DrawRecord& first = *mGBufferEntries[begin].draw;
        const Mesh& mesh = *first.mesh;
        setMaterialUniforms(program, first.material, true);
        setFrontFace(first);
        int count = static_cast<int>(end - begin);
        int levels = static_cast<int>(mesh.lods.size());
        int indexCount = first.lod > 0 && levels > 0 ? mesh.lods[static_cast<size_t>(std::min(first.lod, levels) - 1)].count
                                                     : mesh.indexCount;
        if (count == 1) {
            setModelUniforms(program, first);
            mesh.draw(first.lod);
        } else {
            program.setInt("uSkinned", 0);
            program.setInt("uInstanced", 1);
            mesh.drawInstanced(first.lod, instanceBuffer, mRunOffsets[r], count, true);
            program.setInt("uInstanced", 0);
            stats.instances += count;
        }
        if (mesh.indexCount > 0) {
            stats.drawCalls += 1;
            stats.triangles += static_cast<uint64_t>(indexCount / 3) * static_cast<uint64_t>(count);
        }
    }
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

}  // namespace velko
