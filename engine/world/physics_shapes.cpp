// Collision shapes of candidate entities: fitted or sized primitives, convex hulls and
// welded triangle meshes.
//
// Sections: Helpers, Hulls, Mesh colliders, Shape of a candidate.

#include "engine/world/physics_internal.h"

#include "engine/gpu/mesh.h"
#include "engine/core/log.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace velko {

namespace {

// --- Helpers ---

constexpr int kMaxHullPoints = 3999;
constexpr float kHullRadius = 0.05f;     // rounding kept inside the points
constexpr float kHullTolerance = 0.001f; // points closer than this to a line or plane are on it

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Welding grid coordinate (millimetres). The product is clamped into the 32-bit range first:
// lroundf of a value beyond it has no defined result.
int32_t weldCoord(float v) {
    float p = v * 1000.0f;
    constexpr float kLimit = 2147483520.0f;  // largest float below 2^31
    p = std::clamp(p, -kLimit, kLimit);
    return static_cast<int32_t>(std::lroundf(p));
}

// --- Hulls ---

// True when the points span a solid: two points apart, a third off their line and a fourth
// off their plane, each by more than the tolerance.
bool spansVolume(const std::vector<btVector3>& pts) {
    if (pts.size() < 4) return false;
    size_t a = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        if (pts[i].x() < pts[a].x()) a = i;
    size_t b = a;
    btScalar best = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const btScalar d = (pts[i] - pts[a]).length2();
        if (d > best) { best = d; b = i; }
    }
    if (best <= kHullTolerance * kHullTolerance) return false;
    const btVector3 axis = (pts[b] - pts[a]).normalized();
    size_t c = a;
    best = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        const btScalar d = axis.cross(pts[i] - pts[a]).length2();
        if (d > best) { best = d; c = i; }
    }
    if (best <= kHullTolerance * kHullTolerance) return false;
    const btVector3 n = (pts[b] - pts[a]).cross(pts[c] - pts[a]).normalized();
    best = 0;
    for (const btVector3& p : pts) best = std::max(best, std::fabs(n.dot(p - pts[a])));
    return best > kHullTolerance;
}

// Volume, centroid and covariance about the origin of the solid hull (density 1), from the
// faces of a computed hull fanned into tetrahedra against a reference point.
struct HullMass {
    btScalar volume = 0;
    btVector3 centroid{0, 0, 0};
    btMatrix3x3 inertia;  // about the centroid, per unit volume
};

bool hullMass(const btConvexHullComputer& hull, HullMass& out) {
    if (hull.vertices.size() < 4 || hull.faces.size() < 4) return false;
    btVector3 ref(0, 0, 0);
    for (int i = 0; i < hull.vertices.size(); ++i) ref += hull.vertices[i];
    ref /= btScalar(hull.vertices.size());

    double vol = 0;
    double cx = 0, cy = 0, cz = 0;
    double cov[3][3] = {};
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
        const btVector3 p0 = hull.vertices[first->getSourceVertex()] - ref;
        const btConvexHullComputer::Edge* e = first->getNextEdgeOfFace();
        for (int guard = 0; e != first && guard < 4096; ++guard) {
            const btConvexHullComputer::Edge* n = e->getNextEdgeOfFace();
            if (n == first) break;
            const btVector3 p1 = hull.vertices[e->getSourceVertex()] - ref;
            const btVector3 p2 = hull.vertices[n->getSourceVertex()] - ref;
            const double det = p0.dot(p1.cross(p2));
            vol += det / 6.0;
            const btVector3 s = p0 + p1 + p2;
            cx += det / 24.0 * s.x();
            cy += det / 24.0 * s.y();
            cz += det / 24.0 * s.z();
            const btVector3 v[3] = {p0, p1, p2};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    double sum = double(s[r]) * s[c];
                    for (const btVector3& w : v) sum += double(w[r]) * w[c];
                    cov[r][c] += det / 120.0 * sum;
                }
            e = n;
        }
    }
    if (vol < 0) {  // faces wound the other way: every term changed sign
        vol = -vol; cx = -cx; cy = -cy; cz = -cz;
        for (auto& row : cov)
            for (double& x : row) x = -x;
    }
    if (!(vol > 1e-12)) return false;
    const double c[3] = {cx / vol, cy / vol, cz / vol};
    // Covariance about the centroid, then the inertia tensor trace(C) I - C, per unit volume.
    double cc[3][3];
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) cc[r][k] = cov[r][k] - vol * c[r] * c[k];
    const double tr = cc[0][0] + cc[1][1] + cc[2][2];
    btMatrix3x3 inertia;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            inertia[r][k] = btScalar(((r == k ? tr : 0.0) - cc[r][k]) / vol);
    out.volume = btScalar(vol);
    out.centroid = ref + btVector3(btScalar(c[0]), btScalar(c[1]), btScalar(c[2]));
    out.inertia = inertia;
    return true;
}

