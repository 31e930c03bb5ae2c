// Map reads hand the anisotropic filter a footprint it can take: at most 8:1 and at most
// kMaxMapFootprint uv units long. The software rasteriser's filter takes its level from the
// footprint's short side and scans the whole footprint there, so an edge-on face (the
// showcase's mantel shelf at 480 x 270) or a map repeated hundreds of times per pixel
// stalled the G-buffer pass for good.
#include "tests/render/render_fixture.h"

#include "engine/render/shader_library.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace velko {
namespace {

class MapFootprintGl : public RendererGl {
protected:
    // A mipmapped, anisotropic texture of `size` (a power of two) whose level L is one flat
    // colour: red = 30 L, alpha = 255 from level `opaqueFrom` on and 0 below it. What a read
    // returns tells the level the filter chose.
    static void levelCoded(Texture& t, int size, int opaqueFrom) {
        std::vector<uint8_t> texels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4, 0);
        ASSERT_TRUE(t.create(size, size, texels.data(), false, true));
        glBindTexture(GL_TEXTURE_2D, t.id);
        for (int level = 0, side = size; side >= 1; ++level, side /= 2) {
            const uint8_t a = level >= opaqueFrom ? 255 : 0;
            std::vector<uint8_t> flat;
            for (int i = 0; i < side * side; ++i) flat.insert(flat.end(), {uint8_t(30 * level), 0, 0, a});
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, side, side, GL_RGBA, GL_UNSIGNED_BYTE, flat.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
};

// boundedFootprintUV on its own: the derivatives of what it returns are the footprint the
// filter sees. Each case is a linear uv field over a 16 x 16 target.
TEST_F(MapFootprintGl, BoundsTheFootprintItHandsTheFilter) {
    const std::string fs = ShaderLibrary::instance().load("footprint.glsl") + R"(
uniform vec2 uOrigin, uGx, uGy;
uniform int uShowShift;
layout(location = 0) out vec4 oColor;
void main() {
    vec2 uv = uOrigin + (gl_FragCoord.x - 0.5) * uGx + (gl_FragCoord.y - 0.5) * uGy;
    vec2 r = boundedFootprintUV(uv, dFdx(uv), dFdy(uv), blockLane());
    oColor = uShowShift == 1 ? vec4(r - uv, r) : vec4(dFdx(r), dFdy(r));
}
)";
    Shader program;
    ASSERT_TRUE(program.build("footprint", ShaderLibrary::instance().load("fullscreen.vert"), fs));
    makeRenderer(16, 16);
    const float inf = std::numeric_limits<float>::infinity();

    struct Case {
        const char* what;
        Vec2 gx, gy;        // uv per pixel along x and y
        bool kept;          // within both limits: the uvs stay exactly as they are
    };
    const Case cases[] = {
        {"an ordinary footprint", {0.01f, 0.002f}, {-0.001f, 0.004f}, true},
        {"8:1 exactly", {0.08f, 0.0f}, {0.0f, 0.01f}, true},
        {"the mantel's top at eye height", {0.0201105f, -0.0153596f}, {235.805f, 516.154f}, false},
        {"a far floor, 20000:1 the other way", {300.0f, 0.0f}, {0.0f, 0.015f}, false},
        {"a map repeated hundreds of times per pixel", {300.0f, 40.0f}, {-50.0f, 200.0f}, false},
        {"no extent across", {50.0f, 0.0f}, {0.0f, 0.0f}, false},
        {"both sides along one line", {3.0f, 3.0f}, {0.01f, 0.01f}, false},
        {"not finite", {inf, 0.0f}, {0.0f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.use();
        program.setVec2("uOrigin", Vec2{0.3f, -2.6f});
        program.setVec2("uGx", c.gx);
        program.setVec2("uGy", c.gy);
        program.setInt("uShowShift", 0);
        const std::vector<float> d = drawFullscreenFloats(program, 16, 16);
        program.use();
        program.setInt("uShowShift", 1);
        const std::vector<float> shift = drawFullscreenFloats(program, 16, 16);
        int outside = 0, moved = 0, notFinite = 0;
        for (size_t i = 0; i < d.size(); i += 4) {
            const float lx = std::hypot(d[i], d[i + 1]), ly = std::hypot(d[i + 2], d[i + 3]);
            const float longSide = std::max(lx, ly), shortSide = std::min(lx, ly);
            // 1 % for the rounding of uvs thousands of units from the origin.
            if (!(longSide <= 8.0f * 1.01f && shortSide * 8.0f * 1.01f >= longSide)) ++outside;
            if (shift[i] != 0.0f || shift[i + 1] != 0.0f) ++moved;
            if (!std::isfinite(shift[i + 2]) || !std::isfinite(shift[i + 3])) ++notFinite;
        }
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(notFinite, 0);
        if (c.kept) EXPECT_EQ(moved, 0);
        else EXPECT_GT(moved, 0);
    }
}

// The programs' own reads: a base map stretched 32:1 by its uv transform is read at the
// level of its long side / 8 (two levels above its short side's) with 8x filtering (Epic's
// and Cinematic's), in the G-buffer and in the cut-out test of the depth program.
TEST_F(MapFootprintGl, MaterialAndCutOutReadsTakeTheLevelOfTheLongSideOverEight) {
    Texture coded;
    levelCoded(coded, 256, 6);

    // G-buffer: a box face towards the camera, its base map scaled (1, 1) and (32, 1).
    makeRenderer(32, 32);
    RendererSettings s = renderer->settings;
    s.taa = false;
    s.maxAnisotropy = 8;
    renderer->applySettings(s);
    Mesh* mesh = box();
    auto level = [&](Vec2 scale) {
        Material m;
        m.baseColorMap = &coded;
        m.baseUV.scale = scale;
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::identity(), m, false, 1, nullptr);
        renderer->end(0.0f);
        const std::vector<float> img = readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT0, 32, 32);
        // The albedo is stored as base^(1/2.2).
        return static_cast<int>(std::lround(std::pow(texel(img, 32, 16, 16)[0], 2.2f) * 255.0f / 30.0f));
    };
    const int square = level({1.0f, 1.0f});
    const int stretched = level({32.0f, 1.0f});
    EXPECT_GE(square, 1);
    EXPECT_EQ(stretched, square + 2);

