// Foot IK: ground probes under the feet, the pelvis drop and the analytic two-bone leg
// solver that updateAnimator runs after sampling and cross-fading.

#include "engine/world/animation.h"

#include "engine/world/animation_internal.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/skin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace velko {

namespace {

// Position of p under m, divided by the resulting w.
Vec3 mapPoint(const Mat4& m, const Vec3& p) {
    const Vec4 h = m * Vec4{p.x, p.y, p.z, 1.0f};
    return Vec3{h.x, h.y, h.z} / h.w;
}

Vec3 rejectFrom(const Vec3& v, const Vec3& unit) { return v - unit * dot(v, unit); }

// One leg that found ground: its joints and the world-space foot target.
struct LegTarget {
    int hip = -1, knee = -1, foot = -1;
    Vec3 target;
};

}  // namespace

Quat rotationBetween(const Vec3& from, const Vec3& to) {
    const float lf = length(from), lt = length(to);
    if (lf < 1e-9f || lt < 1e-9f) return Quat{};
    const Vec3 a = from / lf, b = to / lt;
    const float d = dot(a, b);
    if (d > 0.999999f) return Quat{};
    if (d < -0.999999f) {
        const Vec3 axis = std::fabs(a.x) < 0.9f ? cross(a, Vec3{1.0f, 0.0f, 0.0f}) : cross(a, Vec3{0.0f, 1.0f, 0.0f});
        return Quat::fromAxisAngle(normalize(axis), kPi);
    }
    const Vec3 c = cross(a, b);
    return normalize(Quat{c.x, c.y, c.z, 1.0f + d});
}

void Skeleton::solveLegIk(Pose& pose, int hip, int knee, int foot, const Vec3& target, const Vec3& pole) const {
    const int n = static_cast<int>(joints.size());
    if (hip < 0 || knee < 0 || foot < 0 || hip >= n || knee >= n || foot >= n) return;
    if (static_cast<size_t>(hip) >= pose.rotations.size() || static_cast<size_t>(knee) >= pose.rotations.size())
        return;

    static thread_local std::vector<Mat4> g;
    globalMatrices(pose, g);
    const Vec3 H = g[static_cast<size_t>(hip)].translationPart();
    const Vec3 K = g[static_cast<size_t>(knee)].translationPart();
    const Vec3 F = g[static_cast<size_t>(foot)].translationPart();

    const float a = length(K - H);
    const float b = length(F - K);
    const Vec3 d = target - H;
    const float L = length(d);
    if (a < 1e-6f || b < 1e-6f || L < 1e-6f) return;

    // Reach clamp: a hair inside full extension and full fold keeps the cosine finite.
    const Vec3 u = d / L;
    const float e = (a + b) * 1e-4f;
    const float reach = std::min(a + b - e, std::max(std::fabs(a - b) + e, L));

    // Bend plane: the knee's current one, else the pole's.
    Vec3 v = rejectFrom(K - H, u);
    if (length(v) < 1e-4f * a) v = rejectFrom(pole, u);
    const float vLen = length(v);
    if (vLen < 1e-9f) return;
    const Vec3 nrm = v / vLen;

    // Law of cosines at the hip.
    float c = (a * a + reach * reach - b * b) / (2.0f * a * reach);
    float s = 0.0f;
    if (c < -1.0f) {
        c = -1.0f;
    } else if (c > 1.0f) {
        c = 1.0f;
    } else {
        s = std::sqrt(1.0f - c * c);
    }
    const Vec3 kneeNew = H + u * (a * c) + nrm * (a * s);

    const Quat q1 = rotationBetween(K - H, kneeNew - H);
    const Vec3 f1 = H + rotate(q1, F - H);
    const Vec3 reached = H + u * reach;
    const Quat q2 = rotationBetween(f1 - kneeNew, reached - kneeNew);

    const int hipParent = static_cast<size_t>(hip) < parents.size() ? parents[static_cast<size_t>(hip)] : -1;
    const Quat rh = quatFromBasis(g[static_cast<size_t>(hip)]);
    const Quat rk = quatFromBasis(g[static_cast<size_t>(knee)]);
    const Quat rp = quatFromBasis(hipParent >= 0 && hipParent < n ? g[static_cast<size_t>(hipParent)] : root);

    const Quat nh = normalize(q1 * rh);
    pose.rotations[static_cast<size_t>(hip)] = normalize(conjugate(rp) * nh);
    const Quat nk = normalize((q2 * q1) * rk);
    pose.rotations[static_cast<size_t>(knee)] = normalize(conjugate(nh) * nk);  // knee taken as the hip's child
}

void applyFootIk(const Scene& scene, Entity e, const Animator& animator, const Skeleton& skeleton, Pose& pose) {
    const Mat4 toWorld = scene.worldMatrix(e) * inverse(animator.space);  // skeleton -> world
    static thread_local std::vector<Mat4> g;
    skeleton.globalMatrices(pose, g);
    const float base = mapPoint(toWorld, Vec3{}).y;  // the character's base height
    const Mat4 toSkeleton = inverse(toWorld);

    static thread_local std::vector<LegTarget> targets;
    targets.clear();
    float lowest = 0.0f;
    for (const Animator::Leg& leg : animator.legs) {
        LegTarget t;
        t.hip = skeleton.jointIndex(leg.hip);
        t.knee = skeleton.jointIndex(leg.knee);
        t.foot = skeleton.jointIndex(leg.foot);
        if (t.hip < 0 || t.knee < 0 || t.foot < 0) continue;

        const Vec3 footWorld = mapPoint(toWorld, g[static_cast<size_t>(t.foot)].translationPart());
        const float hipY = mapPoint(toWorld, g[static_cast<size_t>(t.hip)].translationPart()).y;

        // Straight down from hip height; the character's own (animated) meshes are skipped.
        PickHit hit;
        hit.distance = 1e30f;
        scene.raycastMeshes(Vec3{footWorld.x, hipY, footWorld.z}, Vec3{0.0f, -1.0f, 0.0f}, true, hit);
        const float hipHeight = hipY - base;
        const float maxDistance = hipHeight < 0.1f ? 0.4f : 4.0f * hipHeight;
        if (hit.entity == kNoEntity || hit.distance > maxDistance) continue;

        const float offset = hit.point.y - base;
        t.target = Vec3{footWorld.x, footWorld.y + offset, footWorld.z};
        targets.push_back(t);
        lowest = std::min(lowest, offset);
    }
    if (targets.empty()) return;

    // Pelvis drop: lower the whole body to the lowest ground under a foot.
    if (lowest < 0.0f && !skeleton.order.empty()) {
        const int top = skeleton.order[0];
        if (top >= 0 && static_cast<size_t>(top) < pose.translations.size()) {
            const Vec4 inSkeleton = toSkeleton * Vec4{0.0f, lowest, 0.0f, 0.0f};
            const Vec4 local = inverse(skeleton.root) * Vec4{inSkeleton.x, inSkeleton.y, inSkeleton.z, 0.0f};
            pose.translations[static_cast<size_t>(top)] += xyz(local);
        }
    }

    for (const LegTarget& t : targets)
        skeleton.solveLegIk(pose, t.hip, t.knee, t.foot, mapPoint(toSkeleton, t.target), Vec3{0.0f, 0.0f, 1.0f});
}

}  // namespace velko
