#include "engine/gpu/mesh.h"

#include "engine/gpu/shader.h"
#include "engine/gpu/shapes.h"
#include "engine/gpu/vertex_layout.h"

#include "tests/support/gl_fixture.h"
#include "tests/support/test_meshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace velko;

namespace {

const Vec3 kMeshWhite{1, 1, 1};

// Draws positions through uModel with the vertex colour, or the tangent as colour.
const char* kPlainVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec3 aColor;
layout(location = 4) in vec4 aTangent;
uniform mat4 uModel;
uniform int uShowTangent;
out vec3 vColor;
void main() {
    gl_Position = uModel * vec4(aPos, 1.0);
    vColor = uShowTangent != 0 ? aTangent.xyz * aTangent.w : aColor;
}
)";

// Draws each instance with its model matrix, or its previous one when uUsePrevious is set.
const char* kInstancedVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec3 aColor;
layout(location = 5) in vec4 aModel0;
layout(location = 6) in vec4 aModel1;
layout(location = 7) in vec4 aModel2;
layout(location = 8) in vec4 aModel3;
layout(location = 9) in vec4 aPrevModel0;
layout(location = 10) in vec4 aPrevModel1;
layout(location = 11) in vec4 aPrevModel2;
layout(location = 12) in vec4 aPrevModel3;
uniform int uUsePrevious;
out vec3 vColor;
void main() {
    mat4 model = uUsePrevious != 0 ? mat4(aPrevModel0, aPrevModel1, aPrevModel2, aPrevModel3)
                                   : mat4(aModel0, aModel1, aModel2, aModel3);
    gl_Position = model * vec4(aPos, 1.0);
    vColor = aColor;
}
)";

const char* kFragment = R"(
in vec3 vColor;
out vec4 oColor;
void main() { oColor = vec4(vColor, 1.0); }
)";

// A red quad in the XY plane covering [-h, h]^2, uvs along x and y.
MeshData quad(float h, Vec3 color = {1, 0, 0}) {
    MeshData m;
    const Vec3 p[4] = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        Vertex v;
        v.position = p[i];
        v.normal = {0, 0, 1};
        v.color = color;
        v.uv = uv[i];
        m.vertices.push_back(v);
    }
    m.indices = {0, 1, 2, 0, 2, 3};
    return m;
}

bool isColor(const std::array<uint8_t, 4>& px, int r, int g, int b) {
    return std::abs(px[0] - r) <= 2 && std::abs(px[1] - g) <= 2 && std::abs(px[2] - b) <= 2;
}

class MeshGl : public GlFixture {
protected:
    void SetUp() override {
        GlFixture::SetUp();
        ASSERT_TRUE(mPlain.build("mesh test", kPlainVertex, kFragment));
        ASSERT_TRUE(mInstanced.build("mesh test instanced", kInstancedVertex, kFragment));
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Primitives that GL assembled while fn ran.
    template <typename Fn>
    GLuint primitivesDrawn(Fn&& fn) {
        GLuint query = 0;
        glGenQueries(1, &query);
        glBeginQuery(GL_PRIMITIVES_GENERATED, query);
        fn();
        glEndQuery(GL_PRIMITIVES_GENERATED);
        GLuint count = 0;
        glGetQueryObjectuiv(query, GL_QUERY_RESULT, &count);
        glDeleteQueries(1, &query);
        return count;
    }

    void usePlain(const Mat4& model, bool showTangent = false) {
        mPlain.use();
        mPlain.setMat4("uModel", model);
        mPlain.setInt("uShowTangent", showTangent ? 1 : 0);
    }

    Shader mPlain;
    Shader mInstanced;
};

}  // namespace

