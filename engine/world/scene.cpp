#include "engine/world/scene.h"

#include "engine/gpu/mesh.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <unordered_set>
#include <vector>

namespace velko {

namespace {

// Determinant of the upper-left 3x3 (the basis) of an affine matrix.
float basisDeterminant(const Mat4& m) {
    const Vec3 c0{m[0], m[1], m[2]};
    const Vec3 c1{m[4], m[5], m[6]};
    const Vec3 c2{m[8], m[9], m[10]};
    return dot(c0, cross(c1, c2));
}

// True when the basis of w is far enough from singular for a float inverse to carry a ray
// into mesh space faithfully. The test is relative to the columns' lengths: an absolute
// determinant says nothing (a flattened parent under a turned child leaves ~1e-8 of
// rounding noise, while a uniformly tiny object has a tiny determinant and is fine).
// Matrices that fail it are tested in world space instead.
bool wellConditioned(const Mat4& w) {
    constexpr float kMinNormalizedVolume = 1e-3f;  // |det| / (|c0| |c1| |c2|), 1 = orthogonal
    const float lengths = length(Vec3{w[0], w[1], w[2]}) * length(Vec3{w[4], w[5], w[6]}) *
                          length(Vec3{w[8], w[9], w[10]});
    return std::fabs(basisDeterminant(w)) > kMinNormalizedVolume * lengths;  // false for NaN
}

Vec3 projectPoint(const Mat4& m, const Vec3& p) {
    const Vec4 h = m * Vec4{p.x, p.y, p.z, 1.0f};
    return Vec3{h.x, h.y, h.z} / h.w;
}

// Ray test against the mesh's triangles carried into world space, for world matrices
// without a usable inverse (an axis scaled to 0, or nearly parallel axes). A flattened
// mesh is still drawn, so it must still be pickable; inverse() would answer the identity
// or rounding noise and test the mesh where it is not. Same rules as Mesh::raycast: two-sided, nearest t above 1e-5. Returns the t along
// `direction`.
bool raycastFlattened(const Mesh& mesh, const Mat4& w, const Vec3& origin, const Vec3& direction,
                      float& tOut) {
    bool hit = false;
    float best = 1e30f;
    const std::vector<Vec3>& pos = mesh.positions;
    const std::vector<uint32_t>& idx = mesh.indices;
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        if (idx[i] >= pos.size() || idx[i + 1] >= pos.size() || idx[i + 2] >= pos.size()) continue;
        const float t = rayTriangle(origin, direction, projectPoint(w, pos[idx[i]]),
                                    projectPoint(w, pos[idx[i + 1]]), projectPoint(w, pos[idx[i + 2]]));
        if (t > 1e-5f && t < best) {
            best = t;
            hit = true;
        }
    }
    if (hit) tOut = best;
    return hit;
}

// Conservative cull before the exact test: false when the forward ray cannot come within
// reach of the sphere around the mesh's world-space bounds, or can only do so farther away
// than `limit`. Mesh::raycast would reject such meshes too, after a general 4x4 inverse;
// skipping them keeps a scene-wide cast cheap (particles and foot IK cast every frame).
// The radius is the farthest transformed corner of the bounds from their transformed
// centre, exact for any affine matrix: a parent's non-uniform scale under a turned child
// shears the box, and the longest basis column then understates its reach.
bool mayHit(const Mesh& mesh, const Mat4& w, const Vec3& origin, const Vec3& direction,
            float limit) {
    const float dd = dot(direction, direction);
    if (!(dd > 0.0f)) return true;
    const Vec3 h = (mesh.boundsMax - mesh.boundsMin) * 0.5f;
    const Vec3 ax = Vec3{w[0], w[1], w[2]} * h.x;
    const Vec3 ay = Vec3{w[4], w[5], w[6]} * h.y;
    const Vec3 az = Vec3{w[8], w[9], w[10]} * h.z;
    float reach2 = 0.0f;
    for (const Vec3& corner : {ax + ay + az, ax + ay - az, ax - ay + az, ax - ay - az}) {
        const float d2 = lengthSquared(corner);
        if (d2 > reach2) reach2 = d2;
    }
    const float radius = std::sqrt(reach2) * 1.001f + 1e-4f;
    const Vec3 center = projectPoint(w, (mesh.boundsMin + mesh.boundsMax) * 0.5f);
    const Vec3 toCenter = center - origin;
    if (length(toCenter) - radius > limit) return false;
    float along = dot(toCenter, direction) / dd;
    if (!(along > 0.0f)) along = 0.0f;  // centre behind the origin: the origin is closest
    const Vec3 closest = origin + direction * along;
    return !(lengthSquared(center - closest) > radius * radius);
}

}  // namespace

void Scene::reset() { *this = Scene{}; }

Entity Scene::create(const std::string& name, const Transform& transform) {
    const Entity e = world.createSlot();
    if (e == kNoEntity) return kNoEntity;
    world.pool<Name>().add(e, Name{name});
    world.pool<Transform>().add(e, transform);
    return e;
}

