#pragma once

// The one way into the renderer's inside from outside engine/render, for white-box tests and
// benchmarks: RendererCore (renderer_internal.h), reached from a renderer as renderer.core(),
// with its passes, targets and each pass's state.
//
// Programs, the editor and tools see the renderer through renderer.h and the scene only.
// cmake/check_layers.cmake holds both lines: renderer_internal.h is included only by
// engine/render and this header, and this header only by tests/ and bench/.

#include "engine/render/renderer_internal.h"
