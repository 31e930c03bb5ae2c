#include "engine/world/animation.h"

#include "engine/world/animation_internal.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/skin.h"
#include "engine/world/transform_math.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

namespace {

// The clip time of playback time `time`: wrapped when loop is set, else clamped to
// 0..duration (as it is without a duration).
float clipTime(float time, bool loop, float duration) {
    float t = time;
    if (duration > 0.0f) {
        if (loop) {
            t = std::fmod(time, duration);
            t = std::fmod(t + duration, duration);
        } else {
            t = time < 0.0f ? 0.0f : std::min(time, duration);
        }
    }
    return t;
}

// Where time t falls among a channel's k key times: before or at the first key (First),
// at or after the last (Last), or inside key i's span, s of the way (0..1) to key i + 1.
// Written so that a time that is not a number (NaN, from a level's speed or a key list)
// takes the first key, and the key index stays inside the lists even when the times are not
// in order: the search only ever sees t inside (first, last).
struct KeySpan {
    enum Place { First, Last, Inside } place = First;
    size_t i = 0;
    float span = 0.0f;
    float s = 0.0f;
};

KeySpan keySpan(const std::vector<float>& times, float t) {
    const size_t k = times.size();
    KeySpan out;
    if (!(t > times[0]) || k == 1) return out;
    if (!(t < times[k - 1])) {
        out.place = KeySpan::Last;
        return out;
    }
    const size_t upper = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
    out.place = KeySpan::Inside;
    out.i = std::clamp<size_t>(upper, 1, k - 1) - 1;
    out.span = times[out.i + 1] - times[out.i];
    out.s = out.span > 0.0f ? (t - times[out.i]) / out.span : 0.0f;
    return out;
}

}  // namespace

