/*
 * Checks how decomposeMatrix splits a matrix into translation, rotation and scale, mostly by a
 * round trip: a matrix is built, split, composed again and compared with the first one. Sheared or
 * parallel columns cannot be rebuilt from a rotation and a scale, so those cases are held against
 * stored numbers. Throughout, the rotation has to be proper, and a mirrored basis has to show as a
 * negative x scale.
 */
#include "engine/world/transform_math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

// Matrices are stored column by column: elements 0 to 11 are the three basis columns with their
// bottom row, 12 to 14 the translation. Element 15 is not compared.
void expectMatrixNear(const Mat4& a, const Mat4& b, float tol) {
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(a[i], b[i], tol) << "element " << i;
    EXPECT_NEAR(a[12], b[12], tol);
    EXPECT_NEAR(a[13], b[13], tol);
    EXPECT_NEAR(a[14], b[14], tol);
}

// The triple product of the rotated axes, which is 1 when they are of unit length, at right angles
// and right-handed.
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
    // A turn by an angle a gives a basis with trace 1 + 2 cos a: about 2.53 for 0.7 rad, -0.98 for
    // 3.0 and -0.01 for 2.1, so the last row sits just below the change of sign. The half turns
    // use three different scales, so mixed-up columns would show.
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
    // Each row has an odd number of negative factors, which makes the determinant negative. Two
    // negative factors would only be a half turn.
    const Vec3 mirrors[] = {{-2, 1, 1}, {1, -3, 1}, {1, 1, -0.5f}, {-1, -1, -1}};
    for (const Vec3& mirror : mirrors) {
        SCOPED_TRACE(testing::Message() << mirror.x << " " << mirror.y << " " << mirror.z);
        const Mat4 m = Mat4::compose({1, 2, 3}, r, mirror);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        // The sign goes to x whichever axis was mirrored. {1, -3, 1} comes back as {-1, 3, 1} with
        // an extra half turn about the local z axis in the rotation, so q is not compared with r.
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
    // One, two and then three columns vanish. With two left, the third axis follows from them;
    // with one left, the turn about it is free, so the rebuilt matrix is checked and not q against
    // r.
    const Vec3 scales[] = {{0, 1, 1}, {2, 0, 3}, {1, 2, 0}, {0, 0, 5}, {0, 4, 0}, {0, 0, 0}};
    for (const Vec3& sc : scales) {
        SCOPED_TRACE(testing::Message() << sc.x << " " << sc.y << " " << sc.z);
        const Mat4 m = Mat4::compose({7, 8, 9}, r, sc);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        // A flattened axis has to come back as exactly 0, and a kept one must not.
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

TEST(DecomposeMatrix, RankDeficientShearedAndHugeBasesMatchTheNearestRotation) {
    // Expected values from numpy: the rotation of the polar decomposition of the basis
    // (SVD, U * diag(1, 1, det(U V^T)) * V^T) as a quaternion with w >= 0, after negating
    // column x of a clearly mirrored basis; scale = column lengths clamped to FLT_MAX.
    struct Case {
        const char* name;
        float columns[9];  // x, y, z basis columns
        float q[4];        // w, x, y, z
        float s[3];
    };
    // In the sheared row the columns (1, 0, 0) and (1, 1, 0) have lengths 1 and 1.41421356. The
    // nearest rotation turns about z by atan(-1/2), about -26.57 degrees, and half of that gives w
    // = 0.9732 and z = -0.2298. In the row beyond float range a column is about 4.24e38 long, so
    // its scale is clamped to FLT_MAX.
    const Case cases[] = {
        {"parallel x and y columns",
         {1.43674099, 1.23698413, -0.636903107, 1.43674099, 1.23698413, -0.636903107, 1.34530318, -0.18521592, 2.67504287},
         {0.970434375, 0.0164974327, 0.232136502, -0.0640125237}, {2, 2, 2.99999999}},
        {"flattened y under a turned child",
         {0.866025388, 0, 0, -0.5, 0, 0, 0, 0, 1},
         {0.965925825, 0, 0, 0.258819049}, {0.866025388, 0.5, 1}},
        {"flattened y under a turned, stretched child",
         {1.34202015, 0, 0.164494962, -3.98677826, 0, 0.996694565, 0.657979846, 0, 0.335505038},
         {0.741159025, 0.398919406, -0.104419459, 0.529757665}, {1.35206386, 4.10947697, 0.738580469}},
        {"sheared",
         {1, 0, 0, 1, 1, 0, 0, 0, 1},
         {0.973248989, 0, 0, -0.229752921}, {1, 1.41421356, 1}},
        {"mirrored and sheared",
         {-1, 0, 0.200000003, 0.5, 1, 0, 0, 0, 1},
         {0.991148525, 0.0121689823, 0.050177559, -0.122305884}, {-1.0198039, 1.11803399, 1}},
        {"huge",
         {-8.0114358e+29, 0, -5.98472153e+29, 0, 2.00000003e+30, 0, 2.99236077e+29, 0, -4.0057179e+29},
         {0.315322376, 7.4505806e-09, 0.948984615, 0}, {9.99999977e+29, 2.00000003e+30, 4.99999989e+29}},
        {"beyond float range",
         {3.00000001e+38, -3.00000001e+38, 0, 3.00000001e+38, 3.00000001e+38, 0, 0, 0, 1},
         {0.923879533, 0, 7.4505806e-09, -0.382683432}, {3.40282347e+38, 3.40282347e+38, 1}},
        {"parallel y and z columns",
         {-0.718370497, -0.618492067, 0.318451554, -0.531836808, 0.783361912, 0.321704328, -0.531836808, 0.783361912, 0.321704328},
         {0.311793155, 0.208805598, -0.811121069, -0.44862887}, {1, 0.999999975, 0.999999975}},
        {"noise column",
         {9.99999994e-09, -1.99999999e-08, 3.00000003e-09, -0.531836808, 0.783361912, 0.321704328, 0.448434383, -0.0617386401, 0.891680956},
         {0.921060996, 0.104076434, 0.208152862, 0.312229281}, {2.25610282e-08, 0.999999975, 0.999999991}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mat4 m = Mat4::identity();
        // The table has three numbers per column and the matrix four, hence 3 * i and 4 * i; the
        // bottom row stays that of the identity.
        for (int i = 0; i < 3; ++i)
            for (int r = 0; r < 3; ++r) m[4 * i + r] = c.columns[3 * i + r];
        m[12] = 1, m[13] = 2, m[14] = 3;
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        EXPECT_EQ(t, (Vec3{1, 2, 3}));
        const float want[3] = {c.s[0], c.s[1], c.s[2]};
        const float got[3] = {s.x, s.y, s.z};
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isfinite(got[i])) << i;
            // The tolerance is relative, because the expected scales run from about 2e-8 to
            // 3.4e38.
            EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * 1e-5f) << i;
        }
        EXPECT_NEAR(length(q), 1.0f, 1e-5f);
        EXPECT_NEAR(rotationDeterminant(q), 1.0f, 1e-4f);
        // Same rotation (a quaternion and its negation are one rotation).
        EXPECT_NEAR(std::fabs(q.w * c.q[0] + q.x * c.q[1] + q.y * c.q[2] + q.z * c.q[3]), 1.0f, 1e-6f)
            << q.w << " " << q.x << " " << q.y << " " << q.z;
    }
}

