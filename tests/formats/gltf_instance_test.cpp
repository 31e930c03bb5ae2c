// Model instantiation: the entity tree a model becomes in a scene.
#include "engine/formats/gltf.h"

#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/gpu/shapes.h"
#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velko {
namespace {

// Checks the entity tree that instantiateModel builds from a hand-made Model, without reading a
// glTF file. The fixture supplies one unweighted and two weighted meshes plus a skin; each test
// wires them into node records, instantiates the model into a fresh Scene, then inspects names,
// parents, transforms and components. The cases cover joint records that get no entity, nodes with
// several meshes, a single-node model folded into its root, singular scales, and repeated
// instances. Models hold raw pointers into the fixture, so its assets and skin must outlive every
// scene a test makes.
class ModelInstanceGl : public GlFixture {
protected:
    Assets assets;
    MeshAsset* plain = nullptr;
    MeshAsset* skinnedA = nullptr;
    MeshAsset* skinnedB = nullptr;
    Skin skin;

    void SetUp() override {
        GlFixture::SetUp();
        MeshData box = makeBox({1, 1, 1}, {1, 1, 1});
        Material m;
        // Differs from the default Material given to the skinned meshes, so finding 0.33 on a
        // renderer shows that this asset's material was carried over.
        m.roughness = 0.33f;
        m.baseColor = {0.1f, 0.2f, 0.3f};
        plain = assets.addMeshWithMaterial("M/Plain", box, m, "Models/M");
        // Binds every vertex fully to joint 0. This has to come after the plain mesh is made from
        // the same box, because the tests need one mesh without weights to show that it gets no
        // Animator.
        box.skin.assign(box.vertices.size(), SkinWeights{{0, 0, 0, 0}, {1, 0, 0, 0}});
        skinnedA = assets.addMeshWithMaterial("M/SkinnedA", box, Material{}, "Models/M");
        skinnedB = assets.addMeshWithMaterial("M/SkinnedB", box, Material{}, "Models/M");
        AnimationClip walk;
        walk.name = "Walk";
        // Two clips, with the named one first: the tests expect a new Animator to start on "Walk",
        // not on the unnamed second clip.
        skin.clips = {walk, AnimationClip{}};
    }