TEST_F(MeshGl, UploadsAndDrawsAMesh) {
    Mesh mesh;
    mesh.upload(makeBox({1, 1, 1}, {0, 1, 0}), true);
    EXPECT_NE(mesh.vao, 0u);
    EXPECT_EQ(mesh.indexCount, 36);
    EXPECT_EQ(mesh.skinVbo, 0u);
    EXPECT_TRUE(mesh.lods.empty());
    EXPECT_EQ(mesh.positions.size(), 24u);
    EXPECT_EQ(mesh.indices.size(), 36u);
    EXPECT_EQ(mesh.boundsMin, (Vec3{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(mesh.boundsMax, (Vec3{0.5f, 0.5f, 0.5f}));

    usePlain(Mat4::identity());
    mesh.draw(0);
    GlImage image = readFramebuffer();
    // The box covers the middle half of the 64x64 target in green.
    EXPECT_TRUE(isColor(image.pixel(32, 32), 0, 255, 0));
    EXPECT_TRUE(isColor(image.pixel(17, 17), 0, 255, 0));
    EXPECT_TRUE(isColor(image.pixel(4, 4), 0, 0, 0));
    EXPECT_TRUE(isColor(image.pixel(60, 32), 0, 0, 0));
    GLint bound = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), mesh.vao);
}

TEST_F(MeshGl, LevelChoiceClampsToTheCoarsestLevel) {
    Mesh plain;
    plain.upload(makeBox({1, 1, 1}, kMeshWhite), true);
    usePlain(Mat4::identity());
    for (int lod : {0, -1, 5}) EXPECT_EQ(primitivesDrawn([&] { plain.draw(lod); }), 12u) << lod;

    Mesh sphere;
    sphere.upload(makeSphere(0.5f, 48, 24, kMeshWhite), true);
    ASSERT_GE(sphere.lods.size(), 2u);
    const GLuint full = static_cast<GLuint>(sphere.indexCount / 3);
    EXPECT_EQ(primitivesDrawn([&] { sphere.draw(0); }), full);
    EXPECT_EQ(primitivesDrawn([&] { sphere.draw(1); }), static_cast<GLuint>(sphere.lods[0].count / 3));
    EXPECT_EQ(primitivesDrawn([&] { sphere.draw(99); }), static_cast<GLuint>(sphere.lods.back().count / 3));

    Mesh empty;
    empty.upload(MeshData{}, true);
    EXPECT_EQ(empty.indexCount, 0);
    EXPECT_EQ(primitivesDrawn([&] { empty.draw(0); }), 0u);
}

TEST_F(MeshGl, LevelChainRules) {
    // 255 triangles: one short of the level threshold.
    MeshData grid = makePlane(1, 1, 16, 8, kMeshWhite);
    MeshData short255 = grid;
    short255.indices.resize(255 * 3);
    // Disjoint triangles are all border: nothing can be simplified, so no level pays off.
    MeshData confetti;
    for (int i = 0; i < 400; ++i) {
        MeshData t = quad(0.01f);
        t.indices.resize(3);
        confetti.append(t, Mat4::translation({static_cast<float>(i % 20) * 0.05f, static_cast<float>(i / 20) * 0.05f, 0}));
    }
    MeshData skinned = makeSphere(1, 32, 16, kMeshWhite);
    skinned.skin.resize(skinned.vertices.size());
    MeshData wrongSkin = makeSphere(1, 32, 16, kMeshWhite);
    wrongSkin.skin.resize(3);  // not one per vertex: not uploaded, but still no levels

    struct Case {
        std::string name;
        const MeshData& data;
        bool buildLods;
        bool expectLevels;
        bool expectSkin;
    };
    const Case cases[] = {
        {"255 triangles", short255, true, false, false},
        {"256 triangles", grid, true, true, false},
        {"without levels asked", grid, false, false, false},
        {"confetti", confetti, true, false, false},
        {"skinned", skinned, true, false, true},
        {"skin of the wrong size", wrongSkin, true, false, false},
        {"icosphere", makeIcosphere(1, 4, kMeshWhite), true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.upload(c.data, c.buildLods);
        EXPECT_EQ(!mesh.lods.empty(), c.expectLevels);
        EXPECT_EQ(mesh.skinVbo != 0, c.expectSkin);
        EXPECT_LE(mesh.lods.size(), 3u);
        int previousCount = mesh.indexCount;
        float previousError = 0.0f;
        for (const MeshLod& lod : mesh.lods) {
            EXPECT_NE(lod.vao, 0u);
            EXPECT_LE(lod.count / 3, previousCount / 3 * 4 / 5);
            EXPECT_GE(lod.count, 48);
            EXPECT_GE(lod.error, previousError);
            previousCount = lod.count;
            previousError = lod.error;
        }
    }
}

TEST_F(MeshGl, InstancedDrawsRestoreTheVertexArray) {
    Mesh mesh;
    mesh.upload(quad(0.2f, {0, 0, 1}), false);
    // Two instances: current matrices move the quad left and right, previous ones up and down.
    struct Instance {
        Mat4 model, previous;
    };
    const Instance instances[2] = {{Mat4::translation({-0.5f, 0, 0}), Mat4::translation({0, 0.5f, 0})},
                                   {Mat4::translation({0.5f, 0, 0}), Mat4::translation({0, -0.5f, 0})}};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // 64 padding bytes in front exercise the byte offset.
    std::vector<uint8_t> bytes(64 + sizeof(instances));
    std::memcpy(bytes.data() + 64, instances, sizeof(instances));
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);

    auto getAttrib = reinterpret_cast<PFNGLGETVERTEXATTRIBIVPROC>(getGlProc("glGetVertexAttribiv"));
    ASSERT_NE(getAttrib, nullptr);

    mInstanced.use();
    EXPECT_EQ(primitivesDrawn([&] { mesh.drawInstanced(0, buffer, 64, 0, true); }), 0u);

    for (bool previous : {false, true}) {
        SCOPED_TRACE(previous ? "previous model" : "model");
        glClear(GL_COLOR_BUFFER_BIT);
        mInstanced.setInt("uUsePrevious", previous ? 1 : 0);
        mesh.drawInstanced(0, buffer, 64, 2, true);
        GlImage image = readFramebuffer();
        // Rows are top first: the previous matrices put the quads at the top and bottom.
        const int left = 16, right = 48, top = 16, bottom = 48;
        EXPECT_EQ(isColor(image.pixel(left, 32), 0, 0, 255), !previous);
        EXPECT_EQ(isColor(image.pixel(right, 32), 0, 0, 255), !previous);
        EXPECT_EQ(isColor(image.pixel(32, top), 0, 0, 255), previous);
        EXPECT_EQ(isColor(image.pixel(32, bottom), 0, 0, 255), previous);

        for (GLuint k = attrib::kModel0; k <= attrib::kPrevModel0 + 3; ++k) {
            GLint enabled = 1, divisor = 1;
            getAttrib(k, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
            getAttrib(k, GL_VERTEX_ATTRIB_ARRAY_DIVISOR, &divisor);
            EXPECT_EQ(enabled, 0) << k;
            EXPECT_EQ(divisor, 0) << k;
        }
        GLint stride = 0;
        getAttrib(attrib::kPrevModel0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        EXPECT_EQ(stride, 128);
        GLint boundBuffer = 0, boundArray = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &boundBuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundArray);
        EXPECT_EQ(static_cast<GLuint>(boundBuffer), buffer);
        EXPECT_EQ(static_cast<GLuint>(boundArray), mesh.vao);
    }

    // Without previous matrices the stride is 64 and only 5..8 are touched.
    glBufferData(GL_ARRAY_BUFFER, 2 * sizeof(Mat4), nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(Mat4), &instances[0].model);
    glBufferSubData(GL_ARRAY_BUFFER, sizeof(Mat4), sizeof(Mat4), &instances[1].model);
    glClear(GL_COLOR_BUFFER_BIT);
    mInstanced.setInt("uUsePrevious", 0);
    EXPECT_EQ(primitivesDrawn([&] { mesh.drawInstanced(0, buffer, 0, 2, false); }), 4u);
    GlImage image = readFramebuffer();
    EXPECT_TRUE(isColor(image.pixel(16, 32), 0, 0, 255));
    EXPECT_TRUE(isColor(image.pixel(48, 32), 0, 0, 255));
    GLint stride = 0;
    getAttrib(attrib::kModel0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    EXPECT_EQ(stride, 64);

    // A plain draw of the same vertex array afterwards is unaffected by the instance state.
    glClear(GL_COLOR_BUFFER_BIT);
    usePlain(Mat4::identity());
    mesh.draw(0);
    image = readFramebuffer();
    EXPECT_TRUE(isColor(image.pixel(32, 32), 0, 0, 255));
    glDeleteBuffers(1, &buffer);
}

// A 64 x 64 RGBA8 and depth target, bound and depth-tested (less) while it lives.
struct DepthTestedTarget {
    GLuint colour = 0, depth = 0, fbo = 0;
    DepthTestedTarget() {
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenTextures(1, &depth);
        glBindTexture(GL_TEXTURE_2D, depth);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, 64, 64, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
    }
    ~DepthTestedTarget() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &colour);
        glDeleteTextures(1, &depth);
        glDisable(GL_DEPTH_TEST);
    }
    DepthTestedTarget(const DepthTestedTarget&) = delete;
    DepthTestedTarget& operator=(const DepthTestedTarget&) = delete;
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    // Clears the target, runs draw and reads back the colours and depths it left.
    template <typename Draw>
    std::pair<std::vector<uint8_t>, std::vector<float>> picture(Draw&& draw) const {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw();
        std::vector<float> depths(64 * 64);
        glReadPixels(0, 0, 64, 64, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        return {readFramebuffer(fbo, 64, 64).pixels, depths};
    }
};

TEST_F(MeshGl, PositionsOnlyDrawsWriteTheSameDepthsOverOneVertexPerPosition) {
    Mesh flat;
    flat.upload(testmesh::flatShadedGrid(12), false);
    const GLuint welded = flat.positionsOnlyArray();
    EXPECT_NE(welded, 0u);
    EXPECT_NE(welded, flat.vao);
    EXPECT_EQ(flat.positionsOnlyArray(), welded) << "made once";
    Mesh smooth;
    smooth.upload(makeSphere(0.5f, 16, 8, kMeshWhite), false);
    EXPECT_EQ(smooth.positionsOnlyArray(), 0u) << "a mesh that repeats few positions keeps its one array";
    Mesh skinned;
    MeshData withSkin = testmesh::flatShadedGrid(4);
    withSkin.skin.resize(withSkin.vertices.size());
    skinned.upload(withSkin, false);
    EXPECT_EQ(skinned.positionsOnlyArray(), 0u) << "a skinned corner's joints are its own";

    // A depth target, drawn through a tilted view with perspective, so that every pixel's
    // depth comes from interpolated, divided coordinates.
    const DepthTestedTarget target;
    ASSERT_TRUE(target.complete());
    Mat4 perspective = Mat4::identity();
    perspective.m[11] = 0.6f;  // w = 1 + 0.6 z
    const Mat4 view = perspective * Mat4::rotation(Quat::fromAxisAngle(normalize(Vec3{1, 0.4f, 0}), 0.9f));
    auto depths = [&](auto draw) { return target.picture(draw).second; };
    usePlain(view);
    const std::vector<float> all = depths([&] { flat.draw(0); });
    const std::vector<float> positions = depths([&] { flat.draw(0, MeshVertices::PositionsOnly); });
    EXPECT_GT(std::count_if(all.begin(), all.end(), [](float d) { return d < 1.0f; }), 1000) << "the grid fills the view";
    EXPECT_EQ(std::memcmp(all.data(), positions.data(), all.size() * sizeof(float)), 0);
    GLint bound = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), welded);

    // Instanced, the same: two copies side by side.
    const Mat4 models[2] = {view * Mat4::translation({-0.4f, 0, 0.1f}), view * Mat4::translation({0.4f, 0, -0.1f})};
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(models), models, GL_STATIC_DRAW);
    mInstanced.use();
    mInstanced.setInt("uUsePrevious", 0);
    const std::vector<float> allTwice = depths([&] { flat.drawInstanced(0, buffer, 0, 2, false); });
    const std::vector<float> positionsTwice =
        depths([&] { flat.drawInstanced(0, buffer, 0, 2, false, MeshVertices::PositionsOnly); });
    EXPECT_NE(allTwice, all);
    EXPECT_EQ(std::memcmp(allTwice.data(), positionsTwice.data(), allTwice.size() * sizeof(float)), 0);

    // A mesh without the second array draws as it is.
    usePlain(view);
    EXPECT_EQ(depths([&] { smooth.draw(0, MeshVertices::PositionsOnly); }), depths([&] { smooth.draw(0); }));

    // Released, the array goes with the rest; the next upload makes it again when asked.
    flat.release();
    EXPECT_EQ(flat.positionsOnlyArray(), 0u);
    flat.upload(testmesh::flatShadedGrid(6), false);
    EXPECT_NE(flat.positionsOnlyArray(), 0u);
    Mesh moved(std::move(flat));
    EXPECT_NE(moved.positionsOnlyArray(), 0u);
    EXPECT_EQ(flat.positionsOnlyArray(), 0u);

    glDeleteBuffers(1, &buffer);
}