bool buildHull(PhysicsState& state, const Mesh& mesh, Vec3 s, BuiltShape& out) {
    const std::vector<Vec3>& src = mesh.positions;
    const size_t count = src.size();
    const size_t stride = count <= static_cast<size_t>(kMaxHullPoints) ? 1 : count / 2000;
    std::vector<btVector3> pts;
    pts.reserve(std::min(count, static_cast<size_t>(kMaxHullPoints)));
    for (size_t i = 0; i < count && pts.size() < static_cast<size_t>(kMaxHullPoints); i += stride) {
        const Vec3 p = src[i] * s;
        if (!finite(p)) return false;  // a broken mesh gives no hull rather than a NaN body
        pts.push_back(toBt(p));
    }
    if (!spansVolume(pts)) return false;

    std::vector<btScalar> coords;
    coords.reserve(pts.size() * 3);
    for (const btVector3& p : pts) {
        coords.push_back(p.x());
        coords.push_back(p.y());
        coords.push_back(p.z());
    }
    const int stride3 = 3 * static_cast<int>(sizeof(btScalar));
    btConvexHullComputer full;
    full.compute(coords.data(), stride3, static_cast<int>(pts.size()), 0, 0);
    HullMass mass;
    if (!hullMass(full, mass)) return false;

    // Bullet's margin lies outside the points: shrink the hull by it so the body keeps the
    // mesh's size. The shrink is clamped to half the hull's inner radius for thin hulls.
    btConvexHullComputer shrunk;
    const btScalar margin = shrunk.compute(coords.data(), stride3, static_cast<int>(pts.size()),
                                           kHullRadius, 0.5f);
    if (shrunk.vertices.size() < 4) return false;

    // Principal axes: rot turns the diagonal frame into the entity frame.
    btMatrix3x3 diag = mass.inertia;
    btMatrix3x3 rot;
    rot.setIdentity();
    diag.diagonalize(rot, btScalar(1e-9), 32);
    const btTransform com(rot, mass.centroid);
    const btTransform toBody = com.inverse();

    auto hull = std::make_unique<btConvexHullShape>();
    for (int i = 0; i < shrunk.vertices.size(); ++i) hull->addPoint(toBody(shrunk.vertices[i]), false);
    hull->recalcLocalAabb();
    hull->setMargin(std::max(margin, btScalar(0)));
    hull->initializePolyhedralFeatures();  // face planes for the inside test of ray casts

    out.shape = hull.get();
    out.comLocal = com;
    out.volume = mass.volume;
    out.unitInertia = btVector3(diag[0][0], diag[1][1], diag[2][2]);
    out.pointCount = static_cast<int>(pts.size());
    state.shapes.push_back(std::move(hull));
    return true;
}

}  // namespace

// --- Mesh colliders ---

