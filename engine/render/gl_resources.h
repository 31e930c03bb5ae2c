#pragma once

// Small texture and framebuffer makers shared by the renderer's passes. Each leaves the new
// object bound, returns its GL name and checks nothing (callers test framebuffer
// completeness where it matters).

#include "engine/platform/gl.h"

namespace velko {

// 2D data texture, one level, NEAREST filtering, clamped; `pixels` may be null.
[[nodiscard]] GLuint createDataTexture(int width, int height, GLenum internalFormat, GLenum format,
                         GLenum type, const void* pixels);

// 2D colour target, one level, format RGBA without data, LINEAR filtering, clamped.
[[nodiscard]] GLuint createColorTexture(int width, int height, GLenum internalFormat, GLenum type);

// 2D texture, one level, with the given MIN filter; MAG is NEAREST when the min filter is
// NEAREST and LINEAR otherwise; clamped.
[[nodiscard]] GLuint createTexture(int width, int height, GLenum internalFormat, GLenum format, GLenum type,
                     GLenum minFilter, const void* pixels);

// 3D colour volume, one level, format RGBA without data, LINEAR filtering, clamped on S, T
// and R.
[[nodiscard]] GLuint createVolumeTexture(int width, int height, int depth, GLenum internalFormat, GLenum type);

// Framebuffer bound to GL_FRAMEBUFFER with `color` on COLOR_ATTACHMENT0 and `depth` on
// DEPTH_ATTACHMENT (level 0 each), each only when non-zero.
[[nodiscard]] GLuint createFramebuffer(GLuint color, GLuint depth);

// Shadow map: a depth texture of `width` x `height` (square with one size; internal format
// DEPTH_COMPONENT16 or 24), LINEAR, clamped, comparing with LEQUAL (hardware-filtered
// lookups), no data.
[[nodiscard]] GLuint createShadowTexture(int width, int height, GLenum internalFormat);
[[nodiscard]] inline GLuint createShadowTexture(int size, GLenum internalFormat) {
    return createShadowTexture(size, size, internalFormat);
}
// Depth-only framebuffer around `depth` (draw and read buffers NONE), left bound.
[[nodiscard]] GLuint createDepthFramebuffer(GLuint depth);

// Deletes the texture or framebuffer when `name` is non-zero, and sets `name` to zero.
void deleteTexture(GLuint& name);
void deleteFramebuffer(GLuint& name);

// RGBA16F cube map of edge `size` with `mips` levels (edge max(size >> l, 1)), no data;
// trilinear when mips > 1, else LINEAR; clamped on S, T and R.
[[nodiscard]] GLuint createCubeMap(int size, int mips);

}  // namespace velko
