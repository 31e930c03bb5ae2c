#include "tests/render/render_fixture.h"

#include "engine/render/shader_library.h"
#include "engine/gpu/shader.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

class GBufferPass : public RendererGl {
protected:
    // One frame of `draws` (mesh, model, material) seen from +Z; returns nothing, the
    // G-buffer keeps the result.
    struct Draw {
        const Mesh* mesh;
        Mat4 model;
        Material material;
        uint64_t id;
    };
    void frame(const std::vector<Draw>& list) {
        renderer->begin(camera, sun, environment);
        for (const Draw& d : list) renderer->submit(d.mesh, d.model, d.material, false, d.id, nullptr);
        renderer->end(1.0f / 60.0f);
    }
    std::array<float, 4> centre(GLenum attachment) {
        std::vector<float> img = readFloats(renderer->core().targets.gbufferFbo, attachment, renderer->width, renderer->height);
        return texel(img, renderer->width, renderer->width / 2, renderer->height / 2);
    }
};

TEST_F(GBufferPass, OctahedralNormalsRoundTrip) {
    // common.glsl's encode and decode over a grid of directions covering the sphere; the
    // shader writes the largest component error of each round trip.
    Shader program;
    std::string fs = ShaderLibrary::instance().load("common.glsl") + R"(
in vec2 vNdc;
layout(location = 0) out vec4 oColor;
void main() {
    vec2 a = vNdc * vec2(3.14159265, 1.5707963);
    vec3 n = vec3(cos(a.y) * cos(a.x), sin(a.y), cos(a.y) * sin(a.x));
    vec3 back = decodeNormal(encodeNormal(n));
    vec3 d = abs(back - n);
    oColor = vec4(max(d.x, max(d.y, d.z)), length(back), 0.0, 1.0);
}
)";
    ASSERT_TRUE(program.build("normal round trip", ShaderLibrary::instance().load("fullscreen.vert"), fs));
    makeRenderer(64, 64);
    const std::vector<float> img = drawFullscreenFloats(program, 64, 64);
    float worst = 0.0f;
    for (size_t i = 0; i < img.size(); i += 4) {
        worst = std::max(worst, img[i]);
        EXPECT_NEAR(img[i + 1], 1.0f, 1e-5f);
    }
    EXPECT_LT(worst, 1e-5f);
}

TEST_F(GBufferPass, ChannelsHoldAlbedoNormalMaterialAndEmissive) {
    makeRenderer(32, 32);
    Material m;
    m.baseColor = {0.5f, 0.25f, 1.0f};
    m.metallic = 0.75f;
    m.roughness = 0.5f;
    m.emissive = {2.0f, 0.5f, 0.0f};
    m.clearCoat = 0.5f;
    // A box face turned towards the camera (+Z).
    frame({{box(), Mat4::identity(), m, 1}});
    std::array<float, 4> albedo = centre(GL_COLOR_ATTACHMENT0);
    EXPECT_NEAR(albedo[0], 0.5f, 1.5f / 255.0f);   // stored as authored (2.2 there and back)
    EXPECT_NEAR(albedo[1], 0.25f, 1.5f / 255.0f);
    EXPECT_NEAR(albedo[2], 1.0f, 1.5f / 255.0f);
    EXPECT_NEAR(albedo[3], 1.0f, 1e-6f);            // no occlusion map
    std::array<float, 4> normal = centre(GL_COLOR_ATTACHMENT1);
    EXPECT_NEAR(normal[0], 0.0f, 1e-3f);            // +Z encodes as (0, 0)
    EXPECT_NEAR(normal[1], 0.0f, 1e-3f);
    EXPECT_NEAR(normal[2], 0.5f, 1e-3f);
    EXPECT_NEAR(normal[3], 0.75f, 1e-3f);
    std::array<float, 4> emissive = centre(GL_COLOR_ATTACHMENT2);
    EXPECT_NEAR(emissive[0], 2.0f, 1e-3f);
    EXPECT_NEAR(emissive[1], 0.5f, 1e-3f);
    EXPECT_NEAR(emissive[3], 2.495f, 2e-3f);        // clear coat 0.5
    std::array<float, 4> velocity = centre(GL_COLOR_ATTACHMENT3);
    EXPECT_EQ(velocity[0], 0.0f);                   // first frame: no motion
    EXPECT_EQ(velocity[1], 0.0f);

    // Subsurface when there is no clear coat; roughness floor 0.04.
    m.clearCoat = 0.0f;
    m.subsurface = 2.0f;
    m.roughness = 0.0f;
    frame({{meshes[0].get(), Mat4::identity(), m, 1}});
    EXPECT_NEAR(centre(GL_COLOR_ATTACHMENT2)[3], 3.99f, 4e-3f);
    EXPECT_NEAR(centre(GL_COLOR_ATTACHMENT1)[2], 0.04f, 1e-3f);
}

