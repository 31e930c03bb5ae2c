#pragma once
// Mipmap levels of a 2D texture, drawn by the engine's own program.
//
// glGenerateMipmap on the software rasteriser draws each level with a blit program of the
// driver's that it compiles afresh in every process (its shader cache never keeps it): about
// a tenth of a second of a sanitizer build's start, a few hundredths of a Release one. This
// program is an ordinary one, so the cache keeps it. Each level is drawn from the one above
// as the driver's blit draws it (a bilinear read at each texel's centre, sRGB filtered in
// linear light), which gives its bytes exactly.
//
//     velko::allocateMipLevels(tex, w, h, velko::MipFormat::Srgb8Alpha8);
//     velko::generateMipmaps(tex, w, h, velko::MipFormat::Srgb8Alpha8);
//
// Main thread, with the context current. The GL state a caller sees is left as it was, but
// for the texture's levels: the bound program, framebuffers, viewport, vertex array, unit 0's
// texture and sampler, the active unit, the write mask and the switches the draw needs off.

#include "engine/platform/gl_types.h"

namespace velko {

// The level formats the engine mipmaps.
enum class MipFormat { Rgba8, Srgb8Alpha8, Rgba16f };

// Levels of a full chain for level 0 `width` x `height`: 1 for 1 x 1, down to 1 x 1.
int mipLevelCount(int width, int height);

// Gives `texture` (level 0 `width` x `height`) levels 1 to the last (1 x 1), unfilled, in
// `format`; its filtering is left alone.
void allocateMipLevels(GLuint texture, int width, int height, MipFormat format);

// Draws levels 1 to the last of `texture` from level 0; they must be allocated. Falls back
// to glGenerateMipmap (same bytes) if the program could not be built.
void generateMipmaps(GLuint texture, int width, int height, MipFormat format);

}  // namespace velko