MeshCollider* meshCollider(PhysicsState& state, const Mesh* mesh) {
    auto found = state.meshShapes.find(mesh);
    if (found != state.meshShapes.end()) return found->second.get();
    std::unique_ptr<MeshCollider>& slot = state.meshShapes[mesh];  // null until made

    const std::vector<Vec3>& pos = mesh->positions;
    const std::vector<uint32_t>& idx = mesh->indices;
    if (idx.size() < 3) return nullptr;

    auto collider = std::make_unique<MeshCollider>();
    std::map<std::array<int32_t, 3>, int> keys;
    auto weld = [&](uint32_t i) {
        const Vec3 p = pos[i];
        const std::array<int32_t, 3> key{weldCoord(p.x), weldCoord(p.y), weldCoord(p.z)};
        auto [it, added] = keys.emplace(key, static_cast<int>(keys.size()));
        if (added) {
            collider->vertices.push_back(p.x);
            collider->vertices.push_back(p.y);
            collider->vertices.push_back(p.z);
        }
        return it->second;
    };
    std::vector<std::array<int, 3>> tris;
    const size_t triCount = idx.size() / 3;
    for (size_t t = 0; t < triCount; ++t) {
        const uint32_t a = idx[3 * t], b = idx[3 * t + 1], c = idx[3 * t + 2];
        // Corners past the vertex list or off the number line cannot be read safely.
        if (a >= pos.size() || b >= pos.size() || c >= pos.size()) continue;
        if (!finite(pos[a]) || !finite(pos[b]) || !finite(pos[c])) continue;
        const int wa = weld(a), wb = weld(b), wc = weld(c);
        if (wa != wb && wb != wc && wa != wc) tris.push_back({wa, wb, wc});
    }
    if (tris.empty()) return nullptr;

    // Like any triangle-mesh builder, drop triangles without area and repeats of a triangle
    // (in any rotation of its corners); when none is left the collider fails loudly.
    std::set<std::array<int, 3>> seen;
    const std::vector<btScalar>& v = collider->vertices;
    for (const std::array<int, 3>& t : tris) {
        const btVector3 p0(v[3 * t[0]], v[3 * t[0] + 1], v[3 * t[0] + 2]);
        const btVector3 p1(v[3 * t[1]], v[3 * t[1] + 1], v[3 * t[1] + 2]);
        const btVector3 p2(v[3 * t[2]], v[3 * t[2] + 1], v[3 * t[2] + 2]);
        if ((p1 - p0).cross(p2 - p0).length2() <= btScalar(1e-12)) continue;
        const int low = static_cast<int>(std::min_element(t.begin(), t.end()) - t.begin());
        const std::array<int, 3> rotated{t[low], t[(low + 1) % 3], t[(low + 2) % 3]};
        if (!seen.insert(rotated).second) continue;
        collider->indices.insert(collider->indices.end(), t.begin(), t.end());
    }
    if (collider->indices.empty()) {
        log(LogLevel::Warn, "Physics: mesh collider failed: %s", "Need triangles to create a mesh shape!");
        return nullptr;
    }

    collider->arrays = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(collider->indices.size() / 3), collider->indices.data(),
        static_cast<int>(3 * sizeof(int)), static_cast<int>(collider->vertices.size() / 3),
        collider->vertices.data(), static_cast<int>(3 * sizeof(btScalar)));
    collider->shape = std::make_unique<btBvhTriangleMeshShape>(collider->arrays.get(), true);
    collider->edgeInfo = std::make_unique<btTriangleInfoMap>();
    btGenerateInternalEdgeInfo(collider->shape.get(), collider->edgeInfo.get());
    slot = std::move(collider);
    return slot.get();
}

// --- Shape of a candidate ---