TEST_F(GBufferPass, ForwardDrawsAndCutOutsStayOut) {
    makeRenderer(16, 16);
    Mesh* mesh = box();
    Texture clear;  // alpha 0 everywhere
    const uint8_t texel[4] = {255, 255, 255, 0};
    ASSERT_TRUE(clear.create(1, 1, texel, false, false));

    struct Case { const char* what; Material material; bool written; };
    Material blend, water, cutout, noCutoff, faint;
    blend.blend = true;
    water.water = true;
    cutout.baseColorMap = &clear;
    cutout.alphaCutoff = 0.5f;
    noCutoff.baseColorMap = &clear;
    faint.opacity = 0.2f;
    const Case cases[] = {
        {"blended", blend, false},
        {"water", water, false},
        {"alpha below the cutoff", cutout, false},
        {"cutoff 0 never discards", noCutoff, true},
        {"opacity does not matter here", faint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame({{mesh, Mat4::identity(), c.material, 1}});
        EXPECT_EQ(centre(GL_COLOR_ATTACHMENT0)[3] > 0.5f, c.written);
    }
}

TEST_F(GBufferPass, MaterialMapsFollowTheirUvTransforms) {
    makeRenderer(32, 32);
    Mesh* mesh = box();
    Texture stripes;  // u < 0.5 red, u > 0.5 green (8 texels, linear filtering, repeat)
    std::vector<uint8_t> texels;
    for (int i = 0; i < 8; ++i) texels.insert(texels.end(), {uint8_t(i < 4 ? 255 : 0), uint8_t(i < 4 ? 0 : 255), 0, 255});
    ASSERT_TRUE(stripes.create(8, 1, texels.data(), false, false));
    Texture dark;
    const uint8_t black[4] = {0, 0, 0, 255};
    ASSERT_TRUE(dark.create(1, 1, black, false, false));

    // The face centre has u = v = 0.5, on the border of the halves; each transform below
    // moves it to u = 0.25 or 0.75, well inside one half.
    auto sample = [&](Vec2 offset, float rotation, Vec2 scale) {
        Material m;
        m.baseColorMap = &stripes;
        m.baseUV.offset = offset;
        m.baseUV.rotation = rotation;
        m.baseUV.scale = scale;
        frame({{mesh, Mat4::identity(), m, 1}});
        std::array<float, 4> c = centre(GL_COLOR_ATTACHMENT0);
        return c[0] > 0.98f && c[1] < 0.02f ? 'r' : (c[1] > 0.98f && c[0] < 0.02f ? 'g' : '?');
    };
    const char plus = sample({0.25f, 0.0f}, 0.0f, {1.0f, 1.0f});
    const char minus = sample({-0.25f, 0.0f}, 0.0f, {1.0f, 1.0f});
    ASSERT_NE(plus, '?');
    ASSERT_NE(minus, '?');
    EXPECT_NE(plus, minus);
    EXPECT_EQ(sample({0.0f, 0.0f}, 0.0f, {0.5f, 1.0f}), minus);             // u' = 0.5 u
    EXPECT_EQ(sample({0.0f, 0.0f}, 1.5707963f, {1.0f, 0.5f}), minus);       // u' = 0.5 v
    EXPECT_EQ(sample({0.5f, 0.0f}, 1.5707963f, {1.0f, 0.5f}), plus);        // u' = 0.5 v + 0.5

    // Occlusion: strength counts only with a map; red 0 at strength 0.5 gives 0.5.
    Material occluded;
    occluded.occlusionStrength = 0.5f;
    frame({{mesh, Mat4::identity(), occluded, 1}});
    EXPECT_NEAR(centre(GL_COLOR_ATTACHMENT0)[3], 1.0f, 1e-6f);
    occluded.occlusionMap = &dark;
    frame({{mesh, Mat4::identity(), occluded, 1}});
    EXPECT_NEAR(centre(GL_COLOR_ATTACHMENT0)[3], 0.5f, 1.0f / 255.0f);
}

TEST_F(GBufferPass, NormalAndDetailMapsTiltTheStoredNormal) {
    makeRenderer(32, 32);
    Mesh* mesh = box();
    // One texel tilting the tangent-space normal 45 degrees towards +tangent:
    // m = (0.71, 0.004, 0.71), stored octahedrally as (+-0.5, 0) on the face towards +Z.
    Texture tilt;
    const uint8_t texel[4] = {218, 128, 218, 255};
    ASSERT_TRUE(tilt.create(1, 1, texel, false, false));

    struct Case { const char* what; bool normal, detail, thumbnail; float scale, rotation; float x, y; };
    const Case cases[] = {
        {"normal map", true, false, false, 1.0f, 0.0f, 0.5f, 0.0f},
        {"normal scale 0 flattens it", true, false, false, 0.0f, 0.0f, 0.0f, 0.0f},
        {"uv rotation turns the tilt", true, false, false, 1.0f, 1.5707963f, 0.0f, 0.5f},
        {"detail map, whiteout blend", false, true, false, 1.0f, 0.0f, 0.5f, 0.0f},
        {"detail strength 0", false, true, false, 0.0f, 0.0f, 0.0f, 0.0f},
        {"detail map in a thumbnail", false, true, true, 1.0f, 0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Material m;
        if (c.normal) {
            m.normalMap = &tilt;
            m.normalScale = c.scale;
            m.normalUV.rotation = c.rotation;
        }
        if (c.detail) {
            m.detailNormalMap = &tilt;
            m.detailStrength = c.scale;
        }
        renderer->thumbnail = c.thumbnail;
        frame({{mesh, Mat4::identity(), m, 1}});
        std::array<float, 4> n = centre(GL_COLOR_ATTACHMENT1);
        EXPECT_NEAR(std::fabs(n[0]), c.x, 0.02f);
        EXPECT_NEAR(std::fabs(n[1]), c.y, 0.02f);
    }
}

TEST_F(GBufferPass, ParallaxMovesUvsOnlyWhereHeightMapsAreOn) {
    makeRenderer(32, 32);
    RendererSettings settings = renderer->settings;
    settings.taa = false;  // no jitter: frames are compared pixel for pixel
    renderer->applySettings(settings);
    camera.position = {2.5f, 0.0f, 4.0f};  // oblique, so the view ray has a tangent part
    camera.target = {0.0f, 0.0f, 0.5f};
    Mesh* mesh = box();
    Texture stripes, low, high;
    std::vector<uint8_t> texels;
    for (int i = 0; i < 16; ++i) texels.insert(texels.end(), {uint8_t(i % 2 ? 255 : 0), uint8_t(i % 2 ? 0 : 255), 0, 255});
    ASSERT_TRUE(stripes.create(16, 1, texels.data(), false, false));
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    ASSERT_TRUE(low.create(1, 1, black, false, false));
    ASSERT_TRUE(high.create(1, 1, white, false, false));

    auto albedo = [&](Texture* height, int parallaxSteps, bool thumbnail) {
        RendererSettings s = renderer->settings;
        s.parallaxSteps = parallaxSteps;
        renderer->applySettings(s);
        renderer->thumbnail = thumbnail;
        Material m;
        m.baseColorMap = &stripes;
        m.heightMap = height;
        m.heightScale = 0.1f;
        frame({{mesh, Mat4::identity(), m, 1}});
        return readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT0, 32, 32);
    };
    const std::vector<float> flat = albedo(nullptr, 16, false);
    auto differing = [&](const std::vector<float>& img) {
        int n = 0;
        for (size_t i = 0; i < img.size(); i += 4) n += std::fabs(img[i] - flat[i]) > 0.1f ? 1 : 0;
        return n;
    };
    EXPECT_GT(differing(albedo(&low, 16, false)), 40);  // a deep surface: the stripes shift
    EXPECT_EQ(differing(albedo(&high, 16, false)), 0);  // white is high: nothing to march
    EXPECT_EQ(differing(albedo(&low, 0, false)), 0);    // below one step (Low): ignored
    EXPECT_EQ(differing(albedo(&low, 16, true)), 0);    // thumbnails ignore height maps
    EXPECT_GT(differing(albedo(&low, 500, false)), 40); // steps clamped to 64, still marching
}

TEST_F(GBufferPass, TwoSidedMaterialsShowBackFacesWithTheirNormalTurned) {
    makeRenderer(16, 16);
    // A plane turned to face away from the camera (its normal along -Z).
    Mesh* plane = addMesh(makePlane(4.0f, 4.0f, 1, 1, {1.0f, 1.0f, 1.0f}));
    const Mat4 away = Mat4::compose({0.0f, 0.0f, 0.0f}, Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, -1.5707963f),
                                    {1.0f, 1.0f, 1.0f});
    Material oneSided, twoSided;
    twoSided.twoSided = true;
    frame({{plane, away, oneSided, 1}});
    EXPECT_EQ(centre(GL_COLOR_ATTACHMENT0)[3], 0.0f);  // culled: the clear value stays
    frame({{plane, away, twoSided, 1}});
    EXPECT_EQ(centre(GL_COLOR_ATTACHMENT0)[3], 1.0f);
    std::array<float, 4> n = centre(GL_COLOR_ATTACHMENT1);
    EXPECT_NEAR(n[0], 0.0f, 1e-3f);  // +Z, towards the camera, encodes as (0, 0)
    EXPECT_NEAR(n[1], 0.0f, 1e-3f);
}

