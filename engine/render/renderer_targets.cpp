#include "engine/render/renderer_internal.h"

// Sections: program table, settings, targets, init and teardown.

#include "engine/render/gl_resources.h"
#include "engine/render/shader_library.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace velko {

// --- Program table ---------------------------------------------------------------------------

namespace {

struct ProgramRow {
    Shader RendererCore::*program;
    const char* name;
    const char* vertex;
    const char* fragment;
};

// The programs of the passes the renderer has, in build order. Each later pass adds its
// row in its place (forward after "lighting", ssao and taa before "post"...).
const ProgramRow kPrograms[] = {
    {&RendererCore::gbufferProgram, "gbuffer", "mesh.vert", "gbuffer.frag"},
    {&RendererCore::lightingProgram, "lighting", "fullscreen.vert", "lighting.frag"},
    {&RendererCore::depthProgram, "depth", "depth.vert", "depth.frag"},
    {&RendererCore::postProgram, "post", "fullscreen.vert", "post.frag"},
    {&RendererCore::skyCaptureProgram, "sky capture", "fullscreen.vert", "capture.frag"},
    {&RendererCore::prefilterProgram, "prefilter", "fullscreen.vert", "prefilter.frag"},
    {&RendererCore::irradianceProgram, "irradiance", "fullscreen.vert", "irradiance.frag"},
    {&RendererCore::brdfProgram, "brdf", "fullscreen.vert", "brdf_lut.frag"},
    {&RendererCore::atmosphereTransmittanceProgram, "atmosphere transmittance", "fullscreen.vert",
     "atmos_transmittance.frag"},
    {&RendererCore::atmosphereMultiScatterProgram, "atmosphere multiple scattering", "fullscreen.vert",
     "atmos_multiscatter.frag"},
    {&RendererCore::atmosphereSkyViewProgram, "atmosphere sky view", "fullscreen.vert", "atmos_skyview.frag"},
    {&RendererCore::atmosphereAerialProgram, "atmosphere aerial perspective", "fullscreen.vert",
     "atmos_aerial.frag"},
    {&RendererCore::fogInjectProgram, "volumetric fog injection", "fullscreen.vert", "fog_inject.frag"},
    {&RendererCore::fogIntegrateProgram, "volumetric fog integration", "fullscreen.vert", "fog_integrate.frag"},
    {&RendererCore::fogApplyProgram, "volumetric fog", "fullscreen.vert", "fog_apply.frag"},
    // Reflection probes, GI volume and the reflections pass.
    {&RendererCore::probeCaptureProgram, "reflection probe capture", "mesh.vert", "probe.frag"},
    {&RendererCore::giCaptureProgram, "GI probe capture", "mesh.vert", "gi_capture.frag"},
    {&RendererCore::giRelightProgram, "GI relight", "fullscreen.vert", "gi_relight.frag"},
    {&RendererCore::giIntegrateProgram, "GI integration", "fullscreen.vert", "gi_integrate.frag"},
    {&RendererCore::reflectionsProgram, "reflections", "fullscreen.vert", "reflections.frag"},
    {&RendererCore::forwardProgram, "forward", "mesh.vert", "forward.frag"},
    {&RendererCore::gridProgram, "grid", "fullscreen.vert", "grid.frag"},
    {&RendererCore::ssaoProgram, "ssao", "fullscreen.vert", "ssao.frag"},
    {&RendererCore::ssaoBlurProgram, "ssao blur", "fullscreen.vert", "ssao_blur.frag"},
    {&RendererCore::taaProgram, "taa", "fullscreen.vert", "taa.frag"},
    {&RendererCore::dofPrefilterProgram, "depth of field prefilter", "fullscreen.vert", "dof_prefilter.frag"},
    {&RendererCore::dofBlurProgram, "depth of field", "fullscreen.vert", "dof_blur.frag"},
    {&RendererCore::dofCompositeProgram, "depth of field composite", "fullscreen.vert", "dof_composite.frag"},
    {&RendererCore::motionBlurProgram, "motion blur", "fullscreen.vert", "motion_blur.frag"},
    {&RendererCore::bloomDownProgram, "bloom down", "fullscreen.vert", "bloom_down.frag"},
    {&RendererCore::bloomUpProgram, "bloom up", "fullscreen.vert", "bloom_up.frag"},
    {&RendererCore::luminanceProgram, "luminance", "fullscreen.vert", "luminance.frag"},
    {&RendererCore::adaptProgram, "adapt", "fullscreen.vert", "adapt.frag"},
    {&RendererCore::particleProgram, "particles", "particle.vert", "particle.frag"},
};

// False, with the message logged, when the bound framebuffer is incomplete: drawing into it
// (a target too large for the driver or its memory) can crash the driver.
[[nodiscard]] bool checkFramebuffer(const char* message) {
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
    log(LogLevel::Error, "%s", message);
    return false;
}

// True when the framebuffer is complete; nothing logged (its maker logged already).
[[nodiscard]] bool framebufferComplete(GLuint fbo) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

}  // namespace

