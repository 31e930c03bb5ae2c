#pragma once
// Skins: a joint hierarchy with its inverse binds and rest pose, and the animation clips
// made for it. Skins live in the asset registry (engine/world/assets.h) and are filled by
// the glTF importer; animators point at them.

#include "engine/core/math.h"

#include <string>
#include <vector>

namespace velko {

// Local (parent-relative) transforms per joint; the size of `translations` is the joint count.
struct Pose {
    std::vector<Vec3> translations;
    std::vector<Vec3> scales;
    std::vector<Quat> rotations;  // x, y, z, w

    // Blend of this pose (t = 0) towards b (t = 1) over the smaller joint count, into
    // `out`, which may be this pose or b. Rotations take the shorter arc, renormalised.
    void blend(const Pose& b, float t, Pose& out) const;
};

// Joint hierarchy. Every per-joint list has one entry per joint, in joint order.
struct Skeleton {
    std::vector<std::string> joints;  // joint names; its size is the joint count
    std::vector<int> parents;         // parent joint, -1 when the parent is not a joint of the skin
    std::vector<int> order;           // evaluation order, parents first; empty = index order
    std::vector<Mat4> inverseBind;
    Pose rest;                        // local rest pose
    Mat4 root;                        // placed above every joint whose parent is -1
    // Per joint, what lies between it and its parent joint (the plain nodes of the file's
    // node tree between the two) or, for a joint whose parent is -1, the model-space matrix
    // of the node it hangs under. Empty when every parentless joint hangs under `root` and no
    // plain node lies between joints (the usual rig): each joint is then placed as before.
    std::vector<Mat4> above;

    // First joint with exactly this name, or -1.
    int jointIndex(const std::string& name) const;
    // Model-space matrix per joint of a local pose, one per joint name. Joints that a
    // broken `order` leaves out (a parent cycle) are evaluated after it, as roots.
    void globalMatrices(const Pose& pose, std::vector<Mat4>& out) const;
    // globals[i] * inverseBind[i] per joint; `out` keeps its storage.
    void skinningMatrices(const std::vector<Mat4>& globals, std::vector<Mat4>& out) const;
    // Two-bone solve: rewrites the local rotations of hip and knee so that the foot lands
    // on `target` (clamped to the leg's reach). Target and pole are in skeleton space.
    void solveLegIk(Pose& pose, int hip, int knee, int foot, const Vec3& target, const Vec3& pole) const;
};

// One animation: keyed channels that drive joints of a skeleton.
struct AnimationClip {
    struct Channel {
        int joint = 0;          // joint index in the skeleton (-1 for morph weights)
        int path = 0;           // 0 translation, 1 rotation, 2 scale, 3 morph weights
        int interpolation = 1;  // 0 step, 1 linear, 2 cubic spline
        std::vector<float> times;   // key times in seconds, ascending
        std::vector<Vec4> values;   // one per key; three per key (in, value, out) for cubic splines
        // Morph weights (path 3): `weightCount` per key, three groups per key for cubic
        // splines (in-tangents, values, out-tangents); `values` is empty.
        std::vector<float> weights;
        int weightCount = 0;
    };

    std::string name;
    float duration = 0.0f;  // seconds
    std::vector<Channel> channels;

    // Writes the channels' values at `time` (wrapped when loop is set, else clamped to
    // 0..duration) into the pose; joints and paths without a channel keep their values.
    void sample(float time, bool loop, Pose& pose) const;
    // The morph weights of the clip's weight channel at `time` (as sample takes it) into
    // `out`, one per weight; `out` is emptied when the clip has none.
    void sampleWeights(float time, bool loop, std::vector<float>& out) const;
    // True when a channel sets morph weights.
    bool hasWeights() const;
};

// A skeleton and the clips made for it, owned by the asset registry.
struct Skin {
    std::string name;
    std::string source;  // the model's group
    Skeleton skeleton;
    std::vector<AnimationClip> clips;  // by value: a clip pointer stays valid while the skin lives
    // A model node's own animation: joint 0 is the node, and the animator on the node's entity
    // moves the entity (and sets its morph weights) instead of skinning a mesh. `root` is the
    // matrix between the entity's parent and the node's parent (identity when they are one).
    bool node = false;

    // First clip with exactly this name, or null.
    const AnimationClip* clip(const std::string& name) const;
};

}  // namespace velko
