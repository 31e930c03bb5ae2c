/*
 * Allocates textures, cube maps and framebuffers with direct GL calls and deletes them again,
 * keeping no state of its own. The colour and data makers differ only in what they pass to
 * createTexture, and the depth-only framebuffer starts from createFramebuffer. A maker replaces
 * the caller's binding on its target, and the later calls in it act on that binding, so nothing
 * may rebind in between. The caller owns the returned names and hands them to the delete
 * functions.
 */
#include "engine/render/gl_resources.h"

#include <algorithm>

namespace velko {

namespace {

void clampToEdge2D() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

GLuint createVolumeTexture(int width, int height, int depth, GLenum internalFormat, GLenum type) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_3D, tex);
    // With a null pointer the texel contents are undefined until written, yet GL still checks that
    // RGBA and `type` suit the internal format.
    glTexImage3D(GL_TEXTURE_3D, 0, static_cast<GLint>(internalFormat), width, height, depth, 0, GL_RGBA,
                 type, nullptr);
    // GL's default MIN filter expects mipmaps; with level 0 alone the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    return tex;
}

GLuint createTexture(int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                     GLenum minFilter, const void* pixels) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Rows of `pixels` are read with the current unpack alignment: at GL's default of 4, a 3-wide
    // one-byte image needs rows 4 bytes apart.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format,
                 type, pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    // MAG accepts no mipmap filters, so a `minFilter` such as GL_LINEAR_MIPMAP_LINEAR maps to
    // LINEAR here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                    minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR);
    clampToEdge2D();
    return tex;
}

GLuint createDataTexture(int width, int height, GLenum internalFormat, GLenum format,
                         GLenum type, const void* pixels) {
    // NEAREST returns stored texels unblended, and integer formats would be incomplete with a
    // linear filter.
    return createTexture(width, height, internalFormat, format, type, GL_NEAREST, pixels);
}

GLuint createColorTexture(int width, int height, GLenum internalFormat, GLenum type) {
    return createTexture(width, height, internalFormat, GL_RGBA, type, GL_LINEAR, nullptr);
}

GLuint createFramebuffer(GLuint color, GLuint depth) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (color != 0) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    }
    if (depth != 0) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    }
    return fbo;
}

GLuint createCubeMap(int size, int mips) {
    // A cube needs at least its base level; MAX_LEVEL -1 would be a GL error.
    mips = std::max(mips, 1);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
    for (int level = 0; level < mips; ++level) {
        // A 16-texel cube with 6 levels gets edges 16, 8, 4, 2, 1, 1; the max keeps the last from
        // becoming 0.
        int edge = std::max(size >> level, 1);
        for (int face = 0; face < 6; ++face) {
            // The six face targets are consecutive enum values starting at +X, so adding `face`
            // reaches each one.
            glTexImage2D(static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), level,
                         GL_RGBA16F, edge, edge, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
        }
    }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER,
                    mips > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BASE_LEVEL, 0);
    // The default MAX_LEVEL is 1000, which would make a chain that stops before 1x1 incomplete; 5
    // levels give 4 here.
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, mips - 1);
    return tex;
}

GLuint createShadowTexture(int width, int height, GLenum internalFormat) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    const GLenum type = internalFormat == GL_DEPTH_COMPONENT16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, GL_DEPTH_COMPONENT, type,
                 nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    clampToEdge2D();
    // LINEAR then blends comparison results, not depths: a reference of 0.4 against a stored 0.5
    // passes and counts as 1.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    return tex;
}

GLuint createDepthFramebuffer(GLuint depth) {
    const GLuint fbo = createFramebuffer(0, depth);
    const GLenum none = GL_NONE;
    // Draw and read buffers belong to the bound framebuffer, so this relies on createFramebuffer
    // leaving it bound.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    return fbo;
}

void deleteTexture(GLuint& name) {
    // Zeroing the caller's variable makes a second call do nothing.
    if (name != 0) glDeleteTextures(1, &name);
    name = 0;
}

void deleteFramebuffer(GLuint& name) {
    // Attached textures are not deleted with the framebuffer; their owner still has to release
    // them.
    if (name != 0) glDeleteFramebuffers(1, &name);
    name = 0;
}

}  // namespace velko
