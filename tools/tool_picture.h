#pragma once
// The tool programs' pictures: a picture drawn without one of its shader programs is never
// written.

#include "engine/core/png.h"
#include "engine/gpu/shader.h"

#include <cstdint>
#include <string>

namespace velko::tools {

// Writes the pixels (rows top to bottom) to the PNG file `path`; false, with the
// reason in `why`, when a shader program failed to build or the file cannot be written.
[[nodiscard]] inline bool writePicture(const std::string& path, int width, int height, int channels,
                                       const uint8_t* pixels, std::string& why) {
    why = shaderFailure();
    return why.empty() && writePng(path, width, height, channels, pixels, false, &why);
}

}  // namespace velko::tools