TEST(DecomposeMatrix, HugeOrthogonalBasesRebuildWithinTolerance) {
    const Quat r = Quat::fromAxisAngle({1, -2, 0.5f}, 2.2f);
    // The square of 1e30 is 1e60, beyond the float range of about 3.4e38, so lengths taken from
    // float squares would be infinite.
    const Vec3 scales[] = {{1e30f, 2e30f, 5e29f}, {1e-3f, 1e3f, 1.0f}, {3e37f, 3e37f, 3e37f}};
    for (const Vec3& sc : scales) {
        SCOPED_TRACE(testing::Message() << sc.x << " " << sc.y << " " << sc.z);
        const Mat4 m = Mat4::compose({4, 5, 6}, r, sc);
        Vec3 t, s;
        Quat q;
        decomposeMatrix(m, t, q, s);
        EXPECT_NEAR(std::fabs(dot(q, r)), 1.0f, 1e-5f);
        const Mat4 back = Mat4::compose(t, q, s);
        const float columnScale[3] = {sc.x, sc.y, sc.z};
        for (int i = 0; i < 12; ++i) {
            if (i % 4 == 3) continue;
            // Each column is measured against its own scale: with {1e-3, 1e3, 1} the x elements
            // may be off by 1e-7 and the y elements by 0.1.
            EXPECT_NEAR(back[i], m[i], columnScale[i / 4] * 1e-4f) << "element " << i;
        }
    }
}

TEST(DecomposeMatrix, IgnoresTheBottomRow) {
    Mat4 m = Mat4::compose({1, 2, 3}, Quat::fromAxisAngle({0, 0, 1}, 0.4f), {2, 2, 2});
    Vec3 t0, s0, t1, s1;
    Quat q0, q1;
    decomposeMatrix(m, t0, q0, s0);
    // Elements 3, 7, 11 and 15 form the bottom row. The other twelve stay as they were, so both
    // results must match without a tolerance.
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
