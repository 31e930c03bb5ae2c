#pragma once
// The engine's OpenGL entry-point table: the engine's own GL header, for its sources only.
//
// No GL library is linked: every GL function the engine calls is a process-wide function
// pointer of this table, named like the GL function inside namespace velko (`velko::glClear`:
// the library defines no global GL name a program's GL library could meet at link time). The
// names are brought into the global namespace here, in this header alone, so code calls
// `glClear(...)` as usual. The table is filled by `velko::loadGl` once a context is current
// (the window does that).
// Types and enum values come from the Khronos core header; its prototypes stay disabled
// (GL_GLEXT_PROTOTYPES is never defined).
//
// This header is not installed, and no public header includes it: they name GL objects with
// the handle types of engine/platform/gl_types.h alone, so a game may include <GL/gl.h>, a
// GL loader's header or its own GL bindings beside the engine's headers, in either order.

#include <GL/glcorearb.h>

// The table, in load order. The first 108 entries are required, the last two optional.
// A part that needs one more GL function adds it here (and nowhere else).
#define VELKO_GL_REQUIRED_FUNCTIONS(X)                                                      \
    X(PFNGLGETSTRINGPROC, glGetString)                                                      \
    X(PFNGLGETERRORPROC, glGetError)                                                        \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                  \
    X(PFNGLVIEWPORTPROC, glViewport)                                                        \
    X(PFNGLSCISSORPROC, glScissor)                                                          \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                    \
    X(PFNGLCLEARPROC, glClear)                                                              \
    X(PFNGLENABLEPROC, glEnable)                                                            \
    X(PFNGLDISABLEPROC, glDisable)                                                          \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                      \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                      \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                      \
    X(PFNGLCULLFACEPROC, glCullFace)                                                        \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                      \
    X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                      \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                              \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                  \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                    \
    X(PFNGLFINISHPROC, glFinish)                                                            \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                              \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                  \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                        \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                              \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                \
    X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                    \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                  \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                      \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                    \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                              \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                    \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                      \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                      \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                      \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                      \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                      \
    X(PFNGLUNIFORM1FVPROC, glUniform1fv)                                                    \
    X(PFNGLUNIFORM3FVPROC, glUniform3fv)                                                    \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                                                    \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                        \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                          \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                          \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                    \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                    \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                    \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                    \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                              \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                              \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                  \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                          \
    X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                    \
    X(PFNGLDRAWELEMENTSPROC, glDrawElements)                                                \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                  \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                  \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                              \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                    \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                              \
    X(PFNGLTEXPARAMETERFPROC, glTexParameterf)                                              \
    X(PFNGLGETFLOATVPROC, glGetFloatv)                                                      \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                            \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                            \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                          \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                          \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                          \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                            \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                    \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                        \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                        \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                  \
    X(PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC, glRenderbufferStorageMultisample)            \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                  \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                          \
    X(PFNGLDRAWBUFFERSPROC, glDrawBuffers)                                                  \
    X(PFNGLREADBUFFERPROC, glReadBuffer)                                                    \
    X(PFNGLCOLORMASKIPROC, glColorMaski)                                                    \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                      \
    X(PFNGLBLENDEQUATIONPROC, glBlendEquation)                                              \
    X(PFNGLCLEARBUFFERFVPROC, glClearBufferfv)                                              \
    X(PFNGLTEXIMAGE3DPROC, glTexImage3D)                                                    \
    X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                              \
    X(PFNGLTEXSUBIMAGE3DPROC, glTexSubImage3D)                                              \
    X(PFNGLCOPYTEXSUBIMAGE3DPROC, glCopyTexSubImage3D)                                      \
    X(PFNGLFRAMEBUFFERTEXTURELAYERPROC, glFramebufferTextureLayer)                          \
    X(PFNGLTEXBUFFERPROC, glTexBuffer)                                                      \
    X(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)                                            \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, glGetUniformBlockIndex)                                \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, glUniformBlockBinding)                                  \
    X(PFNGLDRAWELEMENTSINSTANCEDPROC, glDrawElementsInstanced)                              \
    X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                                  \
    X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                                  \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, glVertexAttribIPointer)                                \
    X(PFNGLUNIFORM2FVPROC, glUniform2fv)                                                    \
    X(PFNGLUNIFORM1IVPROC, glUniform1iv)                                                    \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                    \
    X(PFNGLDELETEQUERIESPROC, glDeleteQueries)                                              \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                    \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                        \
    X(PFNGLGETQUERYOBJECTUIVPROC, glGetQueryObjectuiv)                                      \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)                        \
    X(PFNGLGENSAMPLERSPROC, glGenSamplers)                                                  \
    X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)                                            \
    X(PFNGLBINDSAMPLERPROC, glBindSampler)                                                  \
    X(PFNGLSAMPLERPARAMETERIPROC, glSamplerParameteri)                                      \
    X(PFNGLSAMPLERPARAMETERFPROC, glSamplerParameterf)                                      \
    X(PFNGLISENABLEDPROC, glIsEnabled)

// Loaded without a test: the GPU timer checks glGetQueryObjectui64v for null before use.
#define VELKO_GL_OPTIONAL_FUNCTIONS(X)                                                      \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                  \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)

namespace velko {

#define VELKO_GL_DECLARE_ENTRY(type, name) extern type name;
VELKO_GL_REQUIRED_FUNCTIONS(VELKO_GL_DECLARE_ENTRY)
VELKO_GL_OPTIONAL_FUNCTIONS(VELKO_GL_DECLARE_ENTRY)
#undef VELKO_GL_DECLARE_ENTRY

}  // namespace velko

// Code outside namespace velko (entry functions, tools, tests) calls the table unqualified too.
#define VELKO_GL_USE_ENTRY(type, name) using velko::name;
VELKO_GL_REQUIRED_FUNCTIONS(VELKO_GL_USE_ENTRY)
VELKO_GL_OPTIONAL_FUNCTIONS(VELKO_GL_USE_ENTRY)
#undef VELKO_GL_USE_ENTRY

namespace velko {

// Number of entries of the table: 108 required followed by 2 optional.
inline constexpr int kGlRequiredFunctionCount = 109;
inline constexpr int kGlFunctionCount = 111;

// Resolves one GL entry point by its NUL-terminated name; null when unknown.
using GlGetProc = void* (*)(const char* name);

// Fills the whole table through getProc; a context must be current. Returns true when every
// required entry was found; otherwise false, with the first missing required name (a static
// string) stored in *missing when missing is not null. Every entry is assigned either way.
[[nodiscard]] bool loadGl(GlGetProc getProc, const char** missing);

// The platform's get-proc callback: eglGetProcAddress, falling back to the GL library's own
// exports when the answer is one of the driver error values 0, 1, 2, 3 or -1.
void* getGlProc(const char* name);

// Which context the table was last loaded for: 1 for the process's first, one more for each
// context the window layer makes since. GL objects a helper keeps outside any owner's life
// (engine/gpu/mipmaps.cpp) belong to the context of the serial they were made under; once it
// changes they are gone with that context, and are made again.
unsigned long long glContextSerial();

// Name and current address of table entry `index` (0 .. kGlFunctionCount-1), in load order.
const char* glFunctionName(int index);
void* glFunctionAddress(int index);

}  // namespace velko