void Scene::destroy(Entity e) {
    // Only live ids: children() of kNoEntity would be every root, and a stale id may still
    // be named as parent by entities that the caller never meant to touch.
    if (!world.alive(e)) return;

    // Depth-first, deepest first, with an explicit stack so deep trees cannot overflow the
    // call stack. Each entity's children are collected when it is reached, exactly as a
    // recursive walk would, so the free list and pool orders come out the same.
    struct Frame {
        Entity entity;
        std::vector<Entity> kids;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    std::unordered_set<Entity> onStack;  // guards against parent cycles from bad files
    stack.push_back(Frame{e, children(e), 0});
    onStack.insert(e);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.kids.size()) {
            const Entity kid = top.kids[top.next++];
            if (onStack.count(kid) != 0 || !world.alive(kid)) continue;
            onStack.insert(kid);
            std::vector<Entity> grandKids = children(kid);  // before push_back moves `top`
            stack.push_back(Frame{kid, std::move(grandKids), 0});
            continue;
        }
        const Entity done = top.entity;
        stack.pop_back();
        onStack.erase(done);
        world.releaseSlot(done);
    }
}

Entity Scene::find(const std::string& name) const {
    const World::Pool<Name>* names = world.findPool<Name>();
    if (names == nullptr) return kNoEntity;
    for (size_t k = 0; k < names->size(); ++k)
        if (names->components[k].value == name) return names->ids[k];
    return kNoEntity;
}

Mat4 Scene::worldMatrix(Entity e) const {
    Mat4 m;
    const World::Pool<Transform>* transforms = world.findPool<Transform>();
    if (transforms == nullptr) return m;
    bool first = true;  // the entity's own level needs no product with the identity
    for (int budget = kMaxHierarchyDepth; e != kNoEntity && budget > 0; --budget) {
        const Transform* t = transforms->get(e);
        if (t == nullptr) break;
        const Mat4 local = Mat4::compose(t->position, t->rotation, t->scale);
        m = first ? local : local * m;
        first = false;
        e = t->parent;
    }
    return m;
}

bool Scene::isAncestor(Entity ancestor, Entity e) const {
    // A root's parent field holds kNoEntity and an orphan's may hold a stale id; neither
    // makes that id anybody's ancestor.
    const World::Pool<Transform>* transforms = world.findPool<Transform>();
    if (!world.alive(ancestor) || transforms == nullptr) return false;
    for (int budget = kMaxHierarchyDepth; e != kNoEntity && budget > 0; --budget) {
        const Transform* t = transforms->get(e);
        if (t == nullptr) return false;
        e = t->parent;
        if (e == ancestor) return true;
    }
    return false;
}

std::vector<Entity> Scene::children(Entity e) const {
    std::vector<Entity> out;
    const World::Pool<Transform>* transforms = world.findPool<Transform>();
    if (transforms == nullptr) return out;
    for (size_t k = 0; k < transforms->size(); ++k)
        if (transforms->components[k].parent == e) out.push_back(transforms->ids[k]);
    return out;
}

void framedBounds(Vec3 modelMin, Vec3 modelMax, Vec3 posedMin, Vec3 posedMax, Vec3& outMin, Vec3& outMax) {
    const float modelSize = length(modelMax - modelMin), posedSize = length(posedMax - posedMin);
    const float apart = length((posedMin + posedMax) * 0.5f - (modelMin + modelMax) * 0.5f);
    const float larger = std::max({modelSize, posedSize, 0.0001f});
    const bool sized = posedSize > 1.25f * modelSize || modelSize > 1.25f * posedSize;
    const bool moved = apart > 0.25f * larger;
    outMin = sized || moved ? posedMin : modelMin;
    outMax = sized || moved ? posedMax : modelMax;
}

namespace {

// The world-space place of every vertex of `r`'s mesh as it is drawn: morphed by its weights
// (the animator's, else the renderer's own, else the mesh's) and skinned by the animator's
// last pose, at `place`. A vertex that lands nowhere (not finite) is left where its base
// position puts it. True when the mesh is drawn otherwise than as stored (skinned or
// morphed); false leaves `out` empty.
bool drawnVertices(const MeshRenderer& r, const Animator* a, const Mat4& place, std::vector<Vec3>& out) {
    out.clear();
    const Mesh& mesh = *r.mesh;
    const bool skinned = a != nullptr && !a->skinning.empty() && mesh.skinWeights.size() == mesh.positions.size();
    const bool morphed = mesh.morphed() && mesh.morph.base.size() == mesh.positions.size();
    if (!skinned && !morphed) return false;
    const std::vector<float>& weights = a != nullptr && !a->weights.empty() ? a->weights
                                        : r.morphWeights != nullptr         ? *r.morphWeights
                                                                            : mesh.morph.weights;
    out.resize(mesh.positions.size());
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        Vec3 p = mesh.positions[v];
        if (morphed)
            for (size_t t = 0; t < mesh.morph.targets.size() && t < weights.size(); ++t)
                if (!mesh.morph.targets[t].positions.empty() && std::isfinite(weights[t]))
                    p += mesh.morph.targets[t].positions[v] * weights[t];
        if (skinned) {
            const SkinWeights& sw = mesh.skinWeights[v];
            Vec4 sum{0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; k < 4; ++k)
                if (sw.weights[k] != 0.0f && sw.joints[k] < a->skinning.size())
                    sum += a->skinning[sw.joints[k]] * Vec4{p.x, p.y, p.z, 1.0f} * sw.weights[k];
            p = xyz(sum);
        }
        out[v] = projectPoint(place, p);
    }
    return true;
}

}  // namespace

