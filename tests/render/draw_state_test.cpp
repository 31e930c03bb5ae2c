// GL state of the mesh-drawing passes per draw: which texture each material sampler reads,
// and which winding counts as the front of a mirrored draw.
#include "tests/render/render_fixture.h"

#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace velko {
namespace {

class DrawStateGl : public RendererGl {
protected:
    // Queries the engine's table leaves out; tests resolve them themselves.
    PFNGLGETACTIVEUNIFORMPROC getActiveUniform = nullptr;
    PFNGLGETUNIFORMIVPROC getUniformiv = nullptr;
    PFNGLGETTEXLEVELPARAMETERIVPROC getTexLevelParameteriv = nullptr;

    void SetUp() override {
        RendererGl::SetUp();
        getActiveUniform = reinterpret_cast<PFNGLGETACTIVEUNIFORMPROC>(getGlProc("glGetActiveUniform"));
        getUniformiv = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(getGlProc("glGetUniformiv"));
        getTexLevelParameteriv =
            reinterpret_cast<PFNGLGETTEXLEVELPARAMETERIVPROC>(getGlProc("glGetTexLevelParameteriv"));
        ASSERT_NE(getActiveUniform, nullptr);
        ASSERT_NE(getUniformiv, nullptr);
        ASSERT_NE(getTexLevelParameteriv, nullptr);
    }

    // The texture unit of every active sampler uniform of `program`.
    std::map<std::string, int> samplerUnits(GLuint program) {
        std::map<std::string, int> units;
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[128];
            GLsizei length = 0;
            GLint size = 0;
            GLenum type = 0;
            getActiveUniform(program, static_cast<GLuint>(i), sizeof(name), &length, &size, &type, name);
            if (type != GL_SAMPLER_2D && type != GL_SAMPLER_3D && type != GL_SAMPLER_CUBE &&
                type != GL_SAMPLER_2D_SHADOW)
                continue;
            GLint unit = -1;
            getUniformiv(program, glGetUniformLocation(program, name), &unit);
            units[name] = unit;
        }
        return units;
    }

    // Name and width of the 2D texture bound to `unit`.
    std::pair<GLint, GLint> bound2D(int unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        GLint texture = 0, width = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        if (texture != 0) getTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glActiveTexture(GL_TEXTURE0);
        return {texture, width};
    }
};

// A material with a base map only: every other map sampler of the forward and capture
// programs reads a 1x1 default on a unit that no other sampler of the program uses (with a
// light in the frame, so that the light lists' samplers are in the programs too). The
// software rasteriser runs switched-off reads too; the parallax and detail reads once
// sampled the base map with the raw uvs of a quantized mesh (derivatives in the thousands,
// 8x anisotropy), and a frame took minutes. The G-buffer draws it with a program built
// for its maps, which has no sampler for the maps it lacks.
TEST_F(DrawStateGl, MapsAMaterialLacksReadOneTexelDefaultsOnUnitsOfTheirOwn) {
    makeRenderer(32, 32);
    std::vector<uint8_t> pixels(64 * 64 * 4, 200);
    Texture base;
    ASSERT_TRUE(base.create(64, 64, pixels.data(), true, true));
    Material m;
    m.baseColorMap = &base;
    Material blended = m;
    blended.blend = true;
    // One frame gives every program its fixed units (shadows, light data, joints, maps).
    Mesh* mesh = box();
    renderer->begin(camera, sun, environment);
    renderer->submit(mesh, Mat4::identity(), m, false, 1, nullptr);
    renderer->submit(mesh, Mat4::translation({1.5f, 0.0f, 0.0f}), blended, false, 2, nullptr);
    renderer->addReflectionCapture(ReflectionProbe{});
    Light lamp;  // the lit programs' light lists are live
    lamp.position = {0.0f, 1.0f, 1.0f};
    renderer->addLight(lamp);
    renderer->end(0.0f);

    struct Case {
        const char* what;
        Shader* program;
        bool gbuffer;
    };
    const Case cases[] = {{"G-buffer", &renderer->core().gbufferVariant(renderer->core().gbufferKey(m, false, false)), true},
                          {"forward", &renderer->core().forwardProgram, false},
                          {"probe capture", &renderer->core().probeCaptureProgram, false}};
    const char* absent[] = {"uNormalMap", "uMRMap", "uOcclusionMap", "uEmissiveMap", "uHeightMap",
                            "uDetailNormalMap"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.program->use();
        if (!c.gbuffer) renderer->core().setLightingUniforms(*c.program);
        renderer->core().setMaterialUniforms(*c.program, m, c.gbuffer);
        const std::map<std::string, int> units = samplerUnits(c.program->program);
        ASSERT_TRUE(units.count("uBaseMap"));
        EXPECT_EQ(bound2D(units.at("uBaseMap")).first, static_cast<GLint>(base.id));
        for (const char* name : absent) {
            SCOPED_TRACE(name);
            if (!units.count(name)) continue;  // compiled out of this program
            const int unit = units.at(name);
            for (const auto& [other, otherUnit] : units) {
                if (other == name) continue;
                EXPECT_NE(unit, otherUnit) << "shares its unit with " << other;
            }
            EXPECT_EQ(bound2D(unit).second, 1);
        }
        if (c.gbuffer) {
            EXPECT_NE(c.program, &renderer->core().gbufferProgram) << "the uniform-driven build";
            for (const char* name : absent) EXPECT_FALSE(units.count(name)) << name;
        } else {
            EXPECT_TRUE(units.count("uHeightMap") && units.count("uDetailNormalMap"));
        }
    }
}

