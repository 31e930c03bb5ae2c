#include "engine/render/renderer.h"

// Sections: program table, settings, targets, init and teardown.

#include "engine/render/gl_resources.h"
#include "engine/render/shader_library.h"
#include "engine/core/log.h"

#include <algorithm>

namespace velko {

// --- Program table ---------------------------------------------------------------------------

namespace {

struct ProgramRow {
    Shader Renderer::*program;
    const char* name;
    const char* vertex;
    const char* fragment;
};

// The programs of the passes the renderer has, in build order. Each later pass adds its
// row in its place (lighting and forward after "gbuffer", ssao and taa before "post"...).
const ProgramRow kPrograms[] = {
    {&Renderer::gbufferProgram, "gbuffer", "mesh.vert", "gbuffer.frag"},
    {&Renderer::depthProgram, "depth", "depth.vert", "depth.frag"},
    {&Renderer::postProgram, "post", "fullscreen.vert", "post.frag"},
};

// Logs an incomplete framebuffer; rendering goes on regardless.
void checkFramebuffer(const char* message) {
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        log(LogLevel::Error, "%s", message);
}

void deleteTexture(GLuint& name) {
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
}

void deleteFramebuffer(GLuint& name) {
    if (name != 0) glDeleteFramebuffers(1, &name);
    name = 0;
}

}  // namespace

bool Renderer::buildPrograms() {
    ShaderLibrary& library = ShaderLibrary::instance();
    bool ok = true;
    for (const ProgramRow& row : kPrograms) {
        std::string vs = library.load(row.vertex);
        std::string fs = library.load(row.fragment);
        if (vs.empty() || fs.empty()) {
            ok = false;
            continue;
        }
        if (!(this->*row.program).build(row.name, vs, fs)) ok = false;
    }
    return ok;
}

bool Renderer::recompileShaders() {
    bool ok = buildPrograms();
    // (The environment and atmosphere caches are reset here once those passes exist.)
    log(LogLevel::Info, "Shaders recompiled%s",
        ok ? "" : " (with errors; the failed ones keep their last good version)");
    return ok;
}

bool Renderer::reloadShaders() {
    if (!ShaderLibrary::instance().reloadChanged()) return false;
    return recompileShaders();
}

void Renderer::bindSkinning(Shader& program, const DrawRecord& draw) {
    if (draw.skin == nullptr) {
        program.setInt("uSkinned", 0);
        return;
    }
    program.setInt("uSkinned", 1);
    program.setInt("uJointMatrices", kJointTextureUnit);
    program.setInt("uJointRow", draw.jointRow);
}

// --- Settings --------------------------------------------------------------------------------

void Renderer::applySettings(const RendererSettings& newSettings) {
    settings = newSettings;
    // The resources sized by the settings (froxel volume, sun shadow map, local shadow
    // atlas) belong to passes the renderer does not have yet; nothing else is re-created.
    historyValid = false;
}

// --- Targets ---------------------------------------------------------------------------------

void Renderer::createTargets() {
    const int w = width, h = height;
    RenderTargets& t = targets;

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
    checkFramebuffer("G-buffer incomplete");

    t.sceneColor = createColorTexture(w, h, GL_RGBA16F, GL_HALF_FLOAT);
    glGenFramebuffers(1, &t.sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.sceneFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.sceneColor, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, t.velocity, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    checkFramebuffer("Scene framebuffer incomplete");

    // (TAA histories and the froxel volume come with their passes.)

    t.ldrColor = createDataTexture(w, h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    t.ldrFbo = createFramebuffer(t.ldrColor, 0);

    t.maskColor = createColorTexture(w, h, GL_RGBA8, GL_UNSIGNED_BYTE);
    t.maskFbo = createFramebuffer(t.maskColor, 0);

    // (Ambient occlusion, ping-pong, half-size and bloom targets come with their passes.)
    t.bloomLevels = 0;

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    historyValid = false;
}

void Renderer::destroyTargets() {
    RenderTargets& t = targets;
    deleteFramebuffer(t.gbufferFbo);
    deleteFramebuffer(t.sceneFbo);
    deleteFramebuffer(t.ldrFbo);
    deleteFramebuffer(t.maskFbo);
    deleteTexture(t.albedo);
    deleteTexture(t.normals);
    deleteTexture(t.emissive);
    deleteTexture(t.velocity);
    deleteTexture(t.depth);
    deleteTexture(t.sceneColor);
    deleteTexture(t.ldrColor);
    deleteTexture(t.maskColor);
    t.bloomLevels = 0;
}

void Renderer::resize(int w, int h) {
    if (w <= 0 || h <= 0 || (w == width && h == height)) return;
    destroyTargets();
    width = w;
    height = h;
    createTargets();
}

// --- Init and teardown -----------------------------------------------------------------------

bool Renderer::init(int w, int h, int spare) {
    (void)spare;
    if (!buildPrograms()) return false;

    glGenVertexArrays(1, &fullscreenVao);
    glGenBuffers(1, &instanceBuffer);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    while (glGetError() != GL_NO_ERROR) {
    }
    const uint8_t white[4] = {255, 255, 255, 255};
    whiteTexture = createDataTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, white);
    const uint8_t flat[4] = {128, 128, 255, 255};
    flatNormalTexture = createDataTexture(1, 1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, flat);
    // (Shadow maps, environment maps, atmosphere tables, eye adaptation, light clustering
    // and the SSAO kernel are made here once their passes exist.)

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    width = std::max(w, 1);
    height = std::max(h, 1);
    createTargets();

    GLint maxTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    int tile = std::clamp(settings.shadowMapSize, 256, std::max(256, maxTexture / 2));
    log(LogLevel::Info, "Renderer ready: %dx%d deferred, %s quality, %d cascades of %d, clustered lights, TAA %s",
        width, height, qualityName(settings.quality), settings.cascades, tile, settings.taa ? "on" : "off");
    return targets.gbufferFbo != 0;
}

void Renderer::releaseFixedResources() {
    deleteTexture(whiteTexture);
    deleteTexture(flatNormalTexture);
    if (fullscreenVao != 0) glDeleteVertexArrays(1, &fullscreenVao);
    fullscreenVao = 0;
    if (instanceBuffer != 0) glDeleteBuffers(1, &instanceBuffer);
    instanceBuffer = 0;
    deleteTexture(jointTexture);
    jointTextureWidth = jointTextureHeight = 0;
}

Renderer::~Renderer() {
    destroyTargets();
    releaseFixedResources();
}

}  // namespace velko
