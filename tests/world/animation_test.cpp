#include "engine/world/animation.h"

#include "tests/world/world_sim_fixtures.h"

#include "engine/world/components.h"
#include "engine/world/scene.h"
#include "engine/world/skin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velko {
namespace {

using simtest::expectNear;

// A pose of n joints at rest values.
Pose restPose(size_t n) {
    Pose p;
    p.translations.assign(n, Vec3{});
    p.scales.assign(n, Vec3{1, 1, 1});
    p.rotations.assign(n, Quat{});
    return p;
}

AnimationClip::Channel channel(int joint, int path, int interpolation, std::vector<float> times,
                               std::vector<Vec4> values) {
    AnimationClip::Channel c;
    c.joint = joint;
    c.path = path;
    c.interpolation = interpolation;
    c.times = std::move(times);
    c.values = std::move(values);
    return c;
}

// Translation x of joint 0 equals the sampled time: keys (0, 0) and (2, 2).
AnimationClip rampClip() {
    AnimationClip clip;
    clip.name = "ramp";
    clip.duration = 2.0f;
    clip.channels.push_back(channel(0, 0, 1, {0, 2}, {{0, 0, 0, 0}, {2, 0, 0, 0}}));
    return clip;
}

float sampledX(const AnimationClip& clip, float time, bool loop) {
    Pose p = restPose(1);
    clip.sample(time, loop, p);
    return p.translations[0].x;
}

TEST(AnimationClip, WrapsOrClampsTheSamplingTime) {
    struct Case { float time; bool loop; float x; };
    const Case cases[] = {
        {5.0f, true, 1.0f}, {-0.5f, true, 1.5f}, {0.5f, true, 0.5f},
        {5.0f, false, 2.0f}, {-1.0f, false, 0.0f}, {1.25f, false, 1.25f},
    };
    const AnimationClip clip = rampClip();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.time << (c.loop ? " loop" : " clamp"));
        EXPECT_NEAR(sampledX(clip, c.time, c.loop), c.x, 1e-6f);
    }
    AnimationClip timeless = rampClip();
    timeless.duration = 0.0f;  // no wrapping: the keys clamp
    EXPECT_NEAR(sampledX(timeless, 1.5f, true), 1.5f, 1e-6f);
    EXPECT_NEAR(sampledX(timeless, 7.0f, true), 2.0f, 1e-6f);
}

// Times from files and levels can be NaN or infinite (a key list ending in NaN, an animator
// with speed nan): sampling stays inside the key lists and picks an end key.
TEST(AnimationClip, TimesThatAreNotNumbersStayInsideTheKeys) {
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        const char* what;
        std::vector<float> times;
        float time;
        bool loop;
        float x;  // expected translation x (keys hold 0, 1, 2, ...); NaN: any key's range
    };
    const Case cases[] = {
        {"NaN time", {0, 1, 2}, nan, false, 0.0f},
        {"NaN time, looping", {0, 1, 2}, nan, true, 0.0f},
        {"infinite time", {0, 1, 2}, inf, false, 2.0f},
        {"infinite time, looping (wraps to NaN)", {0, 1, 2}, inf, true, 0.0f},
        {"minus infinity", {0, 1, 2}, -inf, false, 0.0f},
        {"last key NaN", {0, 1, nan}, 1.5f, false, 2.0f},
        {"last key infinite", {0, 1, inf}, 1.5f, false, nan},
        {"keys out of order", {0, 3, 1, 4}, 2.0f, false, nan},
    };
    for (int interpolation : {0, 1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << ", interpolation " << interpolation);
            const size_t k = c.times.size();
            std::vector<Vec4> values;
            for (size_t i = 0; i < k; ++i) {
                const float v = static_cast<float>(i);
                if (interpolation == 2) values.push_back({});  // in-tangent
                values.push_back({v, 0, 0, 0});
                if (interpolation == 2) values.push_back({});  // out-tangent
            }
            AnimationClip clip;
            clip.duration = 2.0f;
            clip.channels.push_back(channel(0, 0, interpolation, c.times, values));
            const float x = sampledX(clip, c.time, c.loop);
            if (!std::isnan(c.x)) {
                EXPECT_EQ(x, c.x);
            } else if (!std::isnan(x)) {
                EXPECT_GE(x, 0.0f);
                EXPECT_LE(x, static_cast<float>(k - 1));
            }
        }
    }
}

