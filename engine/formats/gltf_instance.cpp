// Placing an imported model in a scene: one root entity for the whole model and, below it,
// an entity per node record that is not a bare skeleton joint.

#include "engine/formats/gltf.h"

#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/transform_math.h"

#include <algorithm>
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

// An animator playing `skin`'s first clip.
Animator animatorOf(Skin* skin, const Mat4& space) {
    Animator animator;
    animator.skin = skin;
    animator.clip = skin != nullptr && !skin->clips.empty() ? skin->clips.front().name : std::string();
    animator.space = space;
    return animator;
}

// Largest scale of a world matrix's three axes.
float largestScale(const Mat4& m) {
    float s = 0.0f;
    for (int k = 0; k < 3; ++k) s = std::max(s, length(Vec3{m[4 * k], m[4 * k + 1], m[4 * k + 2]}));
    return s;
}

// The Light of a file's point or spot light at the entity whose world matrix is `world`: it
// shines down the entity's -z axis (world space, fixed now: the engine's lights keep their
// direction), and its reach and intensity follow the model's scale, so that a model shown
// smaller is lit as it was.
Light lightOf(const Model::Light& l, const Mat4& world) {
    Light out;
    out.color = l.color;
    const float scale = largestScale(world);
    out.intensity = l.intensity * scale * scale;
    out.range = l.range * scale;
    if (l.spot) {
        const Vec3 axis = transformDirection(world, Vec3{0.0f, 0.0f, -1.0f});
        out.direction = lengthSquared(axis) > 0.0f ? normalize(axis) : Vec3{0.0f, -1.0f, 0.0f};
        out.spotAngle = l.outerAngle;
        out.spotSoftness = l.softness;
    }
    return out;
}

}  // namespace

void addNodeComponents(Scene& scene, Entity entity, const MeshAsset& mesh) {
    scene.world.pool<MeshRenderer>().add(entity, rendererOf(mesh));
}

