#include "tests/render/render_fixture.h"

#include "engine/render/gi_capture.h"
#include "engine/render/pass_helpers.h"
#include "engine/render/settings.h"
#include "engine/world/texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velko {
namespace {

// --- Which triangles a face keeps (no GL) ----------------------------------------------------

constexpr float kNear = 0.05f, kFar = 300.0f;

// The +Z face of a probe at the origin, as the capture sets it up.
Mat4 faceViewProj() {
    const CubeFace& f = kCubeFaces[4];
    return perspectiveFromTan(1.0f, 1.0f, kNear, kFar) * lookAtMatrix({0.0f, 0.0f, 0.0f}, f.forward, f.up);
}

// The world point seen at window position (u, v) of the 8 x 8 face (texel units) at view
// depth d.
Vec3 atWindow(float u, float v, float d) {
    const float zNdc = (kFar + kNear) / (kFar - kNear) - 2.0f * kFar * kNear / ((kFar - kNear) * d);
    const Vec4 p = inverse(faceViewProj()) * Vec4{u / 4.0f - 1.0f, v / 4.0f - 1.0f, zNdc, 1.0f};
    return xyz(p) / p.w;
}

struct WindowTriangle {
    float u[3], v[3], d[3];
};

// Each triangle a run of its own, through the selection and the hidden test of one face,
// in order; returns which of them were kept.
std::vector<bool> keptOf(const std::vector<WindowTriangle>& triangles, const std::vector<bool>& opaque) {
    const Mat4 vp = faceViewProj();
    const GIClipRows rows{vp.row(0), vp.row(1), vp.row(3)};
    std::vector<Vec3> positions;
    std::vector<uint32_t> indices;
    for (const WindowTriangle& t : triangles)
        for (int k = 0; k < 3; ++k) {
            indices.push_back(static_cast<uint32_t>(positions.size()));
            positions.push_back(atWindow(t.u[k], t.v[k], t.d[k]));
        }
    const uint8_t corners[3] = {0, 1, 2};
    GIFaceDepth depth;
    std::vector<GICandidate> candidates;
    std::vector<size_t> starts;
    for (size_t i = 0; i < triangles.size(); ++i) {
        GITriangleRun run;
        run.positions = positions.data() + 3 * i;
        run.vertexCount = 3;
        run.corners = corners;
        run.indices = indices.data() + 3 * i;
        run.triangleCount = 1;
        starts.push_back(candidates.size());
        giFaceCandidates(rows, kNear, kFar, 8, run, opaque[i], depth, candidates);
    }
    starts.push_back(candidates.size());
    std::vector<bool> kept;
    for (size_t i = 0; i < triangles.size(); ++i) {
        std::vector<uint32_t> out;
        giKeepUnhidden(candidates.data() + starts[i], candidates.data() + starts[i + 1], kNear, kFar, 8, depth, out);
        kept.push_back(!out.empty());
    }
    return kept;
}

// A triangle of side s around window point (u, v) at depth d.
WindowTriangle around(float u, float v, float s, float d) {
    return {{u - s, u + s, u}, {v - s, v - s, v + s}, {d, d, d}};
}

TEST(GICaptureSelection, KeepsEveryTriangleThatCanReachATexelCentre) {
    struct Case {
        const char* what;
        WindowTriangle t;
        bool kept;
    };
    const Case cases[] = {
        {"around a texel centre", around(3.5f, 3.5f, 0.1f, 10.0f), true},
        {"between four centres", around(3.0f, 3.0f, 0.1f, 10.0f), false},
        {"an edge a 200th of a texel short of a centre",
         {{3.2f, 3.495f, 3.2f}, {3.3f, 3.5f, 3.7f}, {10.0f, 10.0f, 10.0f}}, true},
        {"an edge a 20th of a texel short of a centre",
         {{3.2f, 3.45f, 3.2f}, {3.3f, 3.5f, 3.7f}, {10.0f, 10.0f, 10.0f}}, false},
        {"left of the face", around(-1.0f, 3.5f, 0.4f, 10.0f), false},
        {"beyond the far plane", around(3.5f, 3.5f, 0.1f, 400.0f), false},
        {"across the far plane", {{3.4f, 3.6f, 3.5f}, {3.4f, 3.4f, 3.6f}, {200.0f, 400.0f, 400.0f}}, true},
        {"in front of the near plane", around(3.5f, 3.5f, 0.1f, 0.04f), false},
        {"a sliver through a centre", {{1.0f, 6.0f, 6.0f}, {1.5f, 1.5f, 1.5f + 1e-7f}, {10.0f, 10.0f, 10.0f}}, true},
        {"a sliver between rows of centres", {{1.0f, 6.0f, 6.0f}, {2.0f, 2.0f, 2.0f + 1e-7f}, {10.0f, 10.0f, 10.0f}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(keptOf({c.t}, {true})[0], c.kept) << c.what;

    // A vertex behind the eye: the projection means nothing, so the triangle stays.
    const Mat4 vp = faceViewProj();
    const GIClipRows rows{vp.row(0), vp.row(1), vp.row(3)};
    const Vec3 behind[3] = {{-0.1f, -0.1f, -1.0f}, {0.1f, -0.1f, 5.0f}, {0.0f, 0.1f, 5.0f}};
    const uint8_t corners[3] = {0, 1, 2};
    const uint32_t indices[3] = {7, 8, 9};
    GITriangleRun run{behind, corners, indices, 3, 1, 0.0f};
    GIFaceDepth depth;
    std::vector<GICandidate> candidates;
    giFaceCandidates(rows, kNear, kFar, 8, run, true, depth, candidates);
    std::vector<uint32_t> out;
    giKeepUnhidden(candidates.data(), candidates.data() + candidates.size(), kNear, kFar, 8, depth, out);
    EXPECT_EQ(out, (std::vector<uint32_t>{7, 8, 9}));
}

TEST(GICaptureSelection, LeavesOutOnlyWhatAnOpaqueSurfaceSurelyHides) {
    // A wall over the whole face at 5 m, then triangles around the centre (3.5, 3.5).
    const WindowTriangle wall{{-4.0f, 20.0f, -4.0f}, {-4.0f, -4.0f, 20.0f}, {5.0f, 5.0f, 5.0f}};
    struct Case {
        const char* what;
        WindowTriangle t;
        bool wallOpaque;
        bool kept;
    };
    const Case cases[] = {
        {"behind the wall", around(3.5f, 3.5f, 0.2f, 8.0f), true, false},
        {"in front of the wall", around(3.5f, 3.5f, 0.2f, 4.0f), true, true},
        {"a millimetre behind it (within the depth rounding)", around(3.5f, 3.5f, 0.2f, 5.001f), true, true},
        {"behind a wall that may discard its fragments", around(3.5f, 3.5f, 0.2f, 8.0f), false, true},
        {"partly in front of it", {{2.0f, 5.0f, 3.5f}, {2.0f, 2.0f, 5.0f}, {4.0f, 8.0f, 8.0f}}, true, true},
        {"wholly behind it where it meets centres", {{3.2f, 3.8f, 3.5f}, {3.2f, 3.2f, 3.8f}, {4.0f, 8.0f, 8.0f}}, true, false},
    };
    for (const Case& c : cases) {
        const std::vector<bool> kept = keptOf({wall, c.t}, {c.wallOpaque, true});
        EXPECT_TRUE(kept[0]) << c.what;
        EXPECT_EQ(kept[1], c.kept) << c.what;
    }
}

// --- The capture against drawing every face whole (GL) ----------------------------------------

// The three capture atlases, texel bits as stored.
struct Atlases {
    int width = 0, height = 0;
    std::vector<uint8_t> albedo, geometry, emissive;  // RGBA8, RGBA16F, RGBA16F
};

std::vector<uint8_t> readAttachment(GLuint fbo, GLenum attachment, int w, int h, GLenum type, int texelBytes) {
    std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(texelBytes));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(attachment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, type, out.data());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return out;
}

Atlases readAtlases(GLuint fbo, int w, int h) {
    return {w, h, readAttachment(fbo, GL_COLOR_ATTACHMENT0, w, h, GL_UNSIGNED_BYTE, 4),
            readAttachment(fbo, GL_COLOR_ATTACHMENT1, w, h, GL_HALF_FLOAT, 8),
            readAttachment(fbo, GL_COLOR_ATTACHMENT2, w, h, GL_HALF_FLOAT, 8)};
}

// Texels of `a` that differ from `b` inside probe p's tile (all three atlases).
int tileDifferences(const Atlases& a, const Atlases& b, int p) {
    int differ = 0;
    const int x0 = 48 * (p % 85), y0 = 8 * (p / 85);
    for (int y = y0; y < y0 + 8; ++y)
        for (int x = x0; x < x0 + 48; ++x) {
            const size_t t = static_cast<size_t>(y) * static_cast<size_t>(a.width) + static_cast<size_t>(x);
            differ += std::memcmp(&a.albedo[4 * t], &b.albedo[4 * t], 4) != 0 ||
                      std::memcmp(&a.geometry[8 * t], &b.geometry[8 * t], 8) != 0 ||
                      std::memcmp(&a.emissive[8 * t], &b.emissive[8 * t], 8) != 0;
        }
    return differ;
}

class GICaptureGl : public RendererGl {
protected:
    void SetUp() override {
        RendererGl::SetUp();
        makeRenderer(32, 18);
        environment.fogDensity = 0.0f;
        camera.position = {0.0f, 6.0f, 14.0f};
        camera.target = {0.0f, 1.0f, 0.0f};
        buildScene();
    }

    struct Item {
        Mesh* mesh;
        Mat4 model;
        Material material;
    };
    std::vector<Item> items;
    Texture cutout;  // a 1 x 1 map whose alpha the cut-out material tests

    // Every way a draw meets the capture: a faceted terrain with levels of detail (full
    // detail from every probe, mostly outside the GI shadow map), a sea plane cutting it
    // (depth ties along the shore), two coplanar quads of different colours (ties broken by
    // list order), a mirrored box, a box around a probe (back faces), a cut-out quad, an
    // emissive box and a far sphere drawn at a coarser level. Each draw has its own mesh.
    void buildScene() {
        MeshData terrain = makeTerrain(
            120.0f, 16, [](float x, float z) { return 1.5f * std::sin(0.21f * x) * std::cos(0.17f * z) - 0.2f; },
            [](float, float, float h, float) { return Vec3{0.3f + 0.1f * h, 0.5f, 0.2f}; });
        terrain.flatten();
        Material ground;
        ground.baseColor = {0.8f, 0.7f, 0.5f};
        items.push_back({addMesh(terrain), Mat4::identity(), ground});
        Material sea;
        sea.baseColor = {0.1f, 0.3f, 0.6f};
        sea.water = true;
        items.push_back({addMesh(makePlane(300.0f, 300.0f, 1, 1, {1.0f, 1.0f, 1.0f})),
                         Mat4::compose({0.0f, -0.3f, 0.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), sea});
        Material red, blue;
        red.baseColor = {0.9f, 0.1f, 0.1f};
        blue.baseColor = {0.1f, 0.1f, 0.9f};
        const Mat4 wall = Mat4::compose({0.0f, 2.0f, -5.5f}, Quat::fromAxisAngle({1.0f, 0.0f, 0.0f}, 1.5707964f),
                                        {4.0f, 1.0f, 3.0f});
        items.push_back({addMesh(makePlane(1.0f, 1.0f, 1, 1, {1.0f, 1.0f, 1.0f})), wall, red});
        items.push_back({addMesh(makePlane(1.0f, 1.0f, 1, 1, {1.0f, 1.0f, 1.0f})), wall, blue});
        Material white;
        items.push_back({box(), Mat4::compose({3.0f, 1.0f, 2.0f}, Quat{}, {-2.0f, 2.0f, 2.0f}), white});
        items.push_back({box(), Mat4::compose({-3.0f, 1.2f, -1.0f}, Quat{}, {2.5f, 2.5f, 2.5f}), red});
        const uint8_t half[4] = {255, 255, 255, 100};
        ASSERT_TRUE(cutout.create(1, 1, half, true, false));
        Material cut;
        cut.baseColorMap = &cutout;
        cut.alphaCutoff = 0.5f;
        cut.twoSided = true;
        items.push_back({addMesh(makePlane(3.0f, 3.0f, 1, 1, {1.0f, 1.0f, 1.0f})),
                         Mat4::compose({0.0f, 3.0f, 3.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), cut});
        Material glow;
        glow.emissive = {2.0f, 1.0f, 0.5f};
        items.push_back({box(), Mat4::compose({5.0f, 2.0f, -3.0f}, Quat{}, {1.5f, 1.5f, 1.5f}), glow});
        items.push_back({addMesh(makeIcosphere(3.0f, 4, {0.8f, 0.8f, 0.8f})),
                         Mat4::compose({0.0f, 4.0f, 60.0f}, Quat{}, {1.0f, 1.0f, 1.0f}), white});
    }

    // 6 x 3 x 5 = 90 probes 2 m apart: two rows of tiles in the atlases.
    GIVolume volume() const {
        GIVolume v;
        v.center = {0.0f, 2.0f, 0.0f};
        v.extents = {6.0f, 3.0f, 5.0f};
        v.spacing = 2.0f;
        return v;
    }

    void submitScene() {
        uint64_t id = 1;
        for (const Item& it : items) renderer->submit(it.mesh, it.model, it.material, false, id++, nullptr);
        renderer->setGIVolume(volume());
    }

    // The plain capture, into atlases of its own: every probe's tile
    // cleared, then face by face (viewport and scissor on the face) every eligible draw of
    // the frame's list whose sphere the face reaches, whole, at its level. Call between
    // submitting a frame and ending it.
    Atlases captureEveryFaceWhole() {
        RendererCore& r = renderer->core();
        const GIGrid& g = r.gi.grid;
        const int w = r.gi.atlasWidth, h = r.gi.atlasHeight;
        GLuint textures[3] = {};
        glGenTextures(3, textures);
        const GLenum formats[3] = {GL_RGBA8, GL_RGBA16F, GL_RGBA16F};
        const GLenum types[3] = {GL_UNSIGNED_BYTE, GL_HALF_FLOAT, GL_HALF_FLOAT};
        GLuint fbo = 0, depth = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        for (int i = 0; i < 3; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(formats[i]), w, h, 0, GL_RGBA, types[i], nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), GL_TEXTURE_2D,
                                   textures[i], 0);
        }
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        Shader& p = r.beginGICaptureDraws();
        const Mat4 projection = perspectiveFromTan(1.0f, 1.0f, kNear, kFar);
        for (int probe = 0; probe < g.total; ++probe) {
            const int x0 = 48 * (probe % 85), y0 = 8 * (probe / 85);
            glScissor(x0, y0, 48, 8);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            const int L = g.counts[0], M = g.counts[1];
            const Vec3 position = g.origin + Vec3{static_cast<float>(probe % L) * g.cell.x,
                                                  static_cast<float>((probe / L) % M) * g.cell.y,
                                                  static_cast<float>(probe / (L * M)) * g.cell.z};
            p.setVec3("uProbePos", position);
            for (int face = 0; face < 6; ++face) {
                const CubeFace& f = kCubeFaces[face];
                glViewport(x0 + 8 * face, y0, 8, 8);
                glScissor(x0 + 8 * face, y0, 8, 8);
                const Mat4 vp = projection * lookAtMatrix(position, position + f.forward, f.up);
                p.setMat4("uViewProj", vp);
                p.setMat4("uViewProjFlat", vp);
                p.setMat4("uPrevViewProj", vp);
                const Frustum frustum = Frustum::fromMatrix(vp);
                for (const DrawRecord& d : r.draws) {
                    const bool eligible = d.mesh != nullptr && !d.material.blend && d.skin == nullptr && d.radius >= 1.0f &&
                                          (d.objectId == 0 || r.movingObjects.count(d.objectId) == 0) &&
                                          std::memcmp(d.model.m, d.prevModel.m, sizeof(d.model.m)) == 0;
                    if (!eligible || !frustum.intersectsSphere(d.center, d.radius)) continue;
                    r.setModelUniforms(p, d);
                    r.setMaterialUniforms(p, d.material, false);
                    glDisable(GL_CULL_FACE);
                    setFrontFace(d);
                    const float dist = distance(d.center, position) - d.radius;
                    d.mesh->draw(shadowLevelFor(d, dist < 0.5f ? 0.125f : 0.25f * dist));
                }
            }
        }
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        Atlases out = readAtlases(fbo, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depth);
        glDeleteTextures(3, textures);
        return out;
    }

    // The plain GI shadow map: every caster beside the map, whole, at
    // the level for one map texel, as the caster loop draws a lone caster. Call between
    // submitting a frame and ending it, in a frame whose shadow matrix is current.
    std::vector<uint32_t> shadowMapOfEveryCaster() {
        RendererCore& r = renderer->core();
        constexpr int kSize = 2048;
        GLuint map = 0, fbo = 0;
        glGenTextures(1, &map);
        glBindTexture(GL_TEXTURE_2D, map);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kSize, kSize, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, map, 0);
        const GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glViewport(0, 0, kSize, kSize);
        r.beginShadowDepth(fbo, 1.5f, 3.0f);
        glClear(GL_DEPTH_BUFFER_BIT);
        const GIGrid& g = r.gi.grid;
        const Vec3 half{g.cell.x * static_cast<float>(g.counts[0]), g.cell.y * static_cast<float>(g.counts[1]),
                        g.cell.z * static_cast<float>(g.counts[2])};
        const float R = length(half * 0.5f) + 10.0f;
        const Vec3 dir = safeNormalize(sun.direction);
        const Vec3 eye = volume().center - dir * (R + 200.0f);
        const Mat4 view = lookAtMatrix(eye, volume().center, std::fabs(dir.y) > 0.99f ? Vec3{0, 0, 1} : Vec3{0, 1, 0});
        const Vec3 side{view.at(0, 0), view.at(0, 1), view.at(0, 2)}, up{view.at(1, 0), view.at(1, 1), view.at(1, 2)};
        for (const DrawRecord& d : r.draws) {
            if (!castsShadow(d)) continue;
            const Vec3 rel = d.center - eye;
            if (std::fabs(dot(side, rel)) > d.radius + R || std::fabs(dot(up, rel)) > d.radius + R) continue;
            Shader& p = r.depthVariant(false, false, d.material.alphaCutoff > 0.0f);
            p.use();
            p.setInt("uBaseMap", unit::kShadowBase);
            p.setInt("uJointMatrices", unit::kJoints);
            p.setInt("uInstanced", 0);
            p.setInt("uSkinned", 0);
            p.setMat4("uViewProj", r.gi.shadowViewProj);
            p.setFloat("uAlphaCutoff", d.material.alphaCutoff);
            setBaseUvRows(p, d.material.baseUV);
            if (d.material.alphaCutoff > 0.0f) glBindTexture(GL_TEXTURE_2D, d.material.baseColorMap->id);
            if (d.material.twoSided)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            setFrontFace(d);
            p.setMat4("uMVP", r.gi.shadowViewProj * d.model);
            d.mesh->draw(shadowLevelFor(d, 2.0f * R / static_cast<float>(kSize)));
        }
        r.endShadowDepth();
        glEnable(GL_CULL_FACE);
        std::vector<uint32_t> out = readDepth(fbo, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &map);
        return out;
    }

    static std::vector<uint32_t> readDepth(GLuint fbo, int size) {
        std::vector<uint32_t> out(static_cast<size_t>(size) * static_cast<size_t>(size));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, size, size, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, out.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return out;
    }

    Atlases rendererAtlases() {
        const RendererCore::GIState& gi = renderer->core().gi;
        return readAtlases(gi.captureFbo, gi.atlasWidth, gi.atlasHeight);
    }
};

TEST_F(GICaptureGl, AtlasesAndShadowMapAreThoseOfDrawingEveryFaceWhole) {
    for (int i = 0; i < 2; ++i) {  // layout and warm-up
        renderer->begin(camera, sun, environment);
        submitScene();
        renderer->end(0.0f);
    }
    ASSERT_EQ(renderer->core().gi.grid.total, 90);
    renderer->begin(camera, sun, environment);
    submitScene();
    const Atlases before = captureEveryFaceWhole();
    renderer->end(0.0f);
    ASSERT_EQ(renderer->core().gi.capturedLastFrame, 90);
    const Atlases first = rendererAtlases();
    for (int p = 0; p < 90; ++p) EXPECT_EQ(tileDifferences(first, before, p), 0) << "probe " << p;
    // The terrain was not drawn whole into every face.
    EXPECT_LT(renderer->core().gi.capturedTriangles, 90 * 6 * 512 / 4);

    // The GI shadow map of that frame, drawn again with every caster whole.
    renderer->begin(camera, sun, environment);
    submitScene();
    const std::vector<uint32_t> shadow = shadowMapOfEveryCaster();
    renderer->end(0.0f);
    EXPECT_TRUE(readDepth(renderer->core().gi.shadowFbo, 2048) == shadow);

    // An edit: a box in the middle, recaptured 40 probes a frame. Probes past the first
    // step keep their texels until their turn (the tiles of two rows cleared by parts),
    // and the finished atlases and the shadow map are those of the new scene drawn whole.
    RendererSettings s = renderer->settings;
    s.giProbesPerFrame = 40;
    renderer->applySettings(s);
    Material green;
    green.baseColor = {0.2f, 0.9f, 0.2f};
    items.push_back({box(), Mat4::compose({0.0f, 1.0f, 0.0f}, Quat{}, {2.0f, 2.0f, 2.0f}), green});
    renderer->begin(camera, sun, environment);
    submitScene();
    const Atlases after = captureEveryFaceWhole();
    renderer->end(0.0f);
    EXPECT_EQ(renderer->core().gi.capturedLastFrame, 40);
    const Atlases partial = rendererAtlases();
    int changed = 0;
    for (int p = 0; p < 90; ++p) {
        EXPECT_EQ(tileDifferences(partial, p < 40 ? after : before, p), 0) << "probe " << p;
        changed += tileDifferences(after, before, p) != 0;
    }
    EXPECT_GT(changed, 20);  // the box shows in many probes
    for (int i = 0; i < 2; ++i) {
        renderer->begin(camera, sun, environment);
        submitScene();
        renderer->end(0.0f);
    }
    EXPECT_FALSE(renderer->core().gi.capturePending);
    const Atlases last = rendererAtlases();
    for (int p = 0; p < 90; ++p) EXPECT_EQ(tileDifferences(last, after, p), 0) << "probe " << p;
    // The GI shadow map with the box, a caster added to those it held.
    renderer->begin(camera, sun, environment);
    submitScene();
    const std::vector<uint32_t> withBox = shadowMapOfEveryCaster();
    renderer->end(0.0f);
    EXPECT_TRUE(readDepth(renderer->core().gi.shadowFbo, 2048) == withBox);
    EXPECT_FALSE(withBox == shadow);
}

}  // namespace
}  // namespace velko