bool buildShape(PhysicsState& state, const RigidBody* rb, const Mesh* mesh, RigidBody::Type kind,
                Vec3 scale, BuiltShape& out) {
    out = BuiltShape{};
    const Vec3 s{std::max(0.001f, std::fabs(scale.x)), std::max(0.001f, std::fabs(scale.y)),
                 std::max(0.001f, std::fabs(scale.z))};
    if (!finite(s)) return false;  // an overflowing level transform would poison the broad phase
    Vec3 h{0.5f, 0.5f, 0.5f};
    Vec3 c{0.0f, 0.0f, 0.0f};
    if (mesh != nullptr) {
        h = (mesh->boundsMax - mesh->boundsMin) * 0.5f;
        c = (mesh->boundsMin + mesh->boundsMax) * 0.5f;
    }
    h = h * s;
    c = c * s;

    RigidBody::Shape shape = rb != nullptr ? rb->shape : RigidBody::Shape::Mesh;
    if (kind == RigidBody::Type::Dynamic && shape == RigidBody::Shape::Mesh) shape = RigidBody::Shape::Hull;
    if ((shape == RigidBody::Shape::Hull || shape == RigidBody::Shape::Mesh) && mesh == nullptr)
        shape = RigidBody::Shape::Box;
    const bool sized = rb != nullptr && rb->size.x > 0.0f;
    const Vec3 size = rb != nullptr ? rb->size : Vec3{};

    switch (shape) {
    case RigidBody::Shape::Box: {
        Vec3 half = sized ? size * 0.5f * s : h;
        half = max(half, Vec3{0.06f, 0.06f, 0.06f});
        if (!finite(half)) return false;
        const float radius = std::min({0.05f, half.x * 0.5f, half.y * 0.5f, half.z * 0.5f});
        auto box = std::make_unique<btBoxShape>(toBt(half));
        box->setMargin(radius);  // keeps the outer extents; the rounding lies inside
        out.shape = box.get();
        out.volume = 8.0f * half.x * half.y * half.z;
        out.unitInertia = btVector3(half.y * half.y + half.z * half.z, half.x * half.x + half.z * half.z,
                                    half.x * half.x + half.y * half.y) / 3.0f;
        state.shapes.push_back(std::move(box));
        break;
    }
    case RigidBody::Shape::Sphere: {
        float r = sized ? size.x * 0.5f * std::max({s.x, s.y, s.z}) : std::max({h.x, h.y, h.z});
        r = std::max(r, 0.02f);
        if (!std::isfinite(r)) return false;
        auto sphere = std::make_unique<btSphereShape>(r);
        out.shape = sphere.get();
        out.volume = 4.0f / 3.0f * kPi * r * r * r;
        const float i = 0.4f * r * r;
        out.unitInertia = btVector3(i, i, i);
        state.shapes.push_back(std::move(sphere));
        break;
    }
    case RigidBody::Shape::Capsule: {
        const float r0 = sized ? size.x * 0.5f * s.x : std::max(h.x, h.z);
        const float halfTotal = size.y > 0.0f ? size.y * s.y * 0.5f : h.y;
        const float r = std::max(0.02f, r0);
        const float hc = std::max(0.01f, halfTotal - r0);
        if (!std::isfinite(r) || !std::isfinite(hc)) return false;
        auto capsule = std::make_unique<btCapsuleShape>(r, 2.0f * hc);
        out.shape = capsule.get();
        // Exact: cylinder of height 2hc plus two hemispheres, per unit mass.
        const float H = 2.0f * hc;
        const float vc = kPi * r * r * H;
        const float vs = 4.0f / 3.0f * kPi * r * r * r;
        out.volume = vc + vs;
        const float iy = vc * r * r * 0.5f + vs * 0.4f * r * r;
        const float ix = vc * (H * H / 12.0f + r * r * 0.25f) +
                         vs * (0.4f * r * r + H * H * 0.25f + 0.375f * H * r);
        out.unitInertia = btVector3(ix, iy, ix) / out.volume;
        state.shapes.push_back(std::move(capsule));
        break;
    }
    case RigidBody::Shape::Hull:
        return buildHull(state, *mesh, s, out);
    case RigidBody::Shape::Mesh: {
        MeshCollider* collider = meshCollider(state, mesh);
        if (collider == nullptr) return false;
        out.isMesh = true;
        const Vec3 d{s.x - 1.0f, s.y - 1.0f, s.z - 1.0f};
        if (std::fabs(d.x) > 1e-4f || std::fabs(d.y) > 1e-4f || std::fabs(d.z) > 1e-4f) {
            auto scaled = std::make_unique<btScaledBvhTriangleMeshShape>(collider->shape.get(), toBt(s));
            out.shape = scaled.get();
            state.shapes.push_back(std::move(scaled));
        } else {
            out.shape = collider->shape.get();
        }
        return true;
    }
    default:
        return false;
    }

    // Primitives fitted to the mesh bounds sit on the bounds' centre.
    if (!sized && length(c) > 1e-4f) out.comLocal.setOrigin(toBt(c));
    return true;
}

}  // namespace velko