bool RendererCore::buildPrograms() {
    ShaderLibrary& library = ShaderLibrary::instance();
    bool ok = true;
    for (const ProgramRow& row : kPrograms) {
        ShaderOrigins origins;
        std::string vs = library.load(row.vertex, &origins.vertex);
        std::string fs = library.load(row.fragment, &origins.fragment);
        if (vs.empty() || fs.empty()) {
            ok = false;
            continue;
        }
        Shader& program = this->*row.program;
        // A program in use is rebuilt now, so an edit shows (or fails) at once; the others
        // wait for the pass that first draws with them.
        if (program.program != 0) {
            if (!program.build(row.name, vs, fs, origins)) ok = false;
        } else {
            program.defer(row.name, std::move(vs), std::move(fs), std::move(origins));
        }
    }
    return ok;
}

bool RendererCore::buildVariant(const Shader& program, const std::string& defines, Shader& out) {
    const ProgramRow* row = nullptr;
    for (const ProgramRow& r : kPrograms)
        if (&(this->*r.program) == &program) row = &r;
    if (row == nullptr) return false;
    ShaderLibrary& library = ShaderLibrary::instance();
    ShaderOrigins origins;
    const std::string vs = library.load(row->vertex, &origins.vertex);
    const std::string fs = library.load(row->fragment, &origins.fragment);
    // The defines come first: every line of the texts moves down by theirs.
    const int shift = static_cast<int>(std::count(defines.begin(), defines.end(), '\n'));
    for (std::vector<ShaderTextOrigin>* o : {&origins.vertex, &origins.fragment})
        for (ShaderTextOrigin& run : *o) run.line += shift;
    return !vs.empty() && !fs.empty() && out.build(row->name, defines + vs, defines + fs, origins);
}

Shader& RendererCore::keyedVariant(Shader& program, ProgramVariants& variants, uint32_t key,
                               std::span<const VariantSwitch> switches) {
    auto it = variants.byKey.find(key);
    if (it == variants.byKey.end()) {
        mDefines.clear();
        for (const VariantSwitch& s : switches) appendDefine(mDefines, s.macro, (key & s.bit) != 0 ? 1 : 0);
        it = variants.byKey.emplace(key, Shader{}).first;
        (void)buildVariant(program, mDefines, it->second);  // a failed build (program 0) falls back below
    }
    return it->second.program != 0 ? it->second : program;
}

bool RendererCore::useVariant(Shader& program, ProgramVariants& variants, const std::string& defines) {
    if (defines == variants.active && program.program != 0) return true;
    // A parked build trades places with the member through its node, so a pass that
    // alternates between builds every frame allocates nothing.
    auto node = variants.parked.extract(defines);
    if (node.empty()) {
        Shader next;
        if (!buildVariant(program, defines, next)) return false;
        if (program.program != 0) variants.parked[variants.active] = std::move(program);
        program = std::move(next);
    } else {
        std::swap(program, node.mapped());
        if (program.program != 0 && node.mapped().program != 0) {
            node.key() = variants.active;
            variants.parked.insert(std::move(node));
        }
    }
    variants.active = defines;
    return true;
}