// The grid with a colour of its own at every corner: not faceted, so its runs are drawn over
// the vertices as uploaded.
MeshData cornerColouredGrid(int n) {
    MeshData m = testmesh::flatShadedGrid(n);
    for (size_t i = 0; i < m.vertices.size(); ++i)
        m.vertices[i].color = {static_cast<float>(i % 3) * 0.5f, static_cast<float>(i % 5) * 0.25f, 0.8f};
    return m;
}

TEST_F(MeshGl, ChunksRegroupTheTrianglesByPlaceAndDrawTheSamePixels) {
    Mesh big;
    big.upload(cornerColouredGrid(92), false);  // 16,928 triangles
    const std::vector<MeshChunk>& chunks = big.chunks();
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(&big.chunks(), &chunks) << "made once";
    EXPECT_FALSE(big.chunksShareFaceCorners());

    // The runs follow one another over the whole index list, kChunkTriangles at most each.
    int next = 0;
    for (const MeshChunk& c : chunks) {
        EXPECT_EQ(c.firstIndex, next);
        EXPECT_EQ(c.indexCount % 3, 0);
        EXPECT_LE(c.indexCount, 3 * Mesh::kChunkTriangles);
        next += c.indexCount;
    }
    EXPECT_EQ(next, big.indexCount);

    // The regrouped list holds every triangle once, corners in their order; each run's sphere
    // holds its corners, and a run is a patch, not a strip across the grid.
    big.drawChunks(0, 0);  // nothing drawn
    usePlain(Mat4::identity());
    big.drawChunks(0, 3);
    GLint ibo = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &ibo);
    ASSERT_NE(ibo, 0);
    auto getBufferSubData = reinterpret_cast<PFNGLGETBUFFERSUBDATAPROC>(getGlProc("glGetBufferSubData"));
    ASSERT_NE(getBufferSubData, nullptr);
    std::vector<uint32_t> regrouped(static_cast<size_t>(big.indexCount));
    getBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(regrouped.size() * sizeof(uint32_t)),
                     regrouped.data());
    auto triangles = [](const std::vector<uint32_t>& list) {
        std::vector<std::array<uint32_t, 3>> out;
        for (size_t i = 0; i + 2 < list.size(); i += 3) out.push_back({list[i], list[i + 1], list[i + 2]});
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(triangles(regrouped), triangles(big.indices));
    float widest = 0.0f;
    for (const MeshChunk& c : chunks) {
        for (int i = c.firstIndex; i < c.firstIndex + c.indexCount; ++i)
            EXPECT_LE(length(big.positions[regrouped[static_cast<size_t>(i)]] - c.center), c.radius + 1e-5f) << i;
        widest = std::max(widest, c.radius);
    }
    EXPECT_LT(widest, 0.25f * length(big.boundsMax - big.boundsMin)) << "a run spans the grid";

    // All runs drawn: the same colours and depths as the mesh drawn as uploaded (the grid has no
    // two triangles over one pixel, so their order settles nothing).
    const DepthTestedTarget target;
    ASSERT_TRUE(target.complete());
    usePlain(Mat4::rotation(Quat::fromAxisAngle(normalize(Vec3{1, 0.4f, 0}), 0.9f)));
    const auto whole = target.picture([&] { big.draw(0); });
    const auto runs = target.picture([&] { big.drawChunks(0, big.indexCount); });
    EXPECT_EQ(whole.first, runs.first);
    EXPECT_EQ(std::memcmp(whole.second.data(), runs.second.data(), whole.second.size() * sizeof(float)), 0);

    // Small or skinned meshes have no runs.
    Mesh small;
    small.upload(testmesh::flatShadedGrid(12), false);
    EXPECT_TRUE(small.chunks().empty());
    Mesh skinned;
    MeshData withSkin = testmesh::flatShadedGrid(92);
    withSkin.skin.resize(withSkin.vertices.size());
    skinned.upload(withSkin, false);
    EXPECT_TRUE(skinned.chunks().empty());
    // Released, they go; moved, they go along.
    big.release();
    EXPECT_TRUE(big.chunks().empty());
    big.upload(testmesh::flatShadedGrid(92), false);
    Mesh moved(std::move(big));
    EXPECT_FALSE(moved.chunks().empty());
    EXPECT_TRUE(moved.chunksShareFaceCorners());
    EXPECT_TRUE(big.chunks().empty());
    EXPECT_FALSE(big.chunksShareFaceCorners());
}

