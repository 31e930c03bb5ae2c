// The work of a model's thumbnails is bounded whatever the file holds: each mesh is pictured
// once however many nodes use it, a model of many meshes pictures the first ones at once and
// the rest as the browser shows them, and a model of many nodes is drawn as its largest
// meshes with boxes standing in for the rest.

#include "editor/editor.h"
#include "engine/render/renderer_test_access.h"

#include "engine/gpu/shapes.h"
#include "engine/render/shader_library.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;

class ThumbnailBudgetGl : public GlFixture {
protected:
    void SetUp() override {
        unsetenv("VELKO_THUMBNAIL_CACHE");  // every picture rendered, so frames count them
        editor.assets.addBuiltins();
        // What is drawn is not looked at: the smallest, cheapest pictures.
        ASSERT_TRUE(editor.thumbnailRenderer.init(32, 32));
        editor.thumbnailRenderer.applySettings(RendererSettings::forQuality(Quality::Low));
        editor.thumbnailRenderer.present = false;
        editor.thumbnailRenderer.vignette = false;
        editor.thumbnailRenderer.bloomStrength = 0.0f;
    }
    bool hasThumbnail(const std::string& key) const {
        for (const Thumbnail& t : editor.thumbnails) {
            if (t.key == key && t.target != nullptr) return true;
        }
        return false;
    }
    uint32_t frames() const { return editor.thumbnailRenderer.core().frameIndex; }

    Editor editor;
};

// A model whose nodes stand on a row, each drawing the given meshes.
Model rowOfNodes(const std::string& name, const std::vector<MeshAsset*>& meshPerNode) {
    Model model;
    model.name = name;
    for (size_t i = 0; i < meshPerNode.size(); ++i) {
        Model::Node node;
        node.position = {static_cast<float>(i) * 1.5f, 0.0f, 0.0f};
        node.meshes.push_back(meshPerNode[i]);
        model.nodes.push_back(node);
    }
    model.boundsMin = {-0.5f, -0.5f, -0.5f};
    model.boundsMax = {static_cast<float>(meshPerNode.size()) * 1.5f, 0.5f, 0.5f};
    return model;
}

TEST_F(ThumbnailBudgetGl, EachMeshIsPicturedOnceAndAModelOfManyMeshesWaitsForTheBrowser) {
    MeshAsset* cube = editor.assets.meshEntry("Cube");
    ASSERT_NE(cube, nullptr);
    // 300 nodes share the cube; 50 more have a mesh each.
    std::vector<MeshAsset*> perNode(300, cube);
    std::vector<std::string> own;
    for (int i = 0; i < 50; ++i) {
        own.push_back("Many/Mesh " + std::to_string(i));
        editor.assets.addMesh(own.back(), makeBox({0.5f, 0.5f + 0.01f * static_cast<float>(i), 0.5f}, {1, 1, 1}),
                              "Many");
        MeshAsset* mesh = editor.assets.meshEntry(own.back());
        mesh->modelFile = "Many.glb";  // as the importer marks a model's meshes
        perNode.push_back(mesh);
    }
    editor.assets.models.push_back(std::make_unique<Model>(rowOfNodes("Many", perNode)));
    const Model& model = *editor.assets.models.back();

    const uint32_t before = frames();
    editor.addModelContent(model);
    // The model, the cube once, and the first 31 own meshes: 32 meshes at once.
    EXPECT_EQ(frames() - before, 1u + 32u);
    EXPECT_TRUE(hasThumbnail("model:Many"));
    EXPECT_TRUE(hasThumbnail("Cube"));
    EXPECT_TRUE(hasThumbnail(own[30]));
    EXPECT_FALSE(hasThumbnail(own[31]));
    EXPECT_EQ(editor.contentBrowser.pendingThumbnails.size(), 19u);

    // The browser's tiles render the waiting ones, two a frame; other keys render nothing.
    const uint32_t shown = frames();
    editor.renderPendingThumbnail("Cube");
    for (int i = 31; i < 34; ++i) editor.renderPendingThumbnail(own[static_cast<size_t>(i)]);
    EXPECT_EQ(frames() - shown, 2u);
    EXPECT_TRUE(hasThumbnail(own[32]));
    EXPECT_FALSE(hasThumbnail(own[33]));
    editor.ui.frame += 1;
    editor.renderPendingThumbnail(own[33]);
    EXPECT_TRUE(hasThumbnail(own[33]));
    EXPECT_EQ(editor.contentBrowser.pendingThumbnails.size(), 16u);

    // Regenerate: the basic shapes (Cube, Sphere, Cylinder, Cone, Plane), then the model
    // within the same bound again.
    const uint32_t again = frames();
    ASSERT_TRUE(editor.renderThumbnails());
    EXPECT_EQ(frames() - again, 5u + 1u + 32u);
    EXPECT_EQ(editor.contentBrowser.pendingThumbnails.size(), 19u);
    EXPECT_FALSE(hasThumbnail(own[33]));
}