    // Builds one record with an identity-like default placement that tests then overwrite. The
    // parent is an index into model.nodes, -1 for a root; skinIndex indexes model.skins, -1 for
    // none.
    static Model::Node node(const std::string& name, int32_t parent, std::vector<MeshAsset*> meshes = {},
                            int32_t skinIndex = -1, bool joint = false) {
        Model::Node n;
        n.name = name;
        n.parent = parent;
        n.meshes = std::move(meshes);
        n.skin = skinIndex;
        n.joint = joint;
        return n;
    }
};

// Entity names in creation order (the Name pool's dense order while nothing is removed).
std::vector<std::string> names(const Scene& scene) {
    std::vector<std::string> out;
    // The pool pointer is null when the scene has no Name pool, which gives an empty list.
    if (const auto* pool = scene.world.findPool<Name>())
        for (const Name& n : pool->components) out.push_back(n.value);
    return out;
}

void expectNear(const Mat4& a, const Mat4& b) {
    // Compares with an absolute tolerance, since the two sides reach the same matrix through
    // different chains of float products.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-4f) << "element " << i;
}

Mat4 localOf(const Model::Node& n) { return Mat4::compose(n.position, n.rotation, n.scale); }

TEST_F(ModelInstanceGl, WorkedExampleOfFiveRecords) {
    Model model;
    model.name = "Rig";
    model.skins = {&skin};
    // Hips and Spine are joints without meshes, so they should produce no entities, while Hat
    // hangs below them and must still land in the right place.
    model.nodes = {node("Armature", -1), node("Hips", 0, {}, -1, true), node("Spine", 1, {}, -1, true),
                   node("Body", 0, {skinnedA, skinnedB}, 0), node("Hat", 2, {plain})};
    model.nodes[0].position = {1, 0, 0};
    model.nodes[0].scale = {2, 2, 2};
    model.nodes[1].position = {0, 1, 0};
    model.nodes[1].rotation = Quat::fromAxisAngle({0, 0, 1}, 0.5f);
    model.nodes[2].position = {0, 1, 0};
    model.nodes[3].position = {0, 0, 1};
    model.nodes[4].position = {0, 0.5f, 0};

    Scene scene;
    const Entity parent = scene.create("Holder");
    Transform placement;
    placement.position = {0, 0, 5};
    placement.rotation = Quat::fromAxisAngle({0, 1, 0}, 1.0f);
    placement.parent = parent;
    const Entity root = instantiateModel(scene, model, placement, "Placed");

    EXPECT_EQ(names(scene), (std::vector<std::string>{"Holder", "Placed", "Armature", "Body", "Body 2", "Hat"}));
    // Three of the five records get entities (Armature, Body, Hat); Body's second mesh, the root
    // and the holder make six.
    EXPECT_EQ(scene.world.liveCount, 6u);
    const Transform* rt = scene.world.get<Transform>(root);
    EXPECT_EQ(rt->parent, parent);
    EXPECT_EQ(rt->position, placement.position);

    const Entity armature = scene.find("Armature");
    const Entity body = scene.find("Body");
    const Entity body2 = scene.find("Body 2");
    const Entity hat = scene.find("Hat");
    EXPECT_EQ(scene.world.get<Transform>(armature)->parent, root);
    EXPECT_EQ(scene.world.get<Transform>(body)->parent, armature);
    // The second mesh hangs under the first one's entity with no offset, so moving Body moves
    // both.
    EXPECT_EQ(scene.world.get<Transform>(body2)->parent, body);
    EXPECT_EQ(scene.world.get<Transform>(hat)->parent, armature);  // past Spine and Hips
    EXPECT_EQ(scene.world.get<Transform>(body2)->position, (Vec3{0, 0, 0}));

    // Every record's entity sits where the root's world matrix times its model matrix puts it.
    const Mat4 model0 = localOf(model.nodes[0]);
    const Mat4 model3 = model0 * localOf(model.nodes[3]);
    // The joints' matrices belong in this product although they have no entities: Hat's own
    // Transform under Armature has to absorb Hips and Spine.
    const Mat4 model4 = model0 * localOf(model.nodes[1]) * localOf(model.nodes[2]) * localOf(model.nodes[4]);
    expectNear(scene.worldMatrix(body), scene.worldMatrix(root) * model3);
    expectNear(scene.worldMatrix(hat), scene.worldMatrix(root) * model4);

    // Mesh renderers carry the assets' materials; both skinned meshes get an Animator.
    const MeshRenderer* hatRenderer = scene.world.get<MeshRenderer>(hat);
    ASSERT_NE(hatRenderer, nullptr);
    EXPECT_EQ(hatRenderer->mesh, plain->mesh.get());
    EXPECT_FLOAT_EQ(hatRenderer->material.roughness, 0.33f);
    EXPECT_EQ(scene.world.get<Animator>(hat), nullptr);
    EXPECT_EQ(scene.world.get<MeshRenderer>(armature), nullptr);
    for (Entity e : {body, body2}) {
        const Animator* a = scene.world.get<Animator>(e);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->skin, &skin);
        EXPECT_EQ(a->clip, "Walk");
        // Both meshes come from record 3, so both Animators expect the inverse of that record's
        // model matrix, which leaves out the placement and the holder.
        expectNear(a->space, inverse(model3));
        EXPECT_TRUE(a->playing);
        EXPECT_FLOAT_EQ(a->blend, 1.0f);
    }
    EXPECT_EQ(scene.world.get<MeshRenderer>(body2)->mesh, skinnedB->mesh.get());

    // Destroying the root removes the tree; the holder stays.
    scene.destroy(root);
    EXPECT_EQ(scene.world.liveCount, 1u);
}