TEST_F(GBufferPass, BatchesEqualDrawsIntoOneInstancedCall) {
    makeRenderer(32, 32);
    camera.position = {0.0f, 0.0f, 12.0f};
    Mesh* mesh = box();
    Material a, b;
    a.castShadows = b.castShadows = false;  // no shadow draws in the count
    b.baseColor = {0.2f, 0.9f, 0.2f};
    RendererSettings noEffects = renderer->settings;  // no screen-space passes in the count
    noEffects.ao = noEffects.taa = noEffects.bloom = false;
    renderer->applySettings(noEffects);
    std::vector<Draw> list;
    for (int i = 0; i < 3; ++i) list.push_back({mesh, Mat4::translation({-2.0f + 2.0f * i, 1.5f, 0.0f}), a, uint64_t(10 + i)});
    list.push_back({mesh, Mat4::translation({0.0f, -1.5f, 0.0f}), b, 20});
    frame(list);
    EXPECT_EQ(renderer->stats.drawCalls, 6u);   // one instanced, one single, lighting 2, reflections, post
    EXPECT_EQ(renderer->stats.instances, 3);
    EXPECT_EQ(renderer->stats.triangles, 4u * 12u);
    // Every instance landed: the three upper boxes all have albedo.
    std::vector<float> img = readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT0, 32, 32);
    int covered = 0;
    for (int x = 0; x < 32; ++x) covered += texel(img, 32, x, 11)[3] > 0.5f ? 1 : 0;
    EXPECT_GE(covered, 6);
    int starts = 0;
    for (int x = 1; x < 32; ++x) starts += (texel(img, 32, x, 11)[3] > 0.5f && texel(img, 32, x - 1, 11)[3] < 0.5f) ? 1 : 0;
    EXPECT_EQ(starts + (texel(img, 32, 0, 11)[3] > 0.5f ? 1 : 0), 3);
}

