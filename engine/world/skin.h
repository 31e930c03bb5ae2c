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
};

// Joint hierarchy. Every per-joint list has one entry per joint, in joint order.
struct Skeleton {
    std::vector<std::string> joints;  // joint names; its size is the joint count
    std::vector<int> parents;         // parent joint, -1 when the parent is not a joint of the skin
    std::vector<int> order;           // evaluation order, parents first; empty = index order
    std::vector<Mat4> inverseBind;
    Pose rest;                        // local rest pose
    Mat4 root;                        // placed above every joint whose parent is -1
};

// One animation: keyed channels that drive joints of a skeleton.
struct AnimationClip {
    struct Channel {
        int joint = 0;          // joint index in the skeleton
        int path = 0;           // 0 translation, 1 rotation, 2 scale
        int interpolation = 1;  // 0 step, 1 linear, 2 cubic spline
        std::vector<float> times;   // key times in seconds, ascending
        std::vector<Vec4> values;   // one per key; three per key (in, value, out) for cubic splines
    };

    std::string name;
    float duration = 0.0f;  // seconds
    std::vector<Channel> channels;
};

// A skeleton and the clips made for it, owned by the asset registry.
struct Skin {
    std::string name;
    std::string source;  // the model's group
    Skeleton skeleton;
    std::vector<AnimationClip> clips;  // by value: a clip pointer stays valid while the skin lives
};

}  // namespace velko
