// Morph targets on the renderer: a draw's weights move its mesh's vertices before any pass
// draws it, each object its own, and a mesh whose weights are all 0 draws as uploaded.
#include "tests/render/render_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace velko {
namespace {

class MorphGl : public RendererGl {
protected:
    // A quad of side 1 facing the camera, its centre at (x, 0, 0), white.
    static MeshData quadAt(float x) {
        MeshData md;
        const Vec3 corners[4] = {{x - 0.5f, -0.5f, 0.0f}, {x + 0.5f, -0.5f, 0.0f}, {x + 0.5f, 0.5f, 0.0f}, {x - 0.5f, 0.5f, 0.0f}};
        for (const Vec3& c : corners) {
            Vertex v;
            v.position = c;
            v.normal = {0.0f, 0.0f, 1.0f};
            v.color = {1.0f, 1.0f, 1.0f};
            md.vertices.push_back(v);
        }
        md.indices = {0, 1, 2, 0, 2, 3};
        return md;
    }

    // The quad at x = -1 with one target moving every corner by +2 in x (the position's
    // displacement only), uploaded.
    Mesh* morphedQuad() {
        MeshData morphed = quadAt(-1.0f);
        MorphTarget right;
        right.positions.assign(4, Vec3{2.0f, 0.0f, 0.0f});
        morphed.targets.push_back(right);
        return addMesh(morphed);
    }

    // The base colour view of one frame of the draws, as RGB8.
    std::vector<uint8_t> shoot(const std::vector<std::pair<const Mesh*, const std::vector<float>*>>& draws) {
        renderer->begin(camera, sun, environment);
        uint64_t id = 1;
        for (const auto& [mesh, weights] : draws)
            renderer->submit(mesh, Mat4::identity(), Material{}, false, id++, nullptr, weights);
        renderer->end(0.0f);
        return renderer->readPixels();
    }

    void SetUp() override {
        makeRenderer(48, 48);
        RendererSettings settings = renderer->settings;
        settings.taa = false;
        renderer->applySettings(settings);
        renderer->viewMode = static_cast<int>(ViewMode::BaseColor);
        camera.position = {0.0f, 0.0f, 4.0f};
    }
};

// The morphed quad at weight 1 draws exactly as a quad uploaded at x = +1, at 0 as the quad
// at -1, and at 0.5 in the middle.
TEST_F(MorphGl, AWeightOfOneDrawsTheTargetsPositions) {
    Mesh* mesh = morphedQuad();
    ASSERT_TRUE(mesh->morphed());
    Mesh* atLeft = addMesh(quadAt(-1.0f));
    Mesh* atRight = addMesh(quadAt(1.0f));
    Mesh* atMiddle = addMesh(quadAt(0.0f));
    const std::vector<float> zero = {0.0f}, one = {1.0f}, half = {0.5f};

    EXPECT_EQ(shoot({{mesh, &one}}), shoot({{atRight, nullptr}}));
    EXPECT_EQ(shoot({{mesh, &zero}}), shoot({{atLeft, nullptr}}));
    EXPECT_EQ(shoot({{mesh, nullptr}}), shoot({{atLeft, nullptr}}));  // the mesh's own weights: 0
    EXPECT_EQ(shoot({{mesh, &half}}), shoot({{atMiddle, nullptr}}));
    // The picture shows the quad at all: its middle is lit, a corner is not.
    const std::vector<uint8_t> image = shoot({{mesh, &half}});
    EXPECT_GT(rgb(image, 24, 24)[0], 100);
    EXPECT_EQ(rgb(image, 1, 1)[0], 0);
}

// Two objects of one morphed mesh with their own weights each draw their own shape in one
// frame, and an object whose weights change is blended again.
TEST_F(MorphGl, ObjectsOfOneMeshKeepTheirOwnWeights) {
    Mesh* mesh = morphedQuad();
    Mesh* atLeft = addMesh(quadAt(-1.0f));
    Mesh* atRight = addMesh(quadAt(1.0f));
    const std::vector<float> zero = {0.0f}, one = {1.0f};
    EXPECT_EQ(shoot({{mesh, &zero}, {mesh, &one}}), shoot({{atLeft, nullptr}, {atRight, nullptr}}));
    EXPECT_EQ(shoot({{mesh, &one}, {mesh, &zero}}), shoot({{atRight, nullptr}, {atLeft, nullptr}}));
}

}  // namespace
}  // namespace velko