TEST_F(ModelInstanceGl, SmallModels) {
    Transform placement;
    placement.position = {1, 2, 3};
    placement.scale = {2, 2, 2};

    {
        SCOPED_TRACE("one node, one mesh: the root carries it");
        Model model;
        model.name = "Crate";
        model.nodes = {node("Ignored", -1, {plain})};
        model.nodes[0].position = {0, 1, 0};
        Scene scene;
        const Entity root = instantiateModel(scene, model, placement, "");
        EXPECT_EQ(names(scene), (std::vector<std::string>{"Crate"}));
        const Transform* t = scene.world.get<Transform>(root);
        // The node's offset passes through the placement's scale: 2 + 2 * 1 = 4 in y, with x and z
        // unchanged. The empty instance name falls back to the model's, and the node's own name is
        // dropped.
        EXPECT_EQ(t->position, (Vec3{1, 4, 3}));
        EXPECT_EQ(t->scale, (Vec3{2, 2, 2}));
        ASSERT_NE(scene.world.get<MeshRenderer>(root), nullptr);
        EXPECT_EQ(scene.world.get<MeshRenderer>(root)->mesh, plain->mesh.get());
    }
    {
        SCOPED_TRACE("one node, two meshes");
        Model model;
        model.nodes = {node("Wheel", -1, {plain, skinnedA}, 0)};  // skin index past the list
        Scene scene;
        instantiateModel(scene, model, placement, "Car");
        EXPECT_EQ(names(scene), (std::vector<std::string>{"Car", "Wheel", "Wheel 2"}));
        EXPECT_EQ(scene.world.get<Transform>(scene.find("Wheel 2"))->parent, scene.find("Wheel"));
        // A null pool is a stronger check than looking at one entity: no Animator was added
        // anywhere in this scene.
        EXPECT_EQ(scene.world.findPool<Animator>(), nullptr);
    }
    {
        SCOPED_TRACE("one node without meshes, and no nodes at all");
        Model model;
        model.nodes = {node("Empty", -1)};
        Scene scene;
        instantiateModel(scene, model, placement, "Group");
        // Only a lone node with exactly one mesh is folded into the root; this one keeps an entity
        // of its own.
        EXPECT_EQ(names(scene), (std::vector<std::string>{"Group", "Empty"}));
        Model none;
        none.name = "Nothing";
        Scene other;
        const Entity root = instantiateModel(other, none, Transform{}, "");
        EXPECT_EQ(names(other), (std::vector<std::string>{"Nothing"}));
        EXPECT_EQ(other.world.get<Transform>(root)->parent, kNoEntity);
    }
    {
        SCOPED_TRACE("skins without clips, meshes without weights, zero scale");
        Skin bare;
        Model model;
        model.skins = {&bare};
        // Both children name the valid skin 0, so only the mesh's weights decide which of them
        // gets an Animator.
        model.nodes = {node("Flat", -1), node("Skinned", 0, {skinnedA}, 0), node("Unweighted", 0, {plain}, 0)};
        model.nodes[0].scale = {0, 0, 0};
        model.nodes[1].position = {0, 3, 0};
        Scene scene;
        instantiateModel(scene, model, Transform{}, "Odd");
        const Entity skinned = scene.find("Skinned");
        const Animator* a = scene.world.get<Animator>(skinned);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->clip, "");
        EXPECT_EQ(a->space, Mat4::identity());  // a singular model matrix inverts to identity
        // Flat's zero scale turns the child's y offset into 0 * 3 = 0. A Transform copied straight
        // from the record would show 3 instead.
        EXPECT_EQ(scene.world.get<Transform>(skinned)->position, (Vec3{0, 0, 0}));  // model matrix itself
        EXPECT_EQ(scene.world.get<Animator>(scene.find("Unweighted")), nullptr);
    }
}

TEST_F(ModelInstanceGl, TwoInstancesAreIndependentAndComponentsAreReplaced) {
    Model model;
    model.name = "Pair";
    model.nodes = {node("A", -1, {plain}), node("B", -1)};
    Scene scene;
    const Entity first = instantiateModel(scene, model, Transform{}, "");
    const Entity second = instantiateModel(scene, model, Transform{}, "");
    EXPECT_NE(first, second);
    // Names may repeat across instances. The list is read before the destroy below, because
    // names() relies on creation order, which holds only while nothing has been removed.
    EXPECT_EQ(names(scene), (std::vector<std::string>{"Pair", "A", "B", "Pair", "A", "B"}));
    scene.destroy(first);
    EXPECT_EQ(scene.world.liveCount, 3u);

    // With the first tree gone, the only "A" left is the second instance's, so the lookup is
    // unambiguous.
    const Entity a = scene.find("A");
    addNodeComponents(scene, a, *skinnedA);
    EXPECT_EQ(scene.world.get<MeshRenderer>(a)->mesh, skinnedA->mesh.get());
    // B has no mesh and the first instance's renderer went with its tree, so a size of 1 means A's
    // renderer was replaced, not joined by a second.
    EXPECT_EQ(scene.world.pool<MeshRenderer>().size(), 1u);
}

}  // namespace
}  // namespace velko