TEST_F(ThumbnailBudgetGl, AModelOfManyNodesIsDrawnWithinTheBudget) {
    MeshAsset* cube = editor.assets.meshEntry("Cube");
    const Model model = rowOfNodes("Row", std::vector<MeshAsset*>(3 * kThumbnailDrawBudget, cube));
    editor.addModelContent(model);
    ASSERT_TRUE(hasThumbnail("model:Row"));
    // The renderer's list holds the model thumbnail's draws until the next picture, the
    // cube's own, which holds one: render the model's alone to count them.
    std::vector<ThumbnailDraw> draws;
    for (const Model::Node& node : model.nodes) draws.push_back({cube, Mat4::translation(node.position)});
    editor.renderThumbnail("model:Row", draws, model.boundsMin, model.boundsMax);
    const size_t cells = static_cast<size_t>(kThumbnailStandInGrid) * kThumbnailStandInGrid * kThumbnailStandInGrid;
    EXPECT_GT(editor.thumbnailRenderer.core().draws.size(), kThumbnailDrawBudget);  // some stand-ins
    EXPECT_LE(editor.thumbnailRenderer.core().draws.size(), kThumbnailDrawBudget + cells);
}

// World box of a draw, from its mesh's bounds.
void drawBox(const ThumbnailDraw& d, Vec3& lo, Vec3& hi) {
    lo = Vec3{1e30f, 1e30f, 1e30f};
    hi = Vec3{-1e30f, -1e30f, -1e30f};
    const Vec3 a = d.asset->mesh->boundsMin, b = d.asset->mesh->boundsMax;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{corner & 1 ? b.x : a.x, corner & 2 ? b.y : a.y, corner & 4 ? b.z : a.z};
        const Vec4 w = d.world * Vec4{p.x, p.y, p.z, 1.0f};
        lo = min(lo, Vec3{w.x, w.y, w.z});
        hi = max(hi, Vec3{w.x, w.y, w.z});
    }
}

TEST_F(ThumbnailBudgetGl, StandInBoxesHoldEveryDrawLeftOutAndTheLargestAreKept) {
    const MeshAsset* cube = editor.assets.meshEntry("Cube");
    const MeshAsset* sphere = editor.assets.meshEntry("Sphere");
    std::vector<ThumbnailDraw> draws;
    for (int i = 0; i < 400; ++i) {
        // Small spheres on a rising ring and every tenth one a big cube.
        const float a = 0.05f * static_cast<float>(i);
        const Vec3 at{10.0f * std::cos(a), 0.02f * static_cast<float>(i), 10.0f * std::sin(a)};
        const float size = i % 10 == 0 ? 2.0f : 0.3f;
        draws.push_back({i % 10 == 0 ? cube : sphere, Mat4::compose(at, Quat{}, {size, size, size})});
    }
    EXPECT_EQ(boundThumbnailDraws(draws, cube, draws.size()).size(), draws.size());  // within: as they are

    const std::vector<ThumbnailDraw> bounded = boundThumbnailDraws(draws, cube, 100);
    ASSERT_GT(bounded.size(), 100u);
    ASSERT_LE(bounded.size(), 100u + static_cast<size_t>(kThumbnailStandInGrid) * kThumbnailStandInGrid * kThumbnailStandInGrid);
    // The 40 big cubes come first among the kept, then the first 60 spheres, in order.
    size_t next = 0;
    for (size_t k = 0; k < 100; ++k) {
        while (next < draws.size() && !(draws[next].asset == bounded[k].asset && draws[next].world == bounded[k].world)) ++next;
        ASSERT_LT(next, draws.size()) << "kept draw " << k << " out of order";
        EXPECT_TRUE(next % 10 == 0 || next < 67) << next;
    }
    // Every draw left out lies inside one of the boxes.
    for (size_t i = 67; i < draws.size(); ++i) {
        if (i % 10 == 0) continue;
        Vec3 lo, hi;
        drawBox(draws[i], lo, hi);
        bool inside = false;
        for (size_t k = 100; k < bounded.size() && !inside; ++k) {
            Vec3 blo, bhi;
            drawBox(bounded[k], blo, bhi);
            inside = blo.x <= lo.x + 1e-3f && blo.y <= lo.y + 1e-3f && blo.z <= lo.z + 1e-3f &&
                     hi.x <= bhi.x + 1e-3f && hi.y <= bhi.y + 1e-3f && hi.z <= bhi.z + 1e-3f;
        }
        EXPECT_TRUE(inside) << "draw " << i;
    }
    EXPECT_EQ(boundThumbnailDraws(draws, nullptr, 100).size(), 100u);  // no box: only the kept
}

}  // namespace
