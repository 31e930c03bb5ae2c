#include "engine/world/animation.h"

#include "engine/world/animation_internal.h"
#include "engine/world/components.h"
#include "engine/world/skin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Sections: Lookups, Clip sampling, Pose blend, Skeleton matrices, Animator update.
//
// Skins come from files, so the per-joint lists are read with bounds checks: a list
// shorter than the joint count reads as rest values (zero translation, unit scale,
// identity rotation and matrices) instead of past its end.

namespace velko {

namespace {

Vec3 at(const std::vector<Vec3>& v, size_t i, Vec3 fallback) { return i < v.size() ? v[i] : fallback; }
Quat at(const std::vector<Quat>& v, size_t i) { return i < v.size() ? v[i] : Quat{}; }

// Value divided by its four-component length (left as it is when it has none).
Vec4 normalized4(Vec4 v) {
    const float len = length(v);
    return len > 0.0f ? v / len : v;
}

}  // namespace

// --- Lookups -----------------------------------------------------------------------------

const AnimationClip* Skin::clip(const std::string& name) const {
    for (const AnimationClip& c : clips)
        if (c.name == name) return &c;
    return nullptr;
}

int Skeleton::jointIndex(const std::string& name) const {
    for (size_t i = 0; i < joints.size(); ++i)
        if (joints[i] == name) return static_cast<int>(i);
    return -1;
}

// --- Clip sampling -----------------------------------------------------------------------

void AnimationClip::sample(float time, bool loop, Pose& pose) const {
    float t = time;
    if (duration > 0.0f) {
        if (loop) {
            t = std::fmod(time, duration);
            t = std::fmod(t + duration, duration);
        } else {
            t = time < 0.0f ? 0.0f : std::min(time, duration);
        }
    }
    const size_t jointCount = pose.translations.size();
    for (const Channel& ch : channels) {
        const size_t k = ch.times.size();
        if (k == 0 || ch.joint < 0 || static_cast<size_t>(ch.joint) >= jointCount) continue;
        const bool cubic = ch.interpolation == 2;
        // Every key needs its value (three for cubic splines); a short list is skipped
        // rather than read past its end.
        if (ch.values.size() < (cubic ? 3 * k : k)) continue;

        // Written so that a time that is not a number (NaN, from a level's speed or a key
        // list) takes the first key, and the key index stays inside the lists even when the
        // times are not in order: the search below only ever sees t inside (first, last).
        Vec4 value;
        if (!(t > ch.times[0]) || k == 1) {
            value = ch.values[cubic ? 1 : 0];
        } else if (!(t < ch.times[k - 1])) {
            value = ch.values[cubic ? 3 * k - 2 : k - 1];
        } else {
            const size_t upper =
                static_cast<size_t>(std::upper_bound(ch.times.begin(), ch.times.end(), t) - ch.times.begin());
            const size_t i = std::clamp<size_t>(upper, 1, k - 1) - 1;
            const float span = ch.times[i + 1] - ch.times[i];
            const float s = span > 0.0f ? (t - ch.times[i]) / span : 0.0f;
            if (ch.interpolation == 0) {
                value = ch.values[i];
            } else if (cubic) {
                // Cubic Hermite spline: each key stores in-tangent, value, out-tangent;
                // the tangents are scaled by the key interval.
                const Vec4 p0 = ch.values[3 * i + 1];
                const Vec4 m0 = ch.values[3 * i + 2];
                const Vec4 m1 = ch.values[3 * i + 3];
                const Vec4 p1 = ch.values[3 * i + 4];
                const float s2 = s * s;
                const float s3 = s2 * s;
                value = p0 * (2.0f * s3 - 3.0f * s2 + 1.0f) + m0 * ((s3 - 2.0f * s2 + s) * span) +
                        p1 * (-2.0f * s3 + 3.0f * s2) + m1 * ((s3 - s2) * span);
            } else {
                const Vec4 a = ch.values[i];
                Vec4 b = ch.values[i + 1];
                if (ch.path == 1) {
                    if (dot(a, b) < 0.0f) b = -b;  // shorter arc
                    value = normalized4(a + (b - a) * s);
                } else {
                    value = a + (b - a) * s;
                }
            }
        }

        const size_t j = static_cast<size_t>(ch.joint);
        if (ch.path == 0) {
            pose.translations[j] = xyz(value);
        } else if (ch.path == 1) {
            if (j < pose.rotations.size()) {
                const Vec4 q = normalized4(value);
                pose.rotations[j] = Quat{q.x, q.y, q.z, q.w};
            }
        } else if (ch.path == 2) {
            if (j < pose.scales.size()) pose.scales[j] = xyz(value);
        }
    }
}

// --- Pose blend --------------------------------------------------------------------------

void Pose::blend(const Pose& b, float t, Pose& out) const {
    const Pose& a = *this;
    const size_t n = std::min(a.translations.size(), b.translations.size());
    // Read both inputs before writing: out may alias a or b, and resizing out never moves
    // an element below n.
    out.translations.resize(n, Vec3{});
    out.scales.resize(n, Vec3{});
    out.rotations.resize(n, Quat{});
    for (size_t i = 0; i < n; ++i) {
        const Vec3 ta = a.translations[i], tb = b.translations[i];
        const Vec3 sa = at(a.scales, i, Vec3{1.0f, 1.0f, 1.0f}), sb = at(b.scales, i, Vec3{1.0f, 1.0f, 1.0f});
        const Quat ra = at(a.rotations, i);
        Quat rb = at(b.rotations, i);
        if (dot(ra, rb) < 0.0f) rb = Quat{-rb.x, -rb.y, -rb.z, -rb.w};
        out.translations[i] = ta + (tb - ta) * t;
        out.scales[i] = sa + (sb - sa) * t;
        const Vec4 q = normalized4(Vec4{ra.x + (rb.x - ra.x) * t, ra.y + (rb.y - ra.y) * t,
                                        ra.z + (rb.z - ra.z) * t, ra.w + (rb.w - ra.w) * t});
        out.rotations[i] = Quat{q.x, q.y, q.z, q.w};
    }
}

// --- Skeleton matrices -------------------------------------------------------------------

void Skeleton::globalMatrices(const Pose& pose, std::vector<Mat4>& out) const {
    const size_t n = joints.size();
    out.resize(n);

    // Evaluation order: `order` as given while it is sound. A glTF skin whose joints form a
    // parent cycle leaves its order short (or holds bad entries): those joints come after
    // it, as roots, so nothing reads past the list or uses a parent not yet evaluated.
    static thread_local std::vector<uint8_t> done;
    done.assign(n, 0);
    auto evaluate = [&](size_t j, bool asRoot) {
        const Mat4 local = Mat4::compose(at(pose.translations, j, Vec3{}), at(pose.rotations, j),
                                         at(pose.scales, j, Vec3{1.0f, 1.0f, 1.0f}));
        const int parent = j < parents.size() ? parents[j] : -1;
        const bool hasParent = !asRoot && parent >= 0 && static_cast<size_t>(parent) < n && done[parent] != 0;
        out[j] = (hasParent ? out[static_cast<size_t>(parent)] : root) * local;
        done[j] = 1;
    };
    if (order.empty()) {
        for (size_t j = 0; j < n; ++j) evaluate(j, false);
        return;
    }
    for (int j : order)
        if (j >= 0 && static_cast<size_t>(j) < n && done[static_cast<size_t>(j)] == 0)
            evaluate(static_cast<size_t>(j), false);
    for (size_t j = 0; j < n; ++j)
        if (done[j] == 0) evaluate(j, true);
}

void Skeleton::skinningMatrices(const std::vector<Mat4>& globals, std::vector<Mat4>& out) const {
    const size_t n = joints.size();
    out.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Mat4 g = i < globals.size() ? globals[i] : Mat4{};
        out[i] = i < inverseBind.size() ? g * inverseBind[i] : g;
    }
}