// The forward pass draws water and translucent surfaces each with a program built for
// that list and the frame's switches: the water switch and the cascade count are constants
// there (the uniform-driven build branched on them for every pixel).
TEST_F(DrawStateGl, ForwardListsDrawWithProgramsBuiltForThem) {
    makeRenderer(32, 32);
    Mesh* mesh = box();
    Material water;
    water.water = true;
    Material glass;
    glass.blend = true;
    glass.opacity = 0.5f;
    for (const Material& m : {water, glass}) {
        SCOPED_TRACE(m.water ? "water" : "glass");
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::identity(), m, false, 1, nullptr);
        renderer->end(0.0f);
        const GLuint program = renderer->core().forwardProgram.program;
        ASSERT_NE(program, 0u);
        for (const char* name : {"uWater", "uCascades", "uContactHardening"})
            EXPECT_EQ(glGetUniformLocation(program, name), -1) << name;
        EXPECT_NE(glGetUniformLocation(program, "uBaseColor"), -1);
    }
}

// A mirrored model matrix (negative determinant) turns the triangles' winding around. Two
// one-sided quads, one opaque in front of the sun and one blended, drawn once plain and once
// scaled by -1 along their own (symmetric) x axis: the surfaces are the same, so the G-buffer,
// the sun shadow, the forward pass and a reflection probe's cube must come out the same.
TEST_F(DrawStateGl, MirroredDrawsShowTheSameFacesInEveryPass) {
    constexpr int kW = 64, kH = 48;
    makeRenderer(kW, kH);
    RendererSettings settings = renderer->settings;
    settings.taa = false;
    settings.shadowCache = false;
    renderer->applySettings(settings);
    environment.fogDensity = 0.0f;
    camera.position = {0.0f, 3.5f, 6.0f};
    camera.target = {0.0f, 0.5f, -1.0f};
    sun.direction = normalize(Vec3{0.3f, -1.0f, -0.9f});  // from the front: lights the quads' faces

    Mesh* floor = addMesh(makePlane(10.0f, 10.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    Mesh* quad = addMesh(makePlane(2.0f, 2.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    const Quat upright = Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, 1.5707963f);  // faces +Z
    Material white, green, glass;
    white.baseColor = {0.8f, 0.8f, 0.8f};
    green.baseColor = {0.1f, 0.9f, 0.2f};
    glass.baseColor = {0.9f, 0.2f, 0.1f};
    glass.blend = true;
    glass.opacity = 0.6f;
    ReflectionProbe probe;
    probe.center = {0.0f, 1.0f, 3.0f};
    probe.extents = {6.0f, 4.0f, 6.0f};

    struct Result {
        std::vector<uint8_t> image;
        std::vector<float> cube;  // the probe's six faces
    };
    auto render = [&](float xScale, bool quads, bool castShadows) {
        Material opaque = green;
        opaque.castShadows = castShadows;
        renderer->reflectionGeneration += 1;  // the probe is captured again
        renderer->begin(camera, sun, environment);
        renderer->submit(floor, Mat4::identity(), white, false, 1, nullptr);
        if (quads) {
            renderer->submit(quad, Mat4::compose({-1.2f, 1.2f, 0.0f}, upright, {xScale, 1.0f, 1.0f}), opaque, false,
                             2, nullptr);
            renderer->submit(quad, Mat4::compose({1.4f, 1.2f, 1.0f}, upright, {xScale, 1.0f, 1.0f}), glass, false, 3,
                             nullptr);
        }
        renderer->addReflectionCapture(probe);
        renderer->end(0.0f);
        Result r;
        r.image = renderer->readPixels();
        EXPECT_EQ(renderer->core().probes.probeSlots.size(), 1u);
        if (renderer->core().probes.probeSlots.empty()) return r;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        for (int face = 0; face < 6; ++face) {
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                   static_cast<GLenum>(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                                   renderer->core().probes.probeSlots[0].cube, 0);
            const std::vector<float> f = readFloats(fbo, GL_COLOR_ATTACHMENT0, 128, 128);
            r.cube.insert(r.cube.end(), f.begin(), f.end());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return r;
    };
    // Values that differ by more than `tolerance`.
    auto differing = [](const auto& a, const auto& b, double tolerance) {
        EXPECT_EQ(a.size(), b.size());
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
            n += std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])) > tolerance ? 1 : 0;
        return n;
    };

    const Result plain = render(1.0f, true, true);
    const Result mirrored = render(-1.0f, true, true);
    const Result empty = render(1.0f, false, true);
    const Result shadowless = render(1.0f, true, false);
    // The fixture shows what it tests: the quads in the picture and in the probe, the shadow.
    EXPECT_GT(differing(plain.image, empty.image, 12.0), 300u);
    EXPECT_GT(differing(plain.cube, empty.cube, 0.05), 300u);
    EXPECT_GT(differing(plain.image, shadowless.image, 12.0), 30u);

    EXPECT_LE(differing(mirrored.image, plain.image, 3.0), 3u);
    EXPECT_LE(differing(mirrored.cube, plain.cube, 0.01), 12u);
}

// A mirrored draw's normal map tilts the mirror image of the plain draw's normal: the
// handedness of the tangent frame turns with the winding.
TEST_F(DrawStateGl, MirroredNormalMapsTiltTheMirroredWay) {
    makeRenderer(32, 32);
    RendererSettings settings = renderer->settings;
    settings.taa = false;
    renderer->applySettings(settings);
    Texture tilt;  // tangent-space normal tilted 45 degrees towards +bitangent
    const uint8_t tilted[4] = {128, 218, 218, 255};
    ASSERT_TRUE(tilt.create(1, 1, tilted, false, false));
    Material m;
    m.normalMap = &tilt;
    Mesh* mesh = box();
    auto normalAtCentre = [&](float xScale) {
        renderer->begin(camera, sun, environment);
        renderer->submit(mesh, Mat4::scaling({xScale, 1.0f, 1.0f}), m, false, 1, nullptr);
        renderer->end(0.0f);
        const std::vector<float> img = readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT1, 32, 32);
        return texel(img, 32, 16, 16);
    };
    const std::array<float, 4> plain = normalAtCentre(1.0f);
    const std::array<float, 4> mirrored = normalAtCentre(-1.0f);
    EXPECT_GT(std::fabs(plain[1]), 0.3f);  // the octahedral code of a normal tilted along y
    EXPECT_NEAR(mirrored[0], -plain[0], 0.02f);
    EXPECT_NEAR(mirrored[1], plain[1], 0.02f);
}

}  // namespace
}  // namespace velko
