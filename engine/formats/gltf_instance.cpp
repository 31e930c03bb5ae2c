// Placing an imported model in a scene: one root entity for the whole model and, below it,
// an entity per node record that is not a bare skeleton joint.

#include "engine/formats/gltf.h"

#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/transform_math.h"

#include <string>
#include <vector>

namespace velko {

namespace {

MeshRenderer rendererOf(const MeshAsset& asset) {
    MeshRenderer r;
    r.mesh = asset.mesh.get();
    r.material = asset.material;
    r.visible = true;
    r.collision = true;
    return r;
}

Transform transformOf(const Mat4& m, Entity parent) {
    Transform t;
    decomposeMatrix(m, t.position, t.rotation, t.scale);
    t.parent = parent;
    return t;
}

bool hasSkinWeights(const MeshAsset& asset) { return asset.mesh && asset.mesh->skinVbo != 0; }

}  // namespace

void addNodeComponents(Scene& scene, Entity entity, const MeshAsset& mesh) {
    scene.world.pool<MeshRenderer>().add(entity, rendererOf(mesh));
}

Entity instantiateModel(Scene& scene, const Model& model, const Transform& transform,
                        const std::string& name) {
    const Entity root = scene.create(name.empty() ? model.name : name, transform);
    if (root == kNoEntity) return root;
    const std::vector<Model::Node>& nodes = model.nodes;

    // A single mesh on a single node: the root carries it, with the node's transform folded in.
    if (nodes.size() == 1 && nodes[0].meshes.size() == 1) {
        const Model::Node& node = nodes[0];
        const Mat4 r = Mat4::compose(transform.position, transform.rotation, transform.scale);
        const Mat4 n = Mat4::compose(node.position, node.rotation, node.scale);
        Transform* t = scene.world.get<Transform>(root);
        decomposeMatrix(r * n, t->position, t->rotation, t->scale);
        addNodeComponents(scene, root, *node.meshes[0]);
        return root;
    }

    std::vector<Entity> entities(nodes.size(), kNoEntity);
    std::vector<Mat4> modelMatrices(nodes.size(), Mat4::identity());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Model::Node& node = nodes[i];
        const Mat4 local = Mat4::compose(node.position, node.rotation, node.scale);
        // Records come parents first (parent < i); anything else is treated as a root.
        const bool hasParent = node.parent >= 0 && static_cast<size_t>(node.parent) < i;
        modelMatrices[i] = hasParent ? modelMatrices[static_cast<size_t>(node.parent)] * local : local;

        Entity parentEntity = root;
        Mat4 relative = modelMatrices[i];
        for (int32_t a = hasParent ? node.parent : -1; a >= 0;) {
            if (entities[static_cast<size_t>(a)] != kNoEntity) {
                parentEntity = entities[static_cast<size_t>(a)];
                relative = inverse(modelMatrices[static_cast<size_t>(a)]) * modelMatrices[i];
                break;
            }
            const int32_t next = nodes[static_cast<size_t>(a)].parent;
            a = next < a ? next : -1;  // only ever upwards, so a hand-made bad record cannot loop
        }

        if (node.joint && node.meshes.empty()) continue;

        const Entity e = scene.create(node.name, transformOf(relative, parentEntity));
        entities[i] = e;
        if (e == kNoEntity) continue;

        const bool skinned = node.skin >= 0 && static_cast<size_t>(node.skin) < model.skins.size();
        const Mat4 space = skinned ? inverse(modelMatrices[i]) : Mat4::identity();
        for (size_t k = 1; k <= node.meshes.size(); ++k) {
            const MeshAsset& asset = *node.meshes[k - 1];
            Entity target = e;
            if (k >= 2) {
                Transform child;
                child.parent = e;
                target = scene.create(node.name + " " + std::to_string(k), child);
                if (target == kNoEntity) continue;
            }
            scene.world.pool<MeshRenderer>().add(target, rendererOf(asset));
            if (skinned && hasSkinWeights(asset)) {
                Skin* skin = model.skins[static_cast<size_t>(node.skin)];
                Animator animator;
                animator.skin = skin;
                animator.clip = skin != nullptr && !skin->clips.empty() ? skin->clips.front().name : std::string();
                animator.space = space;
                scene.world.pool<Animator>().add(target, animator);
            }
        }
    }
    return root;
}

}  // namespace velko
