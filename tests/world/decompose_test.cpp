#include "engine/world/transform_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

void expectMatrixNear(const Mat4& a, const Mat4& b, float tol) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
    EXPECT_NEAR(a[12], b[12], tol);
    EXPECT_NEAR(a[13], b[13], tol);
    EXPECT_NEAR(a[14], b[14], tol);
}

float rotationDeterminant(const Quat& q) {
    const Mat4 r = Mat4::rotation(q);
    const Vec3 c0{r[0], r[1], r[2]}, c1{r[4], r[5], r[6]}, c2{r[8], r[9], r[10]};
    return dot(c0, cross(c1, c2));
}

TEST(DecomposeMatrix, RecoversComposedTransforms) {
    struct Case {
        const char* name;
        Vec3 t;
        Quat q;
        Vec3 s;
    };
    const Case cases[] = {
        {"identity", {0, 0, 0}, Quat{}, {1, 1, 1}},
        {"translate+scale", {1, -2, 3}, Quat{}, {2, 0.5f, 4}},
        {"yaw", {5, 0, 0}, Quat::fromAxisAngle({0, 1, 0}, 0.7f), {1, 1, 1}},
        // Near half turns put the trace below zero and take the other basis branches.
        {"half turn x", {0, 1, 0}, Quat::fromAxisAngle({1, 0, 0}, 3.0f), {1, 2, 3}},
        {"half turn y", {0, 0, 1}, Quat::fromAxisAngle({0, 1, 0}, 3.0f), {3, 1, 2}},
        {"half turn z", {1, 0, 0}, Quat::fromAxisAngle({0, 0, 1}, 3.0f), {2, 3, 1}},
        {"oblique", {-4, 2, 8}, Quat::fromAxisAngle({1, 2, 3}, 2.1f), {0.25f, 7, 1.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mat4 m = Mat4::compose(c.t, c.q, c.s);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        EXPECT_NEAR(t.x, c.t.x, 1e-5f);
        EXPECT_NEAR(t.y, c.t.y, 1e-5f);
        EXPECT_NEAR(t.z, c.t.z, 1e-5f);
        EXPECT_NEAR(s.x, c.s.x, 1e-4f);
        EXPECT_NEAR(s.y, c.s.y, 1e-4f);
        EXPECT_NEAR(s.z, c.s.z, 1e-4f);
        EXPECT_NEAR(std::fabs(dot(q, c.q)), 1.0f, 1e-5f);  // same rotation up to sign
        expectMatrixNear(Mat4::compose(t, q, s), m, 1e-4f);
    }
}

TEST(DecomposeMatrix, MirroredBasisGivesNegativeScaleXAndProperRotation) {
    const Quat r = Quat::fromAxisAngle({0, 1, 1}, 0.9f);
    const Vec3 mirrors[] = {{-2, 1, 1}, {1, -3, 1}, {1, 1, -0.5f}, {-1, -1, -1}};
    for (const Vec3& mirror : mirrors) {
        SCOPED_TRACE(testing::Message() << mirror.x << " " << mirror.y << " " << mirror.z);
        const Mat4 m = Mat4::compose({1, 2, 3}, r, mirror);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        EXPECT_LT(s.x, 0.0f);
        EXPECT_GT(s.y, 0.0f);
        EXPECT_GT(s.z, 0.0f);
        EXPECT_NEAR(std::fabs(s.x * s.y * s.z), std::fabs(mirror.x * mirror.y * mirror.z), 1e-4f);
        EXPECT_NEAR(length(q), 1.0f, 1e-5f);
        EXPECT_NEAR(rotationDeterminant(q), 1.0f, 1e-4f);
        expectMatrixNear(Mat4::compose(t, q, s), m, 1e-4f);
    }
}

TEST(DecomposeMatrix, ZeroColumnsGiveZeroScaleAndAUsableRotation) {
    // Flattened entities (a scale of 0 on some axes) must still come back as a proper
    // rotation that rebuilds the matrix; completing the basis keeps the surviving axes.
    const Quat r = Quat::fromAxisAngle({1, 0, 0}, 1.5707964f);
    const Vec3 scales[] = {{0, 1, 1}, {2, 0, 3}, {1, 2, 0}, {0, 0, 5}, {0, 4, 0}, {0, 0, 0}};
    for (const Vec3& sc : scales) {
        SCOPED_TRACE(testing::Message() << sc.x << " " << sc.y << " " << sc.z);
        const Mat4 m = Mat4::compose({7, 8, 9}, r, sc);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        EXPECT_EQ(s.x == 0.0f, sc.x == 0.0f);
        EXPECT_EQ(s.y == 0.0f, sc.y == 0.0f);
        EXPECT_EQ(s.z == 0.0f, sc.z == 0.0f);
        EXPECT_NEAR(length(q), 1.0f, 1e-5f);
        EXPECT_NEAR(rotationDeterminant(q), 1.0f, 1e-4f);
        expectMatrixNear(Mat4::compose(t, q, s), m, 1e-4f);
    }

    // With nothing left to orient by, the rotation is the identity.
    Mat4 zero = Mat4::zero();
    Vec3 t, s;
    Quat q;
    decomposeMatrix(zero, t, q, s);
    EXPECT_EQ(s, (Vec3{0, 0, 0}));
    EXPECT_NEAR(q.w, 1.0f, 1e-6f);
}

TEST(DecomposeMatrix, IgnoresTheBottomRow) {
    Mat4 m = Mat4::compose({1, 2, 3}, Quat::fromAxisAngle({0, 0, 1}, 0.4f), {2, 2, 2});
    Vec3 t0, s0, t1, s1;
    Quat q0, q1;
    decomposeMatrix(m, t0, q0, s0);
    m[3] = 5.0f;
    m[7] = -1.0f;
    m[11] = 2.0f;
    m[15] = 0.0f;
    decomposeMatrix(m, t1, q1, s1);
    EXPECT_EQ(t0, t1);
    EXPECT_EQ(s0, s1);
    EXPECT_EQ(q0, q1);
}

}  // namespace
}  // namespace velko
