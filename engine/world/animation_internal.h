#pragma once

// Shared between animation.cpp and foot_ik.cpp.

#include "engine/world/entity.h"

namespace velko {

class Scene;
struct Animator;
struct Pose;
struct Skeleton;

// The foot IK pass of one update: probes the ground under each leg of the animator, drops
// the pelvis to the lowest ground found and solves each leg onto its ground point. Changes
// only `pose`; the scene is read.
void applyFootIk(const Scene& scene, Entity e, const Animator& animator, const Skeleton& skeleton,
                 Pose& pose);

}  // namespace velko