// Reads the vertex colour through a flat varying: a triangle's colour is its last corner's.
const char* kFlatVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 2) in vec3 aColor;
uniform mat4 uModel;
flat out vec3 vColor;
void main() {
    gl_Position = uModel * vec4(aPos, 1.0);
    vColor = aColor;
}
)";
const char* kFlatFragment = R"(
flat in vec3 vColor;
out vec4 oColor;
void main() { oColor = vec4(vColor, 1.0); }
)";

TEST_F(MeshGl, AFacetedMeshsRunsDrawItsColoursOverSharedCornersAndItsDepthsBitForBit) {
    Mesh big;
    big.upload(testmesh::flatShadedGrid(92), false);  // a colour and a normal per triangle
    ASSERT_FALSE(big.chunks().empty());
    EXPECT_TRUE(big.chunksShareFaceCorners());
    Shader flat;
    ASSERT_TRUE(flat.build("mesh test flat", kFlatVertex, kFlatFragment));

    const DepthTestedTarget target;
    ASSERT_TRUE(target.complete());
    const Mat4 model = Mat4::rotation(Quat::fromAxisAngle(normalize(Vec3{1, 0.4f, 0}), 0.9f));
    usePlain(model);
    const auto whole = target.picture([&] { big.draw(0); });
    flat.use();
    flat.setMat4("uModel", model);
    const auto runs = target.picture([&] { big.drawChunks(0, big.indexCount); });
    // Every triangle keeps its colour (from the corner it now ends on) and its place; a
    // triangle's corners may start elsewhere, which can move a depth in its last bits.
    EXPECT_EQ(whole.first, runs.first);
    int covered = 0;
    for (size_t i = 0; i < whole.second.size(); ++i) {
        EXPECT_NEAR(whole.second[i], runs.second[i], 1e-6f) << i;
        covered += whole.second[i] < 1.0f ? 1 : 0;
    }
    EXPECT_GT(covered, 1000);

    // Depth alone: the runs over one vertex per position with their corners as uploaded write
    // the whole draw's depths bit for bit, also with the runs outside the view left out (the
    // grid about three times the view's size here).
    const Mat4 large = model * Mat4::scaling(Vec3{3.0f, 3.0f, 0.5f});
    usePlain(large);
    const auto wholeDepth = target.picture([&] { big.draw(0, MeshVertices::PositionsOnly); });
    const Frustum view = Frustum::fromMatrix(large);  // in the grid's own space
    int first = 0, count = 0, runsDrawn = 0;
    const auto runsDepth = target.picture([&] {
        for (const MeshChunk& c : big.chunks()) {
            if (view.intersectsSphere(c.center, c.radius)) {
                if (count == 0) first = c.firstIndex;
                count += c.indexCount;
                ++runsDrawn;
                continue;
            }
            big.drawChunks(first, count, MeshVertices::PositionsOnly);
            count = 0;
        }
        big.drawChunks(first, count, MeshVertices::PositionsOnly);
    });
    EXPECT_LT(runsDrawn, static_cast<int>(big.chunks().size()) / 2);
    EXPECT_EQ(std::memcmp(wholeDepth.second.data(), runsDepth.second.data(), wholeDepth.second.size() * sizeof(float)), 0);
}