TEST_F(GBufferPass, MovingObjectsWriteMotionVectors) {
    makeRenderer(32, 32);
    Mesh* mesh = box();
    Material m;
    frame({{mesh, Mat4::translation({0.0f, 0.0f, 0.0f}), m, 5}});
    frame({{mesh, Mat4::translation({0.1f, 0.0f, 0.0f}), m, 5}});
    std::array<float, 4> v = centre(GL_COLOR_ATTACHMENT3);
    // 0.1 m at 4.5 m in front of a 60 degree view: 0.1 / (2 * 4.5 * tan 30) of the width.
    EXPECT_NEAR(v[0], 0.1f / (2.0f * 4.5f * std::tan(0.5235988f)), 2e-3f);
    EXPECT_NEAR(v[1], 0.0f, 1e-4f);

    // The same through an instanced run: two equal boxes (one above the centre, one below)
    // carry their previous matrices in the instance buffer.
    auto pair = [&](float x) {
        frame({{mesh, Mat4::translation({x, 0.8f, 0.0f}), m, 6}, {mesh, Mat4::translation({x, -0.8f, 0.0f}), m, 7}});
    };
    pair(0.0f);
    pair(0.1f);
    ASSERT_EQ(renderer->stats.instances, 2);
    std::vector<float> img = readFloats(renderer->core().targets.gbufferFbo, GL_COLOR_ATTACHMENT3, 32, 32);
    for (int y : {10, 21}) {
        SCOPED_TRACE(y);
        EXPECT_NEAR(texel(img, 32, 16, y)[0], 0.1f / (2.0f * 4.5f * std::tan(0.5235988f)), 2e-3f);
        EXPECT_NEAR(texel(img, 32, 16, y)[1], 0.0f, 1e-4f);
    }
}

