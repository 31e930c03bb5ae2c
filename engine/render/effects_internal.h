#pragma once

// Small helpers shared by the renderer's full-screen effect passes.

#include "engine/platform/gl.h"

namespace velko {

// State of a full-screen pass: no depth test, no culling, no blending; the empty vertex
// array `vao` bound for the three-vertex triangle.
inline void fullscreenState(GLuint vao) {
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glBindVertexArray(vao);
}

// Binds a 2D texture to a unit, leaving that unit active.
inline void bindTexture2D(int unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace velko