bool RendererCore::recompileShaders() {
    // From here on the texts are a developer's edits: a program that fails is said in the log
    // (and keeps its last good version), it does not end the program.
    keepShaderFailures(false);
    bool ok = buildPrograms();
    // Every specialised build goes: each pass builds its variant again from the new sources.
    for (ProgramVariants* v :
         {&mLightingVariants, &mGBufferVariants, &mReflectionsVariants, &mPostVariants, &mDepthVariants, &mForwardVariants,
          &mTaaVariants, &mGridVariants, &mBloomDownVariants, &mBloomUpVariants, &mMotionBlurVariants})
        *v = ProgramVariants{};
    // New programs may draw differently: capture the sky, render the tables and the
    // shadow tiles again.
    sky.environmentKey = 0;
    shadows.shadowCacheKey = 0;
    std::fill(std::begin(localShadows.localTileKeys), std::end(localShadows.localTileKeys), 0);
    atmosphere.atmosphereTableKey = 0;
    atmosphere.atmosphereSkyKey = 0;
    atmosphere.atmosphereAerialKey = 0;
    log(LogLevel::Info, "Shaders recompiled%s",
        ok ? "" : " (with errors; the failed ones keep their last good version)");
    return ok;
}

bool RendererCore::reloadShaders() {
    if (!ShaderLibrary::instance().reloadChanged()) return false;
    return recompileShaders();
}

void RendererCore::bindSkinning(Shader& program, const DrawRecord& draw) {
    // The joint sampler keeps its own unit for unskinned draws too: a sampler left on unit 0
    // shares it with any cube or shadow sampler there, and samplers of different types on
    // one unit make the draw fail (GL_INVALID_OPERATION).
    program.setInt("uJointMatrices", unit::kJoints);
    if (draw.skin == nullptr) {
        program.setInt("uSkinned", 0);
        return;
    }
    program.setInt("uSkinned", 1);
    program.setInt("uJointRow", draw.jointRow);
}

// --- Settings --------------------------------------------------------------------------------

void RendererCore::applySettings(const RendererSettings& newSettings) {
    const int oldShadowMapSize = settings.shadowMapSize;
    const int oldLocalShadowSize = settings.localShadowSize;
    const int oldFogSlices = settings.fogSlices;
    const int oldFogTile = settings.fogTile;
    settings = newSettings;
    // A new froxel layout: the volume is made again by the next frame with fog.
    if (settings.fogSlices != oldFogSlices || settings.fogTile != oldFogTile) destroyFogVolume();
    if (settings.shadowMapSize != oldShadowMapSize && shadows.shadowFbo != 0) createShadowMap();
    if (settings.localShadowSize != oldLocalShadowSize && localShadows.localShadowFbo != 0) createLocalShadowAtlas();
    historyValid = false;
    shadows.shadowCacheKey = 0;
}

void RendererCore::setViewOptions(const ViewOptions& options) {
    if (options == viewOptions) return;
    viewOptions = options;
    // A new largest scale: the scene targets are made again at it (the others keep theirs).
    if (targets.gbufferFbo != 0) {
        const float scale = sceneTargetScale();
        if (scaledExtent(width, scale) != targets.sceneWidth || scaledExtent(height, scale) != targets.sceneHeight) {
            destroySceneTargets();
            targetsComplete = createSceneTargets() && targetsComplete;
        }
    }
    historyValid = false;
    shadows.shadowCacheKey = 0;
}

// --- Targets ---------------------------------------------------------------------------------

