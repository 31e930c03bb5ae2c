/*
 * Walks the scene's MeshRenderer pool and submits the drawable ones, with matrices from
 * restPoseSkinning where an Animator carries a skin. Those matrices sit in one static buffer
 * shared by all calls, so the next submitScene overwrites them and the renderer must be done with
 * them by then. updateScene only advances the time, which the rest pose does not use.
 */
#include "apps/shell/scene_submit.h"

#include "engine/render/renderer.h"
#include "engine/world/scene.h"
#include "engine/world/skin.h"

#include <vector>

namespace velko {

namespace {

// Skinning matrices of a skin in its rest pose: space * root * parent chain * inverse bind.
void restPoseSkinning(const Skin& skin, const Mat4& space, std::vector<Mat4>& out) {
    const Skeleton& sk = skin.skeleton;
    const size_t n = sk.joints.size();
    std::vector<Mat4> global(n, Mat4::identity());
    out.assign(n, Mat4::identity());
    std::vector<int> order = sk.order;
    if (order.empty())
        for (size_t j = 0; j < n; ++j) order.push_back(static_cast<int>(j));
    // Parents must come before their children: global[p] is still the identity until p has been
    // visited.
    for (int j : order) {
        const size_t u = static_cast<size_t>(j);
        if (u >= n || u >= sk.rest.translations.size()) continue;
        const Mat4 local = Mat4::compose(sk.rest.translations[u], sk.rest.rotations[u], sk.rest.scales[u]);
        const int p = u < sk.parents.size() ? sk.parents[u] : -1;
        global[u] = p >= 0 && size_t(p) < n ? global[size_t(p)] * local : sk.root * local;
    }
    // Joints past the end of inverseBind keep the identity from assign.
    for (size_t j = 0; j < n && j < sk.inverseBind.size(); ++j) out[j] = space * global[j] * sk.inverseBind[j];
}

}  // namespace

void updateScene(Scene& scene, float dt) { scene.time += dt; }

void submitScene(const Scene& scene, Renderer& renderer, Entity selected) {
    const auto* pool = scene.world.findPool<MeshRenderer>();
    if (pool == nullptr) return;
    // The renderer reads the skinning matrices until the frame ends: keep them alive here.
    static std::vector<std::vector<Mat4>> skins;
    // Sized once before the loop: growing it later would move the inner vectors and invalidate
    // pointers already submitted.
    skins.resize(pool->size());
    for (size_t i = 0; i < pool->size(); ++i) {
        const MeshRenderer& mr = pool->components[i];
        if (!mr.visible || mr.mesh == nullptr) continue;
        const Entity e = pool->ids[i];
        const std::vector<Mat4>* skinning = nullptr;
        if (const Animator* a = scene.world.get<Animator>(e); a != nullptr && a->skin != nullptr) {
            restPoseSkinning(*a->skin, a->space, skins[i]);
            skinning = &skins[i];
        }
        const bool highlighted = selected != kNoEntity && (e == selected || scene.isAncestor(selected, e));
        // Entity 0 goes out as id 1; skinning stays null for unskinned meshes.
        renderer.submit(mr.mesh, scene.worldMatrix(e), mr.material, highlighted, uint64_t(e) + 1, skinning);
    }
}

}  // namespace velko