Entity instantiateModel(Scene& scene, const Model& model, const Transform& placed,
                        const std::string& name) {
    // The import's scale: the model's own units to the level's metres.
    Transform transform = placed;
    transform.scale = transform.scale * model.importScale;
    const Entity root = scene.create(name.empty() ? model.name : name, transform);
    if (root == kNoEntity) return root;
    const std::vector<Model::Node>& nodes = model.nodes;

    // A single mesh on a single node: the root carries it, with the node's transform folded
    // in, unless the node moves, lights or is instanced (it then needs an entity of its own).
    if (nodes.size() == 1 && nodes[0].meshes.size() == 1 && nodes[0].animation == nullptr && nodes[0].light < 0 &&
        nodes[0].instances.empty()) {
        const Model::Node& node = nodes[0];
        const Mat4 r = Mat4::compose(transform.position, transform.rotation, transform.scale);
        const Mat4 n = Mat4::compose(node.position, node.rotation, node.scale);
        Transform* t = scene.world.get<Transform>(root);
        decomposeMatrix(r * n, t->position, t->rotation, t->scale);
        addNodeComponents(scene, root, *node.meshes[0]);
        if (node.meshes[0]->mesh != nullptr && node.meshes[0]->mesh->morphed() && !node.weights.empty())
            scene.world.get<MeshRenderer>(root)->morphWeights = &node.weights;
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
        // A skinned node is placed by its joints, which follow the nodes that move above them
        // (their skin holds those nodes' clips): below a node that moves it would move twice,
        // so it hangs from the root.
        const bool skinnedNode = node.skin >= 0 && static_cast<size_t>(node.skin) < model.skins.size();
        bool underMovingNode = false;
        for (int32_t a = hasParent ? node.parent : -1; a >= 0 && skinnedNode && !underMovingNode;) {
            underMovingNode = nodes[static_cast<size_t>(a)].animation != nullptr;
            const int32_t next = nodes[static_cast<size_t>(a)].parent;
            a = next < a ? next : -1;
        }
        for (int32_t a = hasParent && !underMovingNode ? node.parent : -1; a >= 0;) {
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
        // The node's own animation moves its entity (and sets the weights of a mesh on it).
        if (node.animation != nullptr) scene.world.pool<Animator>().add(e, animatorOf(node.animation, Mat4::identity()));
        if (node.light >= 0 && static_cast<size_t>(node.light) < model.lights.size() &&
            !model.lights[static_cast<size_t>(node.light)].directional)
            scene.world.pool<Light>().add(e, lightOf(model.lights[static_cast<size_t>(node.light)], scene.worldMatrix(e)));

        // The meshes go on the node's entity, or with instancing on an entity per instance
        // below it ("Tree #1", "Tree #2", ...).
        const size_t places = std::max<size_t>(node.instances.size(), 1);
        for (size_t place = 0; place < places; ++place) {
            Entity holder = e;
            if (!node.instances.empty()) {
                const Model::Instance& at = node.instances[place];
                Transform t;
                t.position = at.position;
                t.rotation = at.rotation;
                t.scale = at.scale;
                t.parent = e;
                holder = scene.create(node.name + " #" + std::to_string(place + 1), t);
                if (holder == kNoEntity) continue;
            }
            for (size_t k = 1; k <= node.meshes.size(); ++k) {
                const MeshAsset& asset = *node.meshes[k - 1];
                Entity target = holder;
                if (k >= 2) {
                    Transform child;
                    child.parent = holder;
                    target = scene.create(node.name + " " + std::to_string(k), child);
                    if (target == kNoEntity) continue;
                }
                MeshRenderer renderer = rendererOf(asset);
                if (asset.mesh != nullptr && asset.mesh->morphed() && !node.weights.empty())
                    renderer.morphWeights = &node.weights;
                scene.world.pool<MeshRenderer>().add(target, std::move(renderer));
                if (skinned && hasSkinWeights(asset)) {
                    scene.world.pool<Animator>().add(target, animatorOf(model.skins[static_cast<size_t>(node.skin)], space));
                } else if (target != e && node.weightsAnimation != nullptr && asset.mesh != nullptr &&
                           asset.mesh->morphed()) {
                    scene.world.pool<Animator>().add(target, animatorOf(node.weightsAnimation, Mat4::identity()));
                }
            }
        }
    }
    return root;
}

// --- Material variants ---

namespace {

// Visits (mesh renderer, its mesh asset) of every mesh of `root` and its descendants whose
// model has variants.
template <class SceneT, class F>
void eachVariantMesh(SceneT& scene, Entity root, const Assets& assets, F&& visit) {
    // Most levels hold no model with variants: the Details panel asks each frame, so the walk
    // over every actor is skipped when no mesh asset could answer.
    const bool anyVariants = std::any_of(assets.meshes.begin(), assets.meshes.end(), [](const auto& m) {
        return m->variantNames != nullptr && !m->variantNames->empty();
    });
    if (!anyVariants) return;
    scene.world.template each<MeshRenderer>([&](Entity e, auto& mr) {
        if (mr.mesh == nullptr || (e != root && !scene.isAncestor(root, e))) return;
        const MeshAsset* asset = assets.meshEntryOf(mr.mesh);
        if (asset != nullptr && asset->variantNames != nullptr && !asset->variantNames->empty()) visit(mr, *asset);
    });
}

}  // namespace

std::vector<std::string> modelVariants(const Scene& scene, Entity root, const Assets& assets) {
    std::vector<std::string> names;
    std::vector<const std::vector<std::string>*> lists;  // the models' lists already taken
    eachVariantMesh(scene, root, assets, [&](const MeshRenderer&, const MeshAsset& asset) {
        if (std::find(lists.begin(), lists.end(), asset.variantNames) != lists.end()) return;
        lists.push_back(asset.variantNames);
        for (const std::string& n : *asset.variantNames)
            if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    });
    return names;
}

std::string modelVariant(const Scene& scene, Entity root, const Assets& assets) {
    std::string chosen;
    bool first = true;
    eachVariantMesh(scene, root, assets, [&](const MeshRenderer& mr, const MeshAsset& asset) {
        const std::string name = mr.variant >= 0 && static_cast<size_t>(mr.variant) < asset.variantNames->size()
                                     ? (*asset.variantNames)[static_cast<size_t>(mr.variant)]
                                     : std::string();
        if (first) chosen = name;
        else if (name != chosen) chosen = "*";
        first = false;
    });
    return chosen;
}

int useModelVariant(Scene& scene, Entity root, const Assets& assets, const std::string& variant) {
    int changed = 0;
    eachVariantMesh(scene, root, assets, [&](MeshRenderer& mr, const MeshAsset& asset) {
        const std::vector<std::string>& names = *asset.variantNames;
        const auto it = std::find(names.begin(), names.end(), variant);
        if (!variant.empty() && it == names.end()) return;
        mr.variant = variant.empty() ? -1 : static_cast<int>(it - names.begin());
        mr.material = asset.materialOf(mr.variant);
        ++changed;
    });
    return changed;
}

}  // namespace velko