// Each triangle of `m` as its corners' positions and uvs, turned to start at its smallest
// corner (winding kept).
std::vector<std::array<float, 15>> cornersOf(const MeshData& m) {
    std::vector<std::array<float, 15>> out;
    for (size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        std::array<std::array<float, 5>, 3> c;
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = m.vertices[m.indices[t + static_cast<size_t>(k)]];
            c[static_cast<size_t>(k)] = {v.position.x, v.position.y, v.position.z, v.uv.x, v.uv.y};
        }
        const size_t first = static_cast<size_t>(std::min_element(c.begin(), c.end()) - c.begin());
        std::array<float, 15> tri;
        for (size_t k = 0; k < 3; ++k) std::copy(c[(first + k) % 3].begin(), c[(first + k) % 3].end(), tri.begin() + 5 * k);
        out.push_back(tri);
    }
    return out;
}

TEST(ShareFaceCorners, EachTriangleKeepsItsCornersAndEndsOnItsFace) {
    MeshData grid = testmesh::flatShadedGrid(10);
    for (size_t i = 0; i < grid.vertices.size(); ++i) {
        Vertex& v = grid.vertices[i];
        v.uv = {v.position.x, v.position.y};  // one uv per position, as a height field has
        v.tangent = {v.normal.y, -v.normal.x, 0.0f, 1.0f};
    }
    const MeshData shared = shareFaceCorners(grid.vertices, grid.indices);
    ASSERT_EQ(shared.indices.size(), grid.indices.size());
    // 121 positions, 200 triangles: about a vertex per triangle instead of three.
    EXPECT_LE(shared.vertices.size(), 260u);
    EXPECT_EQ(cornersOf(shared), cornersOf(grid));
    for (size_t t = 0; t < grid.indices.size(); t += 3) {
        ASSERT_LT(shared.indices[t + 2], shared.vertices.size());
        const Vertex& face = grid.vertices[grid.indices[t]];
        const Vertex& last = shared.vertices[shared.indices[t + 2]];
        EXPECT_EQ(std::memcmp(&last.normal, &face.normal, sizeof(Vec3)), 0) << t / 3;
        EXPECT_EQ(std::memcmp(&last.color, &face.color, sizeof(Vec3)), 0) << t / 3;
        EXPECT_EQ(std::memcmp(&last.tangent, &face.tangent, sizeof(Vec4)), 0) << t / 3;
    }
}

