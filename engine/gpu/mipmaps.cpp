#include "engine/gpu/mipmaps.h"

#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/core/log.h"

#include <algorithm>
#include <string>

namespace velko {

namespace {

// A fan of four corners over the viewport, uv 0 to 1 across it, as the driver's blit draws:
// one triangle over the viewport does not give its bytes at sizes that are not powers of two.
constexpr const char* kVertexText = R"(noperspective out vec2 vUV;
void main() {
    vec2 corner = vec2(float(gl_VertexID == 1 || gl_VertexID == 2), float(gl_VertexID >= 2));
    vUV = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The level above, its only level in view (base and top level both set to it).
constexpr const char* kFragmentText = R"(noperspective in vec2 vUV;
uniform sampler2D uAbove;
uniform float uLevel;
out vec4 oColor;
void main() { oColor = textureLod(uAbove, vUV, uLevel); }
)";

// The program and what it draws with, for the context of `context` (glContextSerial). Never
// deleted: they live as long as their context, and die with it.
struct MipDrawer {
    unsigned long long context = 0;
    bool ready = false;
    GLuint program = 0, vertexArray = 0, framebuffer = 0, sampler = 0;
    GLint levelLocation = -1;
};
MipDrawer gDrawer;

// The drawer of the current context, made at its first use there; null when the program
// does not build (said once per context).
MipDrawer* drawer() {
    const unsigned long long context = glContextSerial();
    if (gDrawer.context == context) return gDrawer.ready ? &gDrawer : nullptr;
    gDrawer = MipDrawer{};
    gDrawer.context = context;
    std::string failure;
    const GLuint program = linkProgram("mipmaps", kVertexText, kFragmentText, {}, &failure);
    if (program == 0) {
        log(LogLevel::Warn, "The mipmap program did not build; the driver makes the levels instead");
        return nullptr;
    }
    gDrawer.program = program;
    gDrawer.levelLocation = glGetUniformLocation(program, "uLevel");
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "uAbove"), 0);
    glUseProgram(static_cast<GLuint>(previous));
    glGenVertexArrays(1, &gDrawer.vertexArray);
    glGenFramebuffers(1, &gDrawer.framebuffer);
    glGenSamplers(1, &gDrawer.sampler);
    glSamplerParameteri(gDrawer.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glSamplerParameteri(gDrawer.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glSamplerParameteri(gDrawer.sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(gDrawer.sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gDrawer.ready = true;
    return &gDrawer;
}

// The switches the draw needs off (sRGB writes are set per texture), kept to be put back.
constexpr GLenum kSwitches[] = {GL_BLEND, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_SCISSOR_TEST, GL_CULL_FACE,
                                GL_RASTERIZER_DISCARD, GL_FRAMEBUFFER_SRGB};
constexpr int kSwitchCount = static_cast<int>(sizeof kSwitches / sizeof kSwitches[0]);

// The state the draws change, read before and put back after.
struct SavedState {
    GLint program = 0, drawFramebuffer = 0, vertexArray = 0, activeUnit = 0, texture = 0, sampler = 0;
    GLint viewport[4] = {};
    GLint writeMask[4] = {};
    GLboolean switches[kSwitchCount] = {};

    void save() {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_COLOR_WRITEMASK, writeMask);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        for (int i = 0; i < kSwitchCount; ++i) switches[i] = glIsEnabled(kSwitches[i]);
    }
    void restore() const {
        for (int i = 0; i < kSwitchCount; ++i) (switches[i] ? glEnable : glDisable)(kSwitches[i]);
        glBindSampler(0, static_cast<GLuint>(sampler));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeUnit));
        glColorMaski(0, writeMask[0] != 0, writeMask[1] != 0, writeMask[2] != 0, writeMask[3] != 0);
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBindVertexArray(static_cast<GLuint>(vertexArray));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
        glUseProgram(static_cast<GLuint>(program));
    }
};

}  // namespace

int mipLevelCount(int width, int height) {
    int levels = 1;
    for (int side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

void allocateMipLevels(GLuint texture, int width, int height, MipFormat format) {
    GLint internalFormat = GL_RGBA8;
    GLenum type = GL_UNSIGNED_BYTE;
    if (format == MipFormat::Srgb8Alpha8) internalFormat = GL_SRGB8_ALPHA8;
    if (format == MipFormat::Rgba16f) {
        internalFormat = GL_RGBA16F;
        type = GL_HALF_FLOAT;
    }
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture);
    const int levels = mipLevelCount(width, height);
    for (int level = 1; level < levels; ++level)
        glTexImage2D(GL_TEXTURE_2D, level, internalFormat, std::max(width >> level, 1), std::max(height >> level, 1), 0,
                     GL_RGBA, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
}

void generateMipmaps(GLuint texture, int width, int height, MipFormat format) {
    const int levels = mipLevelCount(width, height);
    if (levels < 2) return;
    MipDrawer* d = drawer();
    if (d == nullptr) {
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glBindTexture(GL_TEXTURE_2D, texture);
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        return;
    }
    SavedState saved;
    saved.save();
    for (GLenum s : kSwitches) glDisable(s);
    // An sRGB level is written as the driver's blit writes it: filtered in linear light, encoded.
    if (format == MipFormat::Srgb8Alpha8) glEnable(GL_FRAMEBUFFER_SRGB);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(d->program);
    glBindVertexArray(d->vertexArray);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d->framebuffer);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBindSampler(0, d->sampler);
    for (int level = 1; level < levels; ++level) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, level - 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level - 1);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, level);
        glViewport(0, 0, std::max(width >> level, 1), std::max(height >> level, 1));
        glUniform1f(d->levelLocation, static_cast<float>(level - 1));
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    }
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);  // GL's default
    saved.restore();
}

}  // namespace velko
