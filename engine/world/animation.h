#pragma once

// Skeletal animation on the CPU: an Animator (engine/world/components.h) samples its
// skin's clips (engine/world/skin.h), cross-fades from the clip played before, bends its
// legs to the ground (foot IK) and leaves one skinning matrix per joint for the renderer.

#include "engine/world/entity.h"
#include "engine/core/math.h"

namespace velko {

class Scene;
struct Animator;

// Advances the animator by dt seconds (while playing) and rebuilds its `skinning` list:
// current clip over the rest pose, faded from the previous clip while `blend` < 1, foot
// IK when `ik` is set, then `space` * global * inverse bind per joint. No skin: no-op.
void updateAnimator(const Scene& scene, Entity e, Animator& animator, float dt);

// The same for a model node's own animation (Skin::node): advances the animator and writes
// the node's pose (joint 0) into the entity's Transform, with `root` in front when it is not
// the identity, and the clip's morph weights into animator.weights. Leaves `skinning` empty.
void updateNodeAnimator(Scene& scene, Entity e, Animator& animator, float dt);

// A node animation's morph weights at the animator's time into animator.weights, without
// advancing it or moving its entity (what the editor draws of a morphed node it does not play).
void sampleNodeAnimatorWeights(Animator& animator);

// Shortest rotation turning direction `from` into `to` (any lengths; identity when
// either is shorter than 1e-9, a half turn for opposite directions).
Quat rotationBetween(const Vec3& from, const Vec3& to);

}  // namespace velko