// Two meshes with the same faces, red and green, the red one made and submitted first: at
// equal depth the first drawn wins, whichever mesh the heap put lower. The picture is the
// same, byte for byte, with the two Mesh objects' places swapped. (The G-buffer sorted by
// the meshes' addresses: the winner followed the allocation.)
TEST_F(GBufferPass, CoplanarMeshesResolveByTheOrderTheyWereMadeNotByAddress) {
    Material red, green;
    red.baseColor = {1.0f, 0.0f, 0.0f};
    green.baseColor = {0.0f, 1.0f, 0.0f};
    red.castShadows = green.castShadows = false;
    const MeshData face = makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f});
    std::array<Mesh, 2> slots;  // slots[0] lies below slots[1]
    std::vector<uint8_t> pictures[2];
    for (int redSlot = 0; redSlot < 2; ++redSlot) {
        SCOPED_TRACE(redSlot == 0 ? "red mesh at the lower address" : "red mesh at the higher address");
        makeRenderer(16, 16);
        Mesh& redMesh = slots[static_cast<size_t>(redSlot)];
        Mesh& greenMesh = slots[static_cast<size_t>(1 - redSlot)];
        redMesh.upload(face, false);
        greenMesh.upload(face, false);
        frame({{&redMesh, Mat4::identity(), red, 1}, {&greenMesh, Mat4::identity(), green, 2}});
        const std::array<float, 4> albedo = centre(GL_COLOR_ATTACHMENT0);
        EXPECT_GT(albedo[0], 0.9f);
        EXPECT_LT(albedo[1], 0.1f);
        pictures[redSlot] = renderer->readPixels();
    }
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]);
}

TEST_F(GBufferPass, ReleasedMapsDrawAsTheDefaultTextures) {
    // A texture whose GL texture was released (name 0) must sample as the default white
    // or flat normal, not as black.
    makeRenderer(16, 16);
    Texture released;
    const std::vector<uint8_t> black(4 * 4 * 4, 0);
    ASSERT_TRUE(released.create(4, 4, black.data(), true, true));
    released.release();
    ASSERT_EQ(released.id, 0u);
    Material m;
    m.baseColor = {0.5f, 0.5f, 0.5f};
    m.baseColorMap = &released;
    m.normalMap = &released;
    m.occlusionMap = &released;
    frame({{box(), Mat4::identity(), m, 1}});
    std::array<float, 4> albedo = centre(GL_COLOR_ATTACHMENT0);
    EXPECT_NEAR(albedo[0], 0.5f, 1.5f / 255.0f);
    EXPECT_NEAR(albedo[3], 1.0f, 1e-6f);
    std::array<float, 4> normal = centre(GL_COLOR_ATTACHMENT1);
    EXPECT_NEAR(normal[0], 0.0f, 1e-3f);  // facing +Z, not tilted by a bogus normal map
    EXPECT_NEAR(normal[1], 0.0f, 1e-3f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GBufferPass, UnskinnedDrawsKeepTheJointSamplerOffUnitZero) {
    // A mesh program with a cube sampler on unit 0: the joint sampler of skinning.glsl must
    // not sit on unit 0 as well, or the draw fails with GL_INVALID_OPERATION.
    makeRenderer(16, 16);
    const std::string vs = ShaderLibrary::instance().load("mesh.vert");
    const std::string fs =
        "uniform samplerCube uCube;\n"
        "layout(location = 0) out vec4 oColor;\n"
        "void main() { oColor = texture(uCube, vec3(0.0, 0.0, 1.0)); }\n";
    Shader program;
    ASSERT_TRUE(program.build("cube test", vs, fs));
    GLuint cube = 0;
    glGenTextures(1, &cube);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    for (int face = 0; face < 6; ++face)
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    Mesh* mesh = box();
    renderer->begin(camera, sun, environment);
    renderer->submit(mesh, Mat4::identity(), Material{}, false, 1, nullptr);
    renderer->end(0.0f);
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindFramebuffer(GL_FRAMEBUFFER, renderer->core().targets.ldrFbo);
    program.use();
    program.setInt("uCube", 0);
    program.setInt("uInstanced", 0);
    program.setMat4("uViewProj", renderer->core().viewProj);
    program.setMat4("uViewProjFlat", renderer->viewProjFlat);
    program.setMat4("uPrevViewProj", renderer->viewProjFlat);
    DrawRecord draw;  // unskinned
    draw.mesh = mesh;
    renderer->core().setModelUniforms(program, draw);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_CUBE_MAP, cube);
    mesh->draw(0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glDeleteTextures(1, &cube);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace
}  // namespace velko