// --- Animator update ---------------------------------------------------------------------

void updateAnimator(const Scene& scene, Entity e, Animator& a, float dt) {
    if (a.skin == nullptr) return;
    const Skin& skin = *a.skin;
    const Skeleton& skeleton = skin.skeleton;

    if (a.playing) {
        a.time += a.speed * dt;
        a.previousTime += a.speed * dt;
        a.blend = std::min(1.0f, a.blend + dt / std::max(0.001f, a.fade));  // fades on dt, not speed
    }

    // The working poses keep their storage between updates (main thread only).
    static thread_local Pose pose;
    static thread_local Pose previous;
    pose = skeleton.rest;
    if (const AnimationClip* c = skin.clip(a.clip)) c->sample(a.time, a.loop, pose);
    if (a.blend < 1.0f) {
        previous = skeleton.rest;
        if (const AnimationClip* c = skin.clip(a.previousClip)) c->sample(a.previousTime, a.loop, previous);
        previous.blend(pose, a.blend, pose);
    }

    if (a.ik && !a.legs.empty()) applyFootIk(scene, e, a, skeleton, pose);

    static thread_local std::vector<Mat4> globals;
    skeleton.globalMatrices(pose, globals);
    skeleton.skinningMatrices(globals, a.skinning);
    for (Mat4& m : a.skinning) m = a.space * m;
}

}  // namespace velko
