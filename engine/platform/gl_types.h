#pragma once
// The GL object handle types the engine's public headers name (a buffer, texture, program or
// framebuffer id, a uniform location), declared as the Khronos headers declare them. The
// entry points themselves stay inside the engine (engine/platform/gl.h, not installed), so a
// program may include <GL/gl.h>, a GL loader's header or its own GL bindings beside the
// engine's headers, before or after them: these declarations are the same as theirs.

typedef unsigned int GLuint;
typedef int GLint;