TEST(ShareFaceCorners, LeavesMeshesItCannotShareAlone) {
    const MeshData grid = testmesh::flatShadedGrid(4);
    struct Case {
        const char* name;
        void (*spoil)(MeshData&);
    };
    const Case cases[] = {
        {"a corner's normal differs (smooth shading)", [](MeshData& m) { m.vertices[4].normal = {0, 0, 1}; }},
        {"a corner's colour differs", [](MeshData& m) { m.vertices[7].color.x += 0.5f; }},
        {"a corner's tangent differs", [](MeshData& m) { m.vertices[1].tangent = {1, 0, 0, 1}; }},
        {"an index past the vertices", [](MeshData& m) { m.indices[5] = static_cast<uint32_t>(m.vertices.size()); }},
        {"every corner at a place of its own",
         [](MeshData& m) {
             for (size_t i = 0; i < m.vertices.size(); ++i) m.vertices[i].uv = {static_cast<float>(i), 0.0f};
         }},
    };
    EXPECT_FALSE(shareFaceCorners(grid.vertices, grid.indices).indices.empty());
    for (const Case& c : cases) {
        MeshData m = grid;
        c.spoil(m);
        const MeshData shared = shareFaceCorners(m.vertices, m.indices);
        EXPECT_TRUE(shared.indices.empty()) << c.name;
        EXPECT_TRUE(shared.vertices.empty()) << c.name;
    }
}