void AnimationClip::sample(float time, bool loop, Pose& pose) const {
    const float t = clipTime(time, loop, duration);
    const size_t jointCount = pose.translations.size();
    for (const Channel& ch : channels) {
        const size_t k = ch.times.size();
        if (k == 0 || ch.joint < 0 || static_cast<size_t>(ch.joint) >= jointCount || ch.path > 2) continue;
        const bool cubic = ch.interpolation == 2;
        // Every key needs its value (three for cubic splines); a short list is skipped
        // rather than read past its end.
        if (ch.values.size() < (cubic ? 3 * k : k)) continue;

        Vec4 value;
        const KeySpan at = keySpan(ch.times, t);
        if (at.place == KeySpan::First) {
            value = ch.values[cubic ? 1 : 0];
        } else if (at.place == KeySpan::Last) {
            value = ch.values[cubic ? 3 * k - 2 : k - 1];
        } else {
            const size_t i = at.i;
            const float span = at.span;
            const float s = at.s;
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

bool AnimationClip::hasWeights() const {
    for (const Channel& ch : channels)
        if (ch.path == 3) return true;
    return false;
}

void AnimationClip::sampleWeights(float time, bool loop, std::vector<float>& out) const {
    out.clear();
    const float t = clipTime(time, loop, duration);
    for (const Channel& ch : channels) {
        const size_t k = ch.times.size();
        const size_t n = ch.weightCount > 0 ? static_cast<size_t>(ch.weightCount) : 0;
        const bool cubic = ch.interpolation == 2;
        if (ch.path != 3 || k == 0 || n == 0 || ch.weights.size() < (cubic ? 3 : 1) * k * n) continue;
        // Group g of the list: the weights of key g (in, value, out: three groups a key).
        auto group = [&](size_t g) { return &ch.weights[g * n]; };
        out.resize(n);
        const KeySpan at = keySpan(ch.times, t);
        if (at.place != KeySpan::Inside) {
            const size_t key = at.place == KeySpan::First ? 0 : k - 1;
            const float* v = group(cubic ? 3 * key + 1 : key);
            std::copy(v, v + n, out.begin());
            return;
        }
        const size_t i = at.i;
        const float s = at.s;
        for (size_t w = 0; w < n; ++w) {
            if (ch.interpolation == 0) {
                out[w] = group(i)[w];
            } else if (cubic) {
                const float p0 = group(3 * i + 1)[w], m0 = group(3 * i + 2)[w];
                const float m1 = group(3 * i + 3)[w], p1 = group(3 * i + 4)[w];
                const float s2 = s * s, s3 = s2 * s;
                out[w] = p0 * (2.0f * s3 - 3.0f * s2 + 1.0f) + m0 * ((s3 - 2.0f * s2 + s) * at.span) +
                         p1 * (-2.0f * s3 + 3.0f * s2) + m1 * ((s3 - s2) * at.span);
            } else {
                out[w] = group(i)[w] + (group(i + 1)[w] - group(i)[w]) * s;
            }
        }
        return;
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
    // A rig whose joints hang under several nodes, or with plain nodes between joints,
    // places each joint by what lies above it; any other is placed as it always was.
    const bool placed = above.size() == n;
    auto evaluate = [&](size_t j, bool asRoot) {
        const Mat4 local = Mat4::compose(at(pose.translations, j, Vec3{}), at(pose.rotations, j),
                                         at(pose.scales, j, Vec3{1.0f, 1.0f, 1.0f}));
        const int parent = j < parents.size() ? parents[j] : -1;
        const bool hasParent = !asRoot && parent >= 0 && static_cast<size_t>(parent) < n && done[parent] != 0;
        if (!placed)
            out[j] = (hasParent ? out[static_cast<size_t>(parent)] : root) * local;
        else if (hasParent)
            out[j] = out[static_cast<size_t>(parent)] * above[j] * local;
        else
            out[j] = (asRoot || parent >= 0 ? root : above[j]) * local;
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

namespace {

// Advances the animator's clocks by dt while it plays.
void advance(Animator& a, float dt) {
    if (!a.playing) return;
    a.time += a.speed * dt;
    a.previousTime += a.speed * dt;
    a.blend = std::min(1.0f, a.blend + dt / std::max(0.001f, a.fade));  // fades on dt, not speed
}

// The animator's local pose now (its clip over the rest pose, faded from the clip before),
// and the clip's morph weights into a.weights.
void samplePose(Animator& a, Pose& pose, Pose& previous) {
    const Skin& skin = *a.skin;
    const Skeleton& skeleton = skin.skeleton;
    pose = skeleton.rest;
    const AnimationClip* current = skin.clip(a.clip);
    if (current != nullptr) current->sample(a.time, a.loop, pose);
    if (a.blend < 1.0f) {
        previous = skeleton.rest;
        if (const AnimationClip* c = skin.clip(a.previousClip)) c->sample(a.previousTime, a.loop, previous);
        previous.blend(pose, a.blend, pose);
    }
    if (current != nullptr && current->hasWeights())
        current->sampleWeights(a.time, a.loop, a.weights);
    else
        a.weights.clear();
}

}  // namespace

void updateAnimator(const Scene& scene, Entity e, Animator& a, float dt) {
    if (a.skin == nullptr) return;
    const Skeleton& skeleton = a.skin->skeleton;
    advance(a, dt);

    // The working poses keep their storage between updates (main thread only).
    static thread_local Pose pose;
    static thread_local Pose previous;
    samplePose(a, pose, previous);

    if (a.ik && !a.legs.empty()) applyFootIk(scene, e, a, skeleton, pose);

    static thread_local std::vector<Mat4> globals;
    skeleton.globalMatrices(pose, globals);
    skeleton.skinningMatrices(globals, a.skinning);
    for (Mat4& m : a.skinning) m = a.space * m;
}

void sampleNodeAnimatorWeights(Animator& a) {
    if (a.skin == nullptr) return;
    static thread_local Pose pose;
    static thread_local Pose previous;
    samplePose(a, pose, previous);
}

void updateNodeAnimator(Scene& scene, Entity e, Animator& a, float dt) {
    if (a.skin == nullptr) return;
    advance(a, dt);
    static thread_local Pose pose;
    static thread_local Pose previous;
    samplePose(a, pose, previous);
    a.skinning.clear();
    Transform* t = scene.world.get<Transform>(e);
    if (t == nullptr || pose.translations.empty() || pose.rotations.empty() || pose.scales.empty()) return;
    const Mat4& root = a.skin->skeleton.root;
    if (std::memcmp(root.m, Mat4::identity().m, sizeof(root.m)) == 0) {
        t->position = pose.translations[0];
        t->rotation = pose.rotations[0];
        t->scale = pose.scales[0];
    } else {
        decomposeMatrix(root * Mat4::compose(pose.translations[0], pose.rotations[0], pose.scales[0]), t->position,
                        t->rotation, t->scale);
    }
}

}  // namespace velko