TEST(AnimationClip, StepOneKeyAndUntouchedJoints) {
    AnimationClip clip;
    clip.duration = 3.0f;
    clip.channels.push_back(channel(0, 0, 0, {0, 1, 2}, {{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}}));
    clip.channels.push_back(channel(1, 2, 1, {0.5f}, {{4, 5, 6, 0}}));
    clip.channels.push_back(channel(7, 0, 1, {0}, {{9, 9, 9, 0}}));   // joint outside the pose
    clip.channels.push_back(channel(-1, 0, 1, {0}, {{9, 9, 9, 0}}));  // negative joint
    clip.channels.push_back(channel(1, 0, 1, {0, 1}, {{9, 9, 9, 0}}));  // fewer values than keys
    struct Case { float time; float x; };
    const Case cases[] = {{0.0f, 1}, {0.99f, 1}, {1.0f, 2}, {1.7f, 2}, {2.5f, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Pose p = restPose(3);
        p.translations[2] = {7, 7, 7};
        clip.sample(c.time, true, p);
        EXPECT_EQ(p.translations[0].x, c.x);
        EXPECT_EQ(p.scales[1], (Vec3{4, 5, 6}));  // one key: its value at every time
        EXPECT_EQ(p.translations[1], (Vec3{}));    // the short channel is skipped
        EXPECT_EQ(p.translations[2], (Vec3{7, 7, 7}));
    }
}

TEST(AnimationClip, RotationsTakeTheShortArcAndStayUnit) {
    const Quat q = Quat::fromAxisAngle({0, 1, 0}, kPi / 2);
    const Vec4 qv{q.x, q.y, q.z, q.w};
    AnimationClip clip;
    clip.duration = 1.0f;
    // Identity to -q: the same rotation as q, so the midpoint is an eighth turn, not a
    // three-eighths turn the long way round.
    clip.channels.push_back(channel(0, 1, 1, {0, 1}, {{0, 0, 0, 1}, -qv}));
    // q to -q: one rotation; interpolating the raw values would pass through zero.
    clip.channels.push_back(channel(1, 1, 1, {0, 1}, {qv, -qv}));
    // A stepped key that is not unit length is normalised too.
    clip.channels.push_back(channel(2, 1, 0, {0}, {{0, 0, 0, 3}}));
    Pose p = restPose(3);
    clip.sample(0.5f, false, p);
    expectNear(p.rotations[0], Quat::fromAxisAngle({0, 1, 0}, kPi / 4), 1e-6f);
    expectNear(p.rotations[1], q, 1e-6f);
    expectNear(p.rotations[2], Quat{}, 0.0f);
    for (const Quat& r : p.rotations) EXPECT_NEAR(length(r), 1.0f, 1e-6f);
}

TEST(AnimationClip, CubicSplineFollowsHermite) {
    AnimationClip clip;
    clip.duration = 2.0f;
    // Keys at 0 and 2, values 0 and 4, tangents zero: (in, value, out) per key.
    clip.channels.push_back(channel(0, 0, 2, {0, 2}, {{}, {0, 0, 0, 0}, {}, {}, {4, 0, 0, 0}, {}}));
    // Values 0 and 0 with out-tangent 1 at the first key: (s^3 - 2s^2 + s) * span at s = 0.5.
    clip.channels.push_back(channel(1, 0, 2, {0, 2}, {{}, {}, {1, 0, 0, 0}, {}, {}, {}}));
    struct Case { float time; float x0; float x1; };
    const Case cases[] = {{1.0f, 2.0f, 0.125f * 2.0f}, {0.0f, 0.0f, 0.0f}, {2.0f, 4.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        Pose p = restPose(2);
        clip.sample(c.time, false, p);
        EXPECT_NEAR(p.translations[0].x, c.x0, 1e-6f);
        EXPECT_NEAR(p.translations[1].x, c.x1, 1e-6f);
    }
}

TEST(Pose, BlendMayWriteIntoEitherInput) {
    Pose a = restPose(2), b = restPose(3);
    a.translations[0] = {0, 0, 0};
    b.translations[0] = {4, 0, 0};
    a.rotations[1] = Quat{};
    b.rotations[1] = Quat{0, 0, 0, -1};  // the identity written the other way
    Pose separate;
    a.blend(b, 0.25f, separate);
    ASSERT_EQ(separate.translations.size(), 2u);
    EXPECT_EQ(separate.translations[0], (Vec3{1, 0, 0}));
    expectNear(separate.rotations[1], Quat{}, 1e-6f);

    Pose intoA = a, intoB = b;
    intoA.blend(b, 0.25f, intoA);
    a.blend(intoB, 0.25f, intoB);
    for (const Pose* out : {&intoA, &intoB}) {
        ASSERT_EQ(out->translations.size(), 2u);
        ASSERT_EQ(out->scales.size(), 2u);
        ASSERT_EQ(out->rotations.size(), 2u);
        EXPECT_EQ(out->translations[0], separate.translations[0]);
        EXPECT_EQ(out->rotations[1], separate.rotations[1]);
    }
}

// Chain of three joints, each 1 up from its parent, with inverse binds of the rest pose.
Skin chainSkin() {
    Skin skin;
    Skeleton& s = skin.skeleton;
    s.joints = {"a", "b", "c"};
    s.parents = {-1, 0, 1};
    s.rest = restPose(3);
    for (int i = 0; i < 3; ++i) {
        s.rest.translations[i] = {0, 1, 0};
        s.inverseBind.push_back(Mat4::translation({0, -static_cast<float>(i + 1), 0}));
    }
    AnimationClip up;
    up.name = "up";
    up.duration = 1.0f;
    up.channels.push_back(channel(0, 0, 1, {0, 1}, {{0, 1, 0, 0}, {0, 2, 0, 0}}));
    AnimationClip side;
    side.name = "side";
    side.duration = 1.0f;
    side.channels.push_back(channel(0, 0, 0, {0}, {{3, 1, 0, 0}}));
    skin.clips = {up, side};
    return skin;
}

TEST(Skeleton, GlobalMatricesFollowTheOrderAndSurviveABrokenOne) {
    Skeleton s;
    s.joints = {"root", "child", "loopA", "loopB"};
    s.parents = {-1, 0, 3, 2};  // loopA and loopB are each other's parent
    s.rest = restPose(4);
    for (Vec3& t : s.rest.translations) t = {1, 0, 0};
    s.root = Mat4::translation({0, 5, 0});
    std::vector<Mat4> g;

    s.order = {};  // index order; the cycle joints read a parent evaluated earlier or not at all
    s.globalMatrices(s.rest, g);
    ASSERT_EQ(g.size(), 4u);
    expectNear(g[1].translationPart(), Vec3{2, 5, 0}, 1e-6f);

    // The importer leaves a cycle out of the order; those joints follow, as roots, and
    // out-of-range entries are passed over.
    for (const std::vector<int>& order : {std::vector<int>{0, 1}, std::vector<int>{0, 9, -3, 1, 1}}) {
        s.order = order;
        g.assign(2, Mat4::zero());
        s.globalMatrices(s.rest, g);
        ASSERT_EQ(g.size(), 4u);
        expectNear(g[0].translationPart(), Vec3{1, 5, 0}, 1e-6f);
        expectNear(g[1].translationPart(), Vec3{2, 5, 0}, 1e-6f);
        expectNear(g[2].translationPart(), Vec3{1, 5, 0}, 1e-6f);
        expectNear(g[3].translationPart(), Vec3{1, 5, 0}, 1e-6f);
    }

    // Per-joint lists shorter than the joint count read as rest values.
    Pose shortPose = restPose(1);
    s.order = {0, 1, 2, 3};
    s.globalMatrices(shortPose, g);
    expectNear(g[1].translationPart(), Vec3{0, 5, 0}, 1e-6f);
}

TEST(Animator, PlaysCrossFadesAndAppliesSpace) {
    Skin skin = chainSkin();
    Scene scene;
    Animator a;
    a.skin = &skin;
    a.clip = "up";
    a.space = Mat4::translation({10, 0, 0});

    // Unknown clip: rest pose, so space * global * inverse bind is the space itself.
    a.clip = "missing";
    updateAnimator(scene, kNoEntity, a, 0.0f);
    ASSERT_EQ(a.skinning.size(), 3u);
    for (const Mat4& m : a.skinning) EXPECT_EQ(m, a.space);

    a.clip = "up";
    updateAnimator(scene, kNoEntity, a, 0.5f);  // root at y 1.5: every joint 0.5 higher
    EXPECT_FLOAT_EQ(a.time, 0.5f);
    for (const Mat4& m : a.skinning) expectNear(m.translationPart(), Vec3{10, 0.5f, 0}, 1e-6f);

    // Cross-fade protocol: fade 0.25 at 60 Hz reaches 1 after 15 updates.
    a.previousClip = a.clip;
    a.previousTime = a.time;
    a.blend = 0.0f;
    a.clip = "side";
    a.time = 0.0f;
    a.playing = false;
    updateAnimator(scene, kNoEntity, a, 1.0f / 60.0f);  // blend 0: the previous clip's pose
    expectNear(a.skinning[2].translationPart(), Vec3{10, 0.5f, 0}, 1e-6f);
    a.playing = true;
    for (int i = 1; i <= 15; ++i) {
        updateAnimator(scene, kNoEntity, a, 1.0f / 60.0f);
        if (i == 14) {
            EXPECT_LT(a.blend, 1.0f);
        }
    }
    EXPECT_EQ(a.blend, 1.0f);
    expectNear(a.skinning[2].translationPart(), Vec3{13, 0, 0}, 1e-6f);

    // Stopped: time and blend stay, the matrices are rebuilt anyway.
    a.playing = false;
    a.blend = 0.5f;
    const float time = a.time, previousTime = a.previousTime;
    a.skinning.clear();
    updateAnimator(scene, kNoEntity, a, 1.0f);
    EXPECT_EQ(a.time, time);
    EXPECT_EQ(a.previousTime, previousTime);
    EXPECT_EQ(a.blend, 0.5f);
    EXPECT_EQ(a.skinning.size(), 3u);

    // A skin from a broken file (rest pose and inverse binds missing, IK legs named) still
    // gives one matrix per joint: the missing values read as rest values.
    Skin broken;
    broken.skeleton.joints = {"hip", "knee", "foot"};
    broken.skeleton.parents = {-1, 0, 1};
    broken.skeleton.order = {0};
    Animator b;
    b.skin = &broken;
    b.ik = true;
    b.legs = {{"hip", "knee", "foot"}};
    updateAnimator(scene, kNoEntity, b, 0.1f);
    ASSERT_EQ(b.skinning.size(), 3u);
    for (const Mat4& m : b.skinning) EXPECT_EQ(m, Mat4{});

    // No skin: nothing happens, not even to the matrices.
    Animator none;
    none.skinning = {Mat4::zero()};
    updateAnimator(scene, kNoEntity, none, 1.0f);
    EXPECT_EQ(none.time, 0.0f);
    EXPECT_EQ(none.skinning.size(), 1u);
}

TEST(Animator, CrossFadeRunsOnTheTimeStepNotOnThePlaybackSpeed) {
    // fade 0.25 and a 0.1 s step: blend 0.4 at every playback speed, while the clip times
    // advance by speed x dt.
    Skin skin = chainSkin();
    Scene scene;
    Animator fading;
    fading.skin = &skin;
    fading.clip = "side";
    fading.previousClip = "up";
    fading.previousTime = 1.0f;
    fading.blend = 0.0f;
    for (const float speed : {0.5f, 1.0f, 3.0f, -2.0f}) {
        SCOPED_TRACE(speed);
        Animator a = fading;
        a.speed = speed;
        updateAnimator(scene, kNoEntity, a, 0.1f);
        EXPECT_FLOAT_EQ(a.blend, 0.4f);
        EXPECT_FLOAT_EQ(a.time, 0.1f * speed);
        EXPECT_FLOAT_EQ(a.previousTime, 1.0f + 0.1f * speed);
    }
}

// --- Foot IK ---

TEST(FootIk, RotationBetweenDirections) {
    struct Case { Vec3 from, to; Quat expected; };
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, Quat::fromAxisAngle({0, 0, 1}, kPi)},  // axis a x (0, 1, 0)
        {{0, 3, 0}, {0, 1, 0}, Quat{}},
        {{2, 0, 0}, {0, 5, 0}, Quat::fromAxisAngle({0, 0, 1}, kPi / 2)},
        {{0, 0, 0}, {0, 1, 0}, Quat{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y);
        expectNear(rotationBetween(c.from, c.to), c.expected, 1e-6f);
    }
    // Opposite directions along x: a half turn about an axis not parallel to x.
    const Quat q = rotationBetween({0, 1, 0}, {0, -1, 0});
    expectNear(rotate(q, Vec3{0, 1, 0}), Vec3{0, -1, 0}, 1e-6f);
}

// A leg standing at the skeleton origin: pelvis (root, y 1), hip 0.1 to the side, knee
// 0.45 below with a small forward bend, foot 0.45 below the knee. Inverse binds are the
// identity, so the skinning matrices are the global ones.
Skin legSkin(bool bent) {
    Skin skin;
    Skeleton& s = skin.skeleton;
    s.joints = {"pelvis", "hipL", "kneeL", "footL", "hipR", "kneeR", "footR"};
    s.parents = {-1, 0, 1, 2, 0, 4, 5};
    s.order = {0, 1, 2, 3, 4, 5, 6};
    s.rest = restPose(7);
    const float z = bent ? 0.05f : 0.0f;
    s.rest.translations = {{0, 0.9f, 0}, {-0.1f, 0, 0}, {0, -0.45f, z}, {0, -0.45f, -z},
                           {0.1f, 0, 0}, {0, -0.45f, z}, {0, -0.45f, -z}};
    s.inverseBind.assign(7, Mat4{});
    return skin;
}

Vec3 jointPosition(const Skeleton& s, const Pose& p, int j) {
    std::vector<Mat4> g;
    s.globalMatrices(p, g);
    return g[static_cast<size_t>(j)].translationPart();
}

TEST(FootIk, SolverReachesClampsAndBendsTowardsThePole) {
    const Skeleton s = legSkin(false).skeleton;  // straight leg: the pole picks the plane
    const Vec3 hip = jointPosition(s, s.rest, 1);
    struct Case { const char* what; Vec3 target; float footToHip; };
    const Case cases[] = {
        {"within reach", hip + Vec3{0, -0.6f, 0.1f}, length(Vec3{0, -0.6f, 0.1f})},
        {"beyond reach", hip + Vec3{0.5f, -2, 0}, 0.9f * (1 - 1e-4f)},
        {"close", hip + Vec3{0, -0.05f, 0.01f}, length(Vec3{0, -0.05f, 0.01f})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pose p = s.rest;
        s.solveLegIk(p, 1, 2, 3, c.target, {0, 0, 1});
        const Vec3 foot = jointPosition(s, p, 3);
        EXPECT_NEAR(length(foot - hip), c.footToHip, 1e-4f);
        // The foot lies on the hip-to-target line, the bones keep their lengths.
        expectNear(normalize(foot - hip), normalize(c.target - hip), 2e-3f);
        const Vec3 knee = jointPosition(s, p, 2);
        EXPECT_NEAR(length(knee - hip), 0.45f, 1e-5f);
        EXPECT_NEAR(length(foot - knee), 0.45f, 1e-5f);
        EXPECT_EQ(p.translations, s.rest.translations);
    }
    Pose p = s.rest;
    s.solveLegIk(p, 1, 2, 3, hip + Vec3{0, -0.6f, 0}, {0, 0, 1});
    EXPECT_GT(jointPosition(s, p, 2).z, 0.1f);  // straight leg bends towards +z

    // Unequal bones (0.45 and 0.3) cannot fold closer than their difference.
    Skeleton uneven = s;
    uneven.rest.translations[3] = {0, -0.3f, 0};
    p = uneven.rest;
    uneven.solveLegIk(p, 1, 2, 3, hip + Vec3{0, -0.05f, 0}, {0, 0, 1});
    EXPECT_NEAR(length(jointPosition(uneven, p, 3) - hip), 0.15f + 0.75f * 1e-4f, 1e-3f);

    // Degenerate legs are left alone: a zero-length upper bone, a target at the hip.
    Skeleton flat = s;
    flat.rest.translations[2] = {0, 0, 0};
    Pose q = flat.rest;
    flat.solveLegIk(q, 1, 2, 3, hip + Vec3{0, -0.3f, 0.2f}, {0, 0, 1});
    EXPECT_EQ(q.rotations, flat.rest.rotations);
    q = s.rest;
    s.solveLegIk(q, 1, 2, 3, hip, {0, 0, 1});
    EXPECT_EQ(q.rotations, s.rest.rotations);
}


// A character entity at the origin with both legs as IK chains, over ground built by the
// test. Foot positions are read from the skinning matrices (world = skeleton space here).
struct IkRig {
    Scene scene;
    Skin skin = legSkin(true);
    Entity character = kNoEntity;
    std::vector<std::unique_ptr<Mesh>> meshes;

    IkRig() {
        character = scene.create("character");
        Animator a;
        a.skin = &skin;
        a.ik = true;
        a.legs = {{"hipL", "kneeL", "footL"}, {"hipR", "kneeR", "footR"}};
        scene.world.pool<Animator>().add(character, a);
    }
    void ground(float x0, float x1, float y) {
        meshes.push_back(simtest::groundQuad(x0, x1, -1, 1, y));
        scene.world.pool<MeshRenderer>().add(scene.create("ground"), simtest::meshRenderer(meshes.back().get()));
    }
    Vec3 joint(int j) {
        Animator* a = scene.world.get<Animator>(character);
        updateAnimator(scene, character, *a, 0.0f);
        return a->skinning[static_cast<size_t>(j)].translationPart();
    }
};

TEST(FootIk, FlatGroundLeavesTheAnimatedLegs) {
    IkRig rig;
    rig.ground(-1, 1, 0.0f);
    std::vector<Mat4> rest;
    rig.skin.skeleton.globalMatrices(rig.skin.skeleton.rest, rest);
    for (int j : {0, 2, 3, 5, 6}) {
        SCOPED_TRACE(j);
        expectNear(rig.joint(j), rest[static_cast<size_t>(j)].translationPart(), 1e-5f);
    }
}

TEST(FootIk, StepDownDropsThePelvisAndKeepsTheOtherFootUp) {
    IkRig rig;
    rig.ground(-1, 0, 0.0f);     // under the left foot (x -0.1)
    rig.ground(0, 1, -0.3f);     // under the right foot, 0.3 lower
    // The character's own skinned mesh sits just under its hips; the probes skip it.
    rig.meshes.push_back(simtest::groundQuad(-1, 1, -1, 1, 0.8f));
    rig.scene.world.pool<MeshRenderer>().add(rig.character, simtest::meshRenderer(rig.meshes.back().get()));

    expectNear(rig.joint(0), Vec3{0, 0.6f, 0}, 1e-5f);       // pelvis down by 0.3
    EXPECT_NEAR(rig.joint(3).y, 0.0f, 1e-4f);                // left foot stays up
    EXPECT_NEAR(rig.joint(6).y, -0.3f, 1e-4f);               // right foot on the lower step
    EXPECT_NEAR(rig.joint(3).x, -0.1f, 1e-4f);
    EXPECT_NEAR(rig.joint(6).x, 0.1f, 1e-4f);
    // The left knee bent further forward to absorb the drop.
    EXPECT_GT(rig.joint(2).z, 0.05f);

    // Ground more than four hip heights down is ignored: the right leg keeps its pose and
    // nothing drops the pelvis.
    IkRig far;
    far.ground(-1, 0, 0.0f);
    far.ground(0, 1, -4.5f);
    expectNear(far.joint(0), Vec3{0, 0.9f, 0}, 1e-5f);
    EXPECT_NEAR(far.joint(6).y, 0.0f, 1e-5f);
}

TEST(FootIk, FollowsTheEntityAndItsSpace) {
    // The same step with the character at (5, 2, 0) and `space` (which model instantiation
    // sets to the inverse of the skinned node's matrix) lifting the skeleton by 1: skeleton
    // space maps to world by W * inverse(space), so the base sits at world y 1.
    IkRig rig;
    rig.scene.world.get<Transform>(rig.character)->position = {5, 2, 0};
    rig.scene.world.get<Animator>(rig.character)->space = Mat4::translation({0, 1, 0});
    rig.ground(4, 5, 1.0f);
    rig.ground(5, 6, 0.7f);
    // Skinning matrices are space * global: skeleton-space y plus 1.
    EXPECT_NEAR(rig.joint(0).y, 1.6f, 1e-4f);
    EXPECT_NEAR(rig.joint(3).y, 1.0f, 1e-4f);
    EXPECT_NEAR(rig.joint(6).y, 0.7f, 1e-4f);
}

}  // namespace
}  // namespace velko