bool RendererCore::createSceneTargets() {
    const float scale = sceneTargetScale();
    const int w = scaledExtent(width, scale), h = scaledExtent(height, scale);
    targets.sceneWidth = w;
    targets.sceneHeight = h;
    sceneView = makeSceneView(width, height, w, h, scale, frameIndex);
    RenderTargets& t = targets;
    bool complete = true;

    t.albedo = createDataTexture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    t.normals = createDataTexture(w, h, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr);
    t.emissive = createDataTexture(w, h, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, nullptr);
    t.velocity = createDataTexture(w, h, GL_RG16F, GL_RG, GL_HALF_FLOAT, nullptr);
    t.depth = createDataTexture(w, h, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
    glGenFramebuffers(1, &t.gbufferFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.gbufferFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.albedo, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t.normals, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, t.emissive, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT3, GL_TEXTURE_2D, t.velocity, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    const GLenum gbufferDraw[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                   GL_COLOR_ATTACHMENT3};
    glDrawBuffers(4, gbufferDraw);
    complete = checkFramebuffer("G-buffer incomplete") && complete;

    t.sceneColor = createColorTexture(w, h, GL_RGBA16F, GL_HALF_FLOAT);
    glGenFramebuffers(1, &t.sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.sceneFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.sceneColor, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t.velocity, 0);
    t.skyShare = createDataTexture(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, GL_TEXTURE_2D, t.skyShare, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    complete = checkFramebuffer("Scene framebuffer incomplete") && complete;

    t.aoColor = createDataTexture(w, h, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    t.aoFbo = createFramebuffer(t.aoColor, 0);
    t.aoAlbedoFbo = createFramebuffer(t.albedo, 0);
    bool effectsComplete = true;
    for (GLuint fbo : {t.aoFbo, t.aoAlbedoFbo}) effectsComplete = framebufferComplete(fbo) && effectsComplete;
    if (!effectsComplete) log(LogLevel::Error, "Effect framebuffer incomplete");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The history is at the output size and stays; what changed is where its samples come from.
    return complete && effectsComplete;
}

void RendererCore::destroySceneTargets() {
    destroyFogVolume();  // laid over the scene targets
    destroyUpsamplingTargets();  // of their size
    RenderTargets& t = targets;
    deleteFramebuffer(t.gbufferFbo);
    deleteFramebuffer(t.sceneFbo);
    deleteFramebuffer(t.aoFbo);
    deleteFramebuffer(t.aoAlbedoFbo);
    deleteTexture(t.albedo);
    deleteTexture(t.normals);
    deleteTexture(t.emissive);
    deleteTexture(t.velocity);
    deleteTexture(t.depth);
    deleteTexture(t.sceneColor);
    deleteTexture(t.skyShare);
    deleteTexture(t.aoColor);
    t.sceneWidth = t.sceneHeight = 0;
}

bool RendererCore::createTargets() {
    const int w = width, h = height;
    RenderTargets& t = targets;
    const bool complete = createSceneTargets();

    for (int i = 0; i < 2; ++i) {
        t.history[i] = createColorTexture(w, h, GL_RGBA16F, GL_HALF_FLOAT);
        t.historyFbo[i] = createFramebuffer(t.history[i], 0);
    }

    t.ldrColor = createDataTexture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    t.ldrFbo = createFramebuffer(t.ldrColor, 0);

    t.maskColor = createColorTexture(w, h, GL_RGBA8, GL_UNSIGNED_BYTE);
    t.maskFbo = createFramebuffer(t.maskColor, 0);

    // The ping-pong pairs wait for the first pass that draws into them (makePingTargets).
    t.halfWidth = std::max(w / 2, 1);
    t.halfHeight = std::max(h / 2, 1);

    t.bloomLevels = bloomChainSizes(w, h, t.bloomWidth, t.bloomHeight);
    for (int level = 0; level < t.bloomLevels; ++level) {
        t.bloom[level] = createColorTexture(t.bloomWidth[level], t.bloomHeight[level], GL_RGBA16F, GL_HALF_FLOAT);
        t.bloomFbo[level] = createFramebuffer(t.bloom[level], 0);
        // Black until the bloom pass writes it, so the final pass never adds garbage.
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glClearBufferfv(GL_COLOR, 0, black);
    }

    // The effect targets: one message for all of them.
    std::vector<GLuint> effects = {t.ldrFbo, t.maskFbo};
    for (int i = 0; i < 2; ++i) effects.push_back(t.historyFbo[i]);
    for (int level = 0; level < t.bloomLevels; ++level) effects.push_back(t.bloomFbo[level]);
    bool effectsComplete = true;
    for (GLuint fbo : effects) effectsComplete = framebufferComplete(fbo) && effectsComplete;
    if (!effectsComplete) log(LogLevel::Error, "Effect framebuffer incomplete");

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    historyValid = false;
    targetsComplete = complete && effectsComplete;
    return targetsComplete;
}

bool RendererCore::makePingTargets(bool withHalf) {
    RenderTargets& t = targets;
    const bool makePing = t.pingFbo[0] == 0, makeHalf = withHalf && t.halfFbo[0] == 0;
    if (!makePing && !makeHalf) return pingTargetsComplete;
    for (int i = 0; i < 2; ++i) {
        if (makePing) {
            t.ping[i] = createColorTexture(width, height, GL_RGBA16F, GL_HALF_FLOAT);
            t.pingFbo[i] = createFramebuffer(t.ping[i], 0);
        }
        if (makeHalf) {
            t.half[i] = createColorTexture(t.halfWidth, t.halfHeight, GL_RGBA16F, GL_HALF_FLOAT);
            t.halfFbo[i] = createFramebuffer(t.half[i], 0);
        }
    }
    bool complete = true;
    for (GLuint fbo : {t.pingFbo[0], t.pingFbo[1], t.halfFbo[0], t.halfFbo[1]})
        if (fbo != 0) complete = framebufferComplete(fbo) && complete;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) log(LogLevel::Error, "Effect framebuffer incomplete");
    pingTargetsComplete = complete;
    return complete;
}

int RendererCore::beginPingTarget() {
    if (!makePingTargets()) return -1;
    const int out = pingIndex;
    pingIndex = 1 - pingIndex;
    glBindFramebuffer(GL_FRAMEBUFFER, targets.pingFbo[out]);
    glViewport(0, 0, width, height);
    return out;
}

void RendererCore::copyImage(GLuint source, GLuint target) {
    glDisable(GL_SCISSOR_TEST);  // a blit is clipped by it
    if (targets.copyFbo == 0) glGenFramebuffers(1, &targets.copyFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, targets.copyFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detached at once: a texture deleted later would otherwise live on in this framebuffer.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
}

void RendererCore::destroyTargets() {
    destroySceneTargets();
    RenderTargets& t = targets;
    deleteFramebuffer(t.ldrFbo);
    deleteFramebuffer(t.maskFbo);
    deleteFramebuffer(t.copyFbo);
    for (int i = 0; i < 2; ++i) {
        deleteFramebuffer(t.historyFbo[i]);
        deleteFramebuffer(t.pingFbo[i]);
        deleteFramebuffer(t.halfFbo[i]);
    }
    for (int i = 0; i < RenderTargets::kMaxBloomLevels; ++i) deleteFramebuffer(t.bloomFbo[i]);

    deleteTexture(t.ldrColor);
    deleteTexture(t.maskColor);
    for (int i = 0; i < 2; ++i) {
        deleteTexture(t.history[i]);
        deleteTexture(t.ping[i]);
        deleteTexture(t.half[i]);
    }
    for (int i = 0; i < RenderTargets::kMaxBloomLevels; ++i) {
        deleteTexture(t.bloom[i]);
        t.bloomWidth[i] = t.bloomHeight[i] = 0;
    }
    t.halfWidth = t.halfHeight = 0;
    t.bloomLevels = 0;
}

bool RendererCore::resize(int w, int h) {
    if (w <= 0 || h <= 0 || (w == width && h == height)) return targetsComplete;
    destroyTargets();
    width = w;
    height = h;
    return createTargets();
}

// --- Init and teardown -----------------------------------------------------------------------

int bloomChainSizes(int w, int h, int (&widths)[RenderTargets::kMaxBloomLevels],
                    int (&heights)[RenderTargets::kMaxBloomLevels]) {
    int count = 0;
    if (w <= 7 || h <= 7) return 0;
    int lw = w / 2, lh = h / 2;
    while (true) {
        widths[count] = lw;
        heights[count] = lh;
        ++count;
        if (count >= RenderTargets::kMaxBloomLevels || lw / 2 <= 3 || lh / 2 <= 3) return count;
        lw /= 2;
        lh /= 2;
    }
}

void makeSsaoKernel(Vec3 (&kernel)[16]) {
    uint32_t state = 0x9E3779B9u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;  // modulo 2^32 by unsigned wrap-around
        return static_cast<float>(state >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 16; ++i) {
        const float x = next() * 2.0f - 1.0f;
        const float y = next() * 2.0f - 1.0f;
        const float z = next() * 0.9f + 0.1f;
        const float s = next();
        const float f = static_cast<float>(i) / 16.0f;
        kernel[i] = normalize(Vec3{x, y, z}) * s * (0.1f + 0.9f * f * f);
    }
}

bool RendererCore::init(int w, int h, int spare) {
    (void)spare;
    if (!buildPrograms()) return false;
    // A second init, or targets made by a resize before the first, would otherwise be
    // overwritten and leak: start from nothing.
    destroyTargets();
    releaseFixedResources();

    glGenVertexArrays(1, &fullscreenVao);
    glGenBuffers(1, &instanceBuffer);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    while (glGetError() != GL_NO_ERROR) {
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    whiteTexture = createDataTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, white);
    const uint8_t flat[4] = {128, 128, 255, 255};
    flatNormalTexture = createDataTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, flat);
    createShadowMap();
    createLocalShadowAtlas();
    createEnvironmentMaps();

    glGenSamplers(1, &plainDepthSampler);
    glSamplerParameteri(plainDepthSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(plainDepthSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(plainDepthSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(plainDepthSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(plainDepthSampler, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    // The parallax loop reads the height map with the pixel's own derivatives at uvs each
    // pixel moves on its own: an anisotropic filter on the software rasteriser takes its
    // footprint from how far apart those uvs drift across the pixel's block instead, and
    // scans every texel of it, step after step. A plain trilinear read keeps to the
    // derivatives it is given.
    glGenSamplers(1, &parallaxSampler);
    glSamplerParameteri(parallaxSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(parallaxSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(parallaxSampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glSamplerParameteri(parallaxSampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The most anisotropy the driver filters with; a driver without anisotropic filtering
    // answers INVALID_ENUM: 0.
    GLfloat mostAnisotropy = 0.0f;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &mostAnisotropy);
    while (glGetError() != GL_NO_ERROR) {
    }
    mapSamplers.driverMost = mostAnisotropy > 1.0f ? mostAnisotropy : 0.0f;

    atmosphere.transmittanceLut = createColorTexture(256, 64, GL_RGBA16F, GL_HALF_FLOAT);
    atmosphere.multiScatterLut = createColorTexture(32, 32, GL_RGBA16F, GL_HALF_FLOAT);
    atmosphere.skyViewLut = createColorTexture(192, 108, GL_RGBA16F, GL_HALF_FLOAT);

    atmosphere.aerialVolume = createVolumeTexture(32, 32, 32, GL_RGBA16F, GL_HALF_FLOAT);
    atmosphere.aerialSlices = createColorTexture(256, 128, GL_RGBA16F, GL_HALF_FLOAT);
    glGenFramebuffers(1, &atmosphere.atmosphereFbo);

    exposure.luminanceTexture = createTexture(128, 128, GL_RG16F, GL_RG, GL_HALF_FLOAT, GL_LINEAR_MIPMAP_LINEAR, nullptr);
    // The mip chain is allocated level by level: a mipmap generation here would make the
    // software rasteriser build its down-sampling program for an image nobody reads (the
    // eye-adaptation pass, off by default, fills the chain when it runs).
    for (int level = 1, edge = 64; edge >= 1; ++level, edge /= 2)
        glTexImage2D(GL_TEXTURE_2D, level, GL_RG16F, edge, edge, 0, GL_RG, GL_HALF_FLOAT, nullptr);
    exposure.luminanceFbo = createFramebuffer(exposure.luminanceTexture, 0);
    for (int level = 1; level <= 7; ++level) {
        exposure.levelFbo[level - 1] = createFramebuffer(exposure.luminanceTexture, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, exposure.luminanceTexture, level);
    }
    for (int i = 0; i < 2; ++i) {
        exposure.adaptTexture[i] = createDataTexture(1, 1, GL_R32F, GL_RED, GL_FLOAT, nullptr);
        exposure.adaptFbo[i] = createFramebuffer(exposure.adaptTexture[i], 0);
    }

    clusters.lightDataTexture = createDataTexture(4096, 2, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr);
    clusters.clusterGridTexture = createDataTexture(384, 9, GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT, nullptr);
    clusters.lightIndexRows = 16;
    clusters.lightIndexTexture = createDataTexture(4096, clusters.lightIndexRows, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    clusters.lightEntryGridTexture = createDataTexture(1536, 9, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, nullptr);
    clusters.lightEntryRows = 1;
    clusters.lightEntryTexture = createDataTexture(4096, clusters.lightEntryRows, GL_RGBA32F, GL_RGBA, GL_FLOAT, nullptr);
    makeSsaoKernel(ssaoKernel);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width = std::max(w, 1);
    height = std::max(h, 1);
    // Every target must be complete: drawing into one that is not can crash the driver.
    bool complete = createTargets();
    complete = framebufferComplete(shadows.shadowFbo) && framebufferComplete(localShadows.localShadowFbo) && complete;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!complete) return false;

    log(LogLevel::Info, "Renderer ready: %dx%d deferred, %s quality, %d cascades of %d, clustered lights, TAA %s",
        width, height, qualityName(settings.quality), settings.cascades, shadows.shadowTileSize, settings.taa ? "on" : "off");
    return targets.gbufferFbo != 0;
}

void RendererCore::releaseFixedResources() {
    releaseLightingResources();
    releaseMorphedVertices();
    deleteTexture(sceneBehind);
    deleteTexture(whiteTexture);
    deleteTexture(flatNormalTexture);
    deleteTexture(atmosphere.transmittanceLut);
    deleteTexture(atmosphere.multiScatterLut);
    deleteTexture(atmosphere.skyViewLut);
    deleteTexture(atmosphere.aerialVolume);
    deleteTexture(atmosphere.aerialSlices);
    deleteTexture(exposure.luminanceTexture);
    for (GLuint& t : exposure.adaptTexture) deleteTexture(t);
    deleteTexture(clusters.lightDataTexture);
    deleteTexture(clusters.clusterGridTexture);
    deleteTexture(clusters.lightIndexTexture);
    clusters.lightIndexRows = 0;
    deleteTexture(clusters.lightEntryGridTexture);
    deleteTexture(clusters.lightEntryTexture);
    clusters.lightEntryRows = 0;
    deleteFramebuffer(atmosphere.atmosphereFbo);
    deleteFramebuffer(exposure.luminanceFbo);
    for (GLuint& f : exposure.levelFbo) deleteFramebuffer(f);
    for (GLuint& f : exposure.adaptFbo) deleteFramebuffer(f);
    if (plainDepthSampler != 0) glDeleteSamplers(1, &plainDepthSampler);
    plainDepthSampler = 0;
    if (parallaxSampler != 0) glDeleteSamplers(1, &parallaxSampler);
    parallaxSampler = 0;
    releaseMapSamplers();
    if (fullscreenVao != 0) glDeleteVertexArrays(1, &fullscreenVao);
    fullscreenVao = 0;
    if (instanceBuffer != 0) glDeleteBuffers(1, &instanceBuffer);
    instanceBuffer = 0;
    if (particleVao != 0) glDeleteVertexArrays(1, &particleVao);
    particleVao = 0;
    if (particleBuffer != 0) glDeleteBuffers(1, &particleBuffer);
    particleBuffer = 0;
    deleteTexture(jointTexture);
    jointTextureWidth = jointTextureHeight = 0;
}

void RendererCore::releaseLightingResources() {
    deleteTexture(sky.environmentCube);
    deleteTexture(sky.prefilteredCube);
    deleteTexture(sky.irradianceCube);
    if (sky.brdfLutBorrowed) sky.brdfLut = 0;  // its owner deletes it
    sky.brdfLutBorrowed = false;
    deleteTexture(sky.brdfLut);
    deleteTexture(shadows.shadowMap);
    deleteTexture(localShadows.localShadowAtlas);
    deleteFramebuffer(sky.environmentFbo);
    deleteFramebuffer(shadows.shadowFbo);
    deleteFramebuffer(localShadows.localShadowFbo);
}

RendererCore::~RendererCore() {
    // Probe cubes and the GI volume first: they hold the only names of their GL objects.
    releaseProbeResources();
    destroyGIVolume();
    destroyTargets();
    releaseFixedResources();
}

}  // namespace velko