TEST_F(MeshGl, TangentsAreKeptOnlyWhenEveryVertexHasOne) {
    // Preset tangents of (0, 0, 1, 1) show blue; recomputed ones follow u along +x: red
    // (the shader shows xyz times w).
    MeshData preset = quad(1.0f);
    for (Vertex& v : preset.vertices) v.tangent = {0, 0, 1, 1};
    MeshData oneMissing = preset;
    oneMissing.vertices[2].tangent.w = 0;
    struct Case {
        std::string name;
        const MeshData& data;
        int r, g, b;
    };
    const Case cases[] = {{"all set", preset, 0, 0, 255}, {"one missing", oneMissing, 255, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh;
        mesh.upload(c.data, false);
        glClear(GL_COLOR_BUFFER_BIT);
        usePlain(Mat4::identity(), true);
        mesh.draw(0);
        EXPECT_TRUE(isColor(readFramebuffer().pixel(32, 32), c.r, c.g, c.b));
    }
}

TEST_F(MeshGl, MovingHandsTheGlObjectsOver) {
    Mesh a;
    a.upload(makeIcosphere(0.5f, 3, kMeshWhite), true);
    const GLuint vao = a.vao;
    const std::size_t levels = a.lods.size();
    ASSERT_GT(levels, 0u);
    Mesh b(std::move(a));
    EXPECT_EQ(b.vao, vao);
    EXPECT_EQ(b.lods.size(), levels);
    EXPECT_EQ(a.vao, 0u);
    EXPECT_EQ(a.indexCount, 0);
    EXPECT_TRUE(a.lods.empty());

    Mesh c;
    c.upload(makeBox({1, 1, 1}, kMeshWhite), false);
    c = std::move(b);
    EXPECT_EQ(c.vao, vao);
    EXPECT_EQ(c.positions.size(), 642u);
    usePlain(Mat4::identity());
    EXPECT_EQ(primitivesDrawn([&] { c.draw(0); }), 1280u);
}

TEST_F(MeshGl, EveryUploadReleaseAndMoveGivesANewGeneration) {
    // Caches key meshes by address and generation: no two states may share a generation.
    std::vector<uint64_t> seen;
    auto fresh = [&seen](uint64_t g) {
        bool unseen = g != 0 && std::find(seen.begin(), seen.end(), g) == seen.end();
        seen.push_back(g);
        return unseen;
    };
    Mesh a, b;
    a.upload(makeBox({1, 1, 1}, kMeshWhite), false);
    EXPECT_TRUE(fresh(a.generation));
    a.upload(makeBox({1, 1, 1}, kMeshWhite), false);  // the same data again, in place
    EXPECT_TRUE(fresh(a.generation));
    b.upload(makeBox({1, 1, 1}, kMeshWhite), false);
    EXPECT_TRUE(fresh(b.generation));
    a.release();
    EXPECT_TRUE(fresh(a.generation));
    a = std::move(b);
    EXPECT_TRUE(fresh(a.generation));
    EXPECT_TRUE(fresh(b.generation));
}

TEST_F(MeshGl, TheContentDigestFollowsWhatWasUploaded) {
    // On-disk caches key a mesh's look on it: equal uploads agree, any difference in the
    // vertices, the triangles or the levels does not, and an empty mesh has none.
    const CacheDigest none{};
    Mesh a, b, c, d, e;
    a.upload(makeIcosphere(0.5f, 3, kMeshWhite), true);
    b.upload(makeIcosphere(0.5f, 3, kMeshWhite), true);
    c.upload(makeIcosphere(0.5f, 3, {1.0f, 0.0f, 0.0f}), true);  // another vertex colour
    d.upload(makeIcosphere(0.5f, 3, kMeshWhite), false);         // no levels
    MeshData flipped = makeIcosphere(0.5f, 3, kMeshWhite);
    std::swap(flipped.indices[0], flipped.indices[1]);            // one triangle turned over
    e.upload(std::move(flipped), true);
    EXPECT_NE(a.contentDigest, none);
    EXPECT_EQ(a.contentDigest, b.contentDigest);
    for (const Mesh* other : {&c, &d, &e}) EXPECT_NE(other->contentDigest, a.contentDigest);

    const CacheDigest before = a.contentDigest;
    Mesh moved(std::move(a));
    EXPECT_EQ(moved.contentDigest, before);
    EXPECT_EQ(a.contentDigest, none);
    moved.release();
    EXPECT_EQ(moved.contentDigest, none);
}

TEST_F(MeshGl, ReleaseKeepsTheCpuCopies) {
    Mesh m;
    m.upload(makeIcosphere(0.5f, 3, kMeshWhite), true);
    m.release();
    EXPECT_EQ(m.vao, 0u);
    EXPECT_EQ(m.indexCount, 0);
    EXPECT_TRUE(m.lods.empty());
    EXPECT_EQ(m.positions.size(), 642u);  // the CPU copies stay until the next upload
    float d = 0.0f;
    EXPECT_TRUE(m.raycast({0, 0, 5}, {0, 0, -1}, d));
    usePlain(Mat4::identity());
    EXPECT_EQ(primitivesDrawn([&] { m.draw(0); }), 0u);
}

TEST_F(MeshGl, BrokenIndicesNeverReachTheGpu) {
    MeshData m = quad(0.5f);
    m.indices.insert(m.indices.end(), {0, 2, 1000, 1});
    Mesh mesh;
    mesh.upload(m, false);
    EXPECT_EQ(mesh.indexCount, 6);
    usePlain(Mat4::identity());
    EXPECT_EQ(primitivesDrawn([&] { mesh.draw(0); }), 2u);
}

TEST_F(MeshGl, RaycastCases) {
    Mesh box;
    box.upload(makeBox({2, 2, 2}, kMeshWhite), false);
    struct Case {
        std::string name;
        Vec3 origin, direction;
        bool hit;
        float distance;  // expected distance on a hit
    };
    const Case cases[] = {
        {"from outside", {0.3f, 0.2f, 5}, {0, 0, -1}, true, 4.0f},
        {"direction not unit", {0.3f, 0.2f, 5}, {0, 0, -2}, true, 2.0f},
        {"from inside hits the far wall", {0, 0, 0.5f}, {0, 0, 1}, true, 0.5f},
        {"back face from inside", {0, 0, 0.5f}, {0, 0, -1}, true, 1.5f},
        {"hit closer than 1e-5 ignored", {0.3f, 0.2f, 1}, {0, 0, -1}, true, 2.0f},
        {"diagonal", {-3, -3, -3}, {1, 1, 1}, true, 2.0f},
        {"pointing away", {0, 0, 5}, {0, 0, 1}, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float d = -7.0f;
        EXPECT_EQ(box.raycast(c.origin, c.direction, d), c.hit);
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-5f);
        }
    }

    // Missing the bounds leaves distance alone; passing them but missing every triangle
    // sets it to 1e30.
    MeshData corner = quad(1.0f);
    corner.indices.resize(3);  // the lower-right half of the square
    Mesh tri;
    tri.upload(corner, false);
    float d = -7.0f;
    EXPECT_FALSE(tri.raycast({5, 5, 5}, {0, 0, -1}, d));
    EXPECT_EQ(d, -7.0f);
    EXPECT_FALSE(tri.raycast({-0.9f, 0.9f, 5}, {0, 0, -1}, d));
    EXPECT_EQ(d, 1e30f);
    EXPECT_TRUE(tri.raycast({0.9f, -0.9f, 5}, {0, 0, -1}, d));
    EXPECT_NEAR(d, 5.0f, 1e-5f);

    Mesh empty;
    empty.upload(MeshData{}, false);
    EXPECT_FALSE(empty.raycast({0, 0, 0}, {0, 0, 1}, d));
}
