#pragma once
// The bare full-screen pass the render benchmarks set passes beside: one triangle whose
// fragments make `reads` texture reads of `uSource` each and nothing else.

#include <string>

namespace velko::bench {

inline const char* const kBareVertexShader =
    "out vec2 vNdc;\n"
    "void main() {\n"
    "    float x = float(((gl_VertexID << 1) & 2) * 2 - 1);\n"
    "    float y = float((gl_VertexID & 2) * 2 - 1);\n"
    "    vNdc = vec2(x, y);\n"
    "    gl_Position = vec4(x, y, 1.0, 1.0);\n"
    "}\n";

// Reads spread over a small neighbourhood, as filter taps are; the count is a constant, so
// the loop compiles as a pass with that many taps does.
inline std::string bareFragmentShader(int reads) {
    return "#define READS " + std::to_string(reads) +
           "\n"
           "in vec2 vNdc;\n"
           "uniform sampler2D uSource;\n"
           "layout(location = 0) out vec4 oColor;\n"
           "void main() {\n"
           "    vec2 uv = vNdc * 0.5 + 0.5;\n"
           "    vec4 sum = vec4(0.0);\n"
           "    for (int i = 0; i < READS; ++i)\n"
           "        sum += texture(uSource, uv + vec2(float(i % 4) - 1.5, float(i / 4 % 4) - 1.5) / vec2(1280.0, 720.0));\n"
           "    oColor = sum / float(max(READS, 1));\n"
           "}\n";
}

}  // namespace velko::bench