bool Scene::posedBounds(Entity root, Vec3& outMin, Vec3& outMax) const {
    const World::Pool<MeshRenderer>* renderers = world.findPool<MeshRenderer>();
    if (renderers == nullptr) return false;
    const World::Pool<Animator>* animators = world.findPool<Animator>();
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    bool any = false;
    std::vector<Vec3> drawn;
    for (size_t i = 0; i < renderers->size(); ++i) {
        const Entity e = renderers->ids[i];
        const MeshRenderer& r = renderers->components[i];
        if (!r.visible || r.mesh == nullptr || (e != root && !isAncestor(root, e))) continue;
        const Mat4 place = worldMatrix(e);
        const Animator* a = animators != nullptr ? animators->get(e) : nullptr;
        const auto grow = [&](const Vec3& w) {
            if (!std::isfinite(w.x) || !std::isfinite(w.y) || !std::isfinite(w.z)) return;
            lo = min(lo, w);
            hi = max(hi, w);
            any = true;
        };
        if (drawnVertices(r, a, place, drawn)) {
            for (const Vec3& w : drawn) grow(w);
        } else {
            for (const Vec3& p : r.mesh->positions) grow(projectPoint(place, p));
        }
    }
    if (!any) return false;
    outMin = lo;
    outMax = hi;
    return true;
}

PickHit Scene::pick(const Vec3& origin, const Vec3& direction, bool skipAnimated, bool water) const {
    PickHit best;
    best.distance = 1e30f;
    raycastMeshes(origin, direction, skipAnimated, best, water);
    if (best.entity == kNoEntity) best.distance = 0.0f;
    return best;
}

void Scene::raycastMeshes(const Vec3& origin, const Vec3& direction, bool skipAnimated,
                          PickHit& best, bool water) const {
    const World::Pool<MeshRenderer>* renderers = world.findPool<MeshRenderer>();
    if (renderers == nullptr) return;
    const World::Pool<Animator>* allAnimators = world.findPool<Animator>();
    const World::Pool<Animator>* animators = skipAnimated ? allAnimators : nullptr;  // skipped
    for (size_t k = 0; k < renderers->size(); ++k) {
        const MeshRenderer& r = renderers->components[k];
        const Entity e = renderers->ids[k];
        if (r.mesh == nullptr || !r.visible || (r.material.water && !water)) continue;
        if (animators != nullptr && animators->get(e) != nullptr) continue;

        const Mat4 w = worldMatrix(e);
        // A skinned or morphed mesh is hit where it is drawn, not where it is stored (a rig may
        // scale and move it far from its stored place), by the casts that do not skip animated
        // entities (the editor's picks); the casts of every frame (particles, foot IK) pay
        // nothing for it.
        const Animator* a = !skipAnimated && allAnimators != nullptr ? allAnimators->get(e) : nullptr;
        if (!skipAnimated && ((a != nullptr && !a->skinning.empty()) || r.mesh->morphed())) {
            static thread_local std::vector<Vec3> drawn;
            if (drawnVertices(r, a, w, drawn)) {
                if (r.mesh->primitive != MeshPrimitive::Triangles) continue;
                const std::vector<uint32_t>& idx = r.mesh->indices;
                const float dd = length(direction);
                for (size_t i = 0; i + 2 < idx.size(); i += 3) {
                    if (idx[i] >= drawn.size() || idx[i + 1] >= drawn.size() || idx[i + 2] >= drawn.size()) continue;
                    const float t = rayTriangle(origin, direction, drawn[idx[i]], drawn[idx[i + 1]], drawn[idx[i + 2]]);
                    if (t > 1e-5f && t * dd < best.distance) {
                        best.entity = e;
                        best.distance = t * dd;
                        best.point = origin + direction * t;
                    }
                }
                continue;
            }
        }
        if (!mayHit(*r.mesh, w, origin, direction, best.distance)) continue;
        Vec3 point;
        float t = 0.0f;
        if (wellConditioned(w)) {
            const Mat4 inv = inverse(w);
            const Vec3 localOrigin = projectPoint(inv, origin);
            const Vec4 d = inv * Vec4{direction.x, direction.y, direction.z, 0.0f};
            const Vec3 localDir{d.x, d.y, d.z};
            if (!r.mesh->raycast(localOrigin, localDir, t)) continue;
            point = projectPoint(w, localOrigin + localDir * t);
        } else {
            if (!raycastFlattened(*r.mesh, w, origin, direction, t)) continue;
            point = origin + direction * t;
        }
        const float dist = length(point - origin);
        if (best.distance > dist) {
            best.entity = e;
            best.distance = dist;
            best.point = point;
        }
    }
}

}  // namespace velko