    // Depth program with a cut-out: 16 x 16 pixels over uvs (32, 1) or (1, 1). The short
    // side, 256 / 16 = 16 texels, is level 4 (transparent); the long one, 32 x 256 / 16 =
    // 512 texels, over 8 is level 6 (opaque).
    const std::string vs = R"(
uniform vec2 uSpan;
out vec2 vUV;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUV = p * uSpan;  // the viewport covers p in [0, 1]
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
    Shader depth;
    ASSERT_TRUE(depth.build("cut-out", vs, ShaderLibrary::instance().load("depth.frag")));
    auto kept = [&](Vec2 span) {
        depth.use();
        depth.setVec2("uSpan", span);
        depth.setFloat("uAlphaCutoff", 0.5f);
        const Vec3 rows[2] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
        depth.setVec3Array("uBaseUV", rows, 2);
        depth.setInt("uBaseMap", 3);  // unit 0 takes the target while it is made
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, coded.id);
        glActiveTexture(GL_TEXTURE0);
        const std::vector<float> img = drawFullscreenFloats(depth, 16, 16);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        int n = 0;
        for (size_t i = 0; i < img.size(); i += 4) n += img[i] > 0.5f ? 1 : 0;
        return n;
    };
    EXPECT_EQ(kept({1.0f, 1.0f}), 0);
    EXPECT_EQ(kept({32.0f, 1.0f}), 16 * 16);
}

// The texture filtering setting reaches every map through the renderer's sampler objects: the
// sampler a map is bound with carries each preset's anisotropy (read back through GL) and the
// map's own wrap, and a map stretched 16:1 is read at the level of its long side over the
// setting (the footprint bound follows it), with no texture made or uploaded again.
TEST_F(MapFootprintGl, TheTextureFilteringReachesEveryMapThroughItsSampler) {
    Texture coded;
    levelCoded(coded, 256, 6);
    Texture clamped;
    levelCoded(clamped, 4, 0);
    TextureSampling edge;
    edge.wrapS = GL_CLAMP_TO_EDGE;
    clamped.setSampling(edge);
    const GLuint name = coded.id;

    makeRenderer(32, 32);
    Mesh* mesh = box();
    RendererCore& core = renderer->core();
    const GlQueries& q = GlQueries::get();
    const auto level = [&](int anisotropy) {
        RendererSettings s = renderer->settings;
        s.taa = false;
        s.maxAnisotropy = anisotropy;
        renderer->applySettings(s);
        Material m;
        m.baseColorMap = &coded;
        m.baseUV.scale = {4.0f, 0.25f};
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::identity(), m, false, 1, nullptr);
        renderer->end(0.0f);
        const std::vector<float> img = readFloats(core.targets.gbufferFbo, GL_COLOR_ATTACHMENT0, 32, 32);
        return static_cast<int>(std::lround(std::pow(texel(img, 32, 16, 16)[0], 2.2f) * 255.0f / 30.0f));
    };
    // Each preset's filtering, as the sampler of a map says it.
    for (int quality = 0; quality < kQualityCount; ++quality) {
        SCOPED_TRACE(qualityName(quality));
        RendererSettings s = RendererSettings::forQuality(quality);
        s.shadowMapSize = 256;
        s.localShadowSize = 64;
        renderer->applySettings(s);
        GLfloat anisotropy = 0.0f;
        GLint wrapS = 0, wrapT = 0;
        q.getSamplerParameterfv(core.mapSampler(&coded), GL_TEXTURE_MAX_ANISOTROPY, &anisotropy);
        EXPECT_EQ(anisotropy, static_cast<float>(s.maxAnisotropy));
        q.getSamplerParameteriv(core.mapSampler(&clamped), GL_TEXTURE_WRAP_S, &wrapS);
        q.getSamplerParameteriv(core.mapSampler(&clamped), GL_TEXTURE_WRAP_T, &wrapT);
        EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
        EXPECT_EQ(wrapT, GL_REPEAT);
    }
    // The G-buffer reads the stretched map at the level of its long side over N.
    const int trilinear = level(1);
    EXPECT_GE(trilinear, 4);
    EXPECT_LE(trilinear, 8);
    for (const int anisotropy : {2, 4, 8, 16}) {
        SCOPED_TRACE(anisotropy);
        EXPECT_EQ(level(anisotropy), trilinear - static_cast<int>(std::log2(anisotropy)));
    }
    // The texture is the one made at first, its own state as it was made.
    EXPECT_EQ(coded.id, name);
    GLfloat own = 0.0f;
    glBindTexture(GL_TEXTURE_2D, coded.id);
    q.getTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY, &own);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(own, 8.0f);
}

}  // namespace
}  // namespace velko
