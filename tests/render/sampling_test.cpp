// The shared GLSL of sampling.glsl, run on the driver and checked against CPU references.

#include "tests/render/render_fixture.h"

#include "engine/render/shader_library.h"
#include "engine/gpu/shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace velko {
namespace {

class SamplingGlsl : public RendererGl {};

// Bit i of the result is bit 31 - i of v, one bit at a time.
uint32_t reverseBits(uint32_t v) {
    uint32_t r = 0;
    for (int b = 0; b < 32; ++b)
        if (v & (1u << b)) r |= 1u << (31 - b);
    return r;
}

TEST_F(SamplingGlsl, HammersleyAndGgxSamplesMatchTheirDefinitions) {
    // Row 0: hammersley(x, 16); row 1: hammersley(x * 4099 + 7, 65536), which exercises
    // every bit group of the reversal. Blue and alpha: importanceGGX of that point, a = 0.3.
    const std::string fs = ShaderLibrary::instance().load("sampling.glsl") + R"(
layout(location = 0) out vec4 oColor;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int i = p.y == 0 ? p.x : p.x * 4099 + 7;
    int n = p.y == 0 ? 16 : 65536;
    vec2 h = hammersley(i, n);
    vec3 g = importanceGGX(h, 0.3);
    oColor = vec4(h, g.z, atan(g.y, g.x));
}
)";
    Shader program;
    ASSERT_TRUE(program.build("sampling", ShaderLibrary::instance().load("fullscreen.vert"), fs));
    makeRenderer(16, 16);

    const std::vector<float> img = drawFullscreenFloats(program, 16, 2);  // top row = GL row 1

    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 16; ++x) {
            SCOPED_TRACE(testing::Message() << "row " << row << " x " << x);
            const uint32_t i = row == 0 ? static_cast<uint32_t>(x) : static_cast<uint32_t>(x * 4099 + 7);
            const double n = row == 0 ? 16.0 : 65536.0;
            const double hx = static_cast<double>(i) / n;
            const double hy = static_cast<double>(reverseBits(i)) / 4294967296.0;
            const std::array<float, 4> t = texel(img, 16, x, 1 - row);
            EXPECT_NEAR(t[0], hx, 1e-6);
            EXPECT_NEAR(t[1], hy, 1e-6);
            const double a = 0.3;
            const double cosTheta = std::sqrt((1.0 - hy) / (1.0 + (a * a - 1.0) * hy));
            EXPECT_NEAR(t[2], cosTheta, 1e-5);
            if (cosTheta < 0.9999) {  // the azimuth is 2 pi x (compared modulo a full turn)
                const double twoPi = 2.0 * 3.14159265358979;
                EXPECT_NEAR(std::remainder(static_cast<double>(t[3]) - twoPi * hx, twoPi), 0.0, 1e-3);
            }
        }
    }
}

}  // namespace
}  // namespace velko
