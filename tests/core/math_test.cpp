#include "engine/core/math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velko {
namespace {

void expectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void expectNear(const Mat4& a, const Mat4& b, float eps = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Same rotation: q and -q are one rotation.
void expectSameRotation(const Quat& a, const Quat& b, float eps = 1e-4f) {
    float s = dot(a, b) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(a.x, s * b.x, eps);
    EXPECT_NEAR(a.y, s * b.y, eps);
    EXPECT_NEAR(a.z, s * b.z, eps);
    EXPECT_NEAR(a.w, s * b.w, eps);
}

Quat qX(float a) { return Quat::fromAxisAngle({1, 0, 0}, a); }
Quat qY(float a) { return Quat::fromAxisAngle({0, 1, 0}, a); }
Quat qZ(float a) { return Quat::fromAxisAngle({0, 0, 1}, a); }

TEST(Math, VectorBasicsAndNormalizeThreshold) {
    Vec3 a{1, 2, 3}, b{4, -5, 6};
    EXPECT_EQ(a + b, (Vec3{5, -3, 9}));
    EXPECT_EQ(a - b, (Vec3{-3, 7, -3}));
    EXPECT_EQ(a * 2.0f, (Vec3{2, 4, 6}));
    EXPECT_FLOAT_EQ(dot(a, b), 4 - 10 + 18);
    EXPECT_EQ(cross(Vec3{1, 0, 0}, Vec3{0, 1, 0}), (Vec3{0, 0, 1}));  // right-handed
    EXPECT_FLOAT_EQ(length(Vec3{3, 4, 0}), 5.0f);
    expectNear(normalize(Vec3{0, 0, 7}), {0, 0, 1});
    // At or below 1e-12 the result is the zero vector, never NaN.
    EXPECT_EQ(normalize(Vec3{}), (Vec3{}));
    EXPECT_EQ(normalize(Vec3{1e-13f, 0, 0}), (Vec3{}));
    expectNear(normalize(Vec3{1e-11f, 0, 0}), {1, 0, 0});
    expectNear(lerp(a, b, 0.5f), {2.5f, -1.5f, 4.5f});
}

TEST(Math, ProductAppliesRightOperandFirst) {
    Mat4 t = Mat4::translation({1, 2, 3});
    Mat4 r = Mat4::rotation(qY(kPi / 2));
    Vec3 p{1, 0, 0};
    // (t * r) rotates first: +X -> -Z, then moves.
    expectNear(transformPoint(t * r, p), {1, 2, 2});
    expectNear(transformPoint(r * t, p), transformPoint(r, transformPoint(t, p)));
    // Directions ignore translation; Mat4 * Vec4 matches transformPoint for w = 1.
    expectNear(transformDirection(t * r, p), {0, 0, -1});
    Vec4 h = (t * r) * Vec4{1, 0, 0, 1};
    expectNear(xyz(h), {1, 2, 2});
    EXPECT_FLOAT_EQ(h.w, 1.0f);
}

TEST(Math, InverseAndSingularMatrices) {
    Mat4 m = Mat4::compose({3, -1, 2}, normalize(Quat{0.2f, 0.5f, -0.3f, 0.8f}), {2, 0.5f, 1.5f});
    m.m[3] = 0.1f;  // not affine: exercise every cofactor
    expectNear(m * inverse(m), Mat4::identity(), 1e-5f);
    expectNear(inverse(m) * m, Mat4::identity(), 1e-5f);

    Mat4 twoEqualColumns;
    const float cols[16] = {1, 2, 3, 0, 4, 5, 6, 0, 4, 5, 6, 0, 7, 8, 9, 1};
    for (int i = 0; i < 16; ++i) twoEqualColumns.m[i] = cols[i];
    EXPECT_EQ(inverse(twoEqualColumns), Mat4::identity());

    // Determinant 1e-20 rounds below the threshold in single precision.
    Mat4 tiny = Mat4::scaling({1e-5f, 1e-5f, 1e-5f});
    tiny.m[15] = 1e-5f;
    EXPECT_EQ(inverse(tiny), Mat4::identity());

    EXPECT_EQ(inverse(Mat4::zero()), Mat4::identity());
    EXPECT_EQ(transpose(transpose(m)), m);
    EXPECT_FLOAT_EQ(transpose(m).at(0, 3), m.at(3, 0));
}

TEST(Math, RotationFollowsRightHandRule) {
    struct Case { Quat q; Vec3 from, to; };
    const Case cases[] = {
        {qY(kPi / 2), {0, 0, 1}, {1, 0, 0}},
        {qY(kPi / 2), {1, 0, 0}, {0, 0, -1}},
        {qX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
        {qZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        expectNear(transformDirection(Mat4::rotation(c.q), c.from), c.to);
        expectNear(rotate(c.q, c.from), c.to);  // the quaternion agrees with its matrix
    }
    // Hamilton product: (a * b) rotates by b first.
    Quat ab = qY(kPi / 2) * qX(kPi / 2);
    expectNear(rotate(ab, {0, 1, 0}), rotate(qY(kPi / 2), rotate(qX(kPi / 2), {0, 1, 0})));
    expectNear(transformDirection(Mat4::rotation(ab), {0.3f, -0.2f, 0.9f}),
               rotate(ab, {0.3f, -0.2f, 0.9f}));
}

TEST(Math, ComposeIsTranslationRotationScale) {
    Quat q = normalize(Quat{0.1f, -0.7f, 0.3f, 0.6f});
    Vec3 s{2, 3, 0.5f};
    Mat4 c = Mat4::compose({1, 2, 3}, q, s);
    EXPECT_EQ(c.m[12], 1.0f);
    EXPECT_EQ(c.m[13], 2.0f);
    EXPECT_EQ(c.m[14], 3.0f);
    EXPECT_EQ(c.m[15], 1.0f);
    expectNear(c, Mat4::translation({1, 2, 3}) * Mat4::rotation(q) * Mat4::scaling(s));
}

TEST(Math, FromAxisAngle) {
    Quat q = Quat::fromAxisAngle({0, 2, 0}, kPi / 2);  // axis need not be unit length
    EXPECT_NEAR(q.x, 0.0f, 1e-7f);
    EXPECT_NEAR(q.y, 0.7071068f, 1e-6f);
    EXPECT_NEAR(q.z, 0.0f, 1e-7f);
    EXPECT_NEAR(q.w, 0.7071068f, 1e-6f);
    Quat z = Quat::fromAxisAngle({0, 0, 0}, 1.0f);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 0.0f);
    EXPECT_NEAR(z.w, 0.8775826f, 1e-6f);
}

TEST(Math, QuatFromBasisRemovesScaleInEveryBranch) {
    // Small angles take the positive-trace branch; turns of about 3 radians about X, Y and Z
    // have a negative trace and reach the x-, y- and z-dominant branches.
    const Quat rotations[] = {
        Quat::identity(),
        normalize(Quat{0.1f, 0.2f, -0.1f, 0.9f}),
        qX(3.0f),
        qY(3.0f),
        qZ(3.0f),
        qX(kPi),
        Quat::fromAxisAngle({1, 1, 0}, 3.1f),
    };
    for (const Quat& q : rotations) {
        SCOPED_TRACE(testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
        Quat back = quatFromBasis(Mat4::compose({5, -4, 3}, q, {0.5f, 3.0f, 7.0f}));
        EXPECT_NEAR(length(back), 1.0f, 1e-5f);
        expectSameRotation(back, q);
    }
    // A basis with a zero column does not produce NaN.
    Quat degenerate = quatFromBasis(Mat4::scaling({0, 1, 1}));
    EXPECT_FALSE(std::isnan(degenerate.x + degenerate.y + degenerate.z + degenerate.w));
}

TEST(Math, EulerFromQuat) {
    Vec3 e = eulerFromQuat(qY(0.5f) * qX(0.3f) * qZ(-0.2f));
    expectNear(e, {0.3f, 0.5f, -0.2f}, 1e-5f);

    // At the pole yaw and roll fold into yaw.
    Vec3 pole = eulerFromQuat(qY(0.4f) * qX(kPi / 2) * qZ(0.3f));
    EXPECT_NEAR(pole.x, kPi / 2, 1e-3f);
    EXPECT_NEAR(pole.y, 0.1f, 1e-3f);
    EXPECT_EQ(pole.z, 0.0f);

    // Round trip through angles in the open ranges.
    Vec3 angles{-0.7f, 2.5f, 1.1f};
    Quat q = qY(angles.y) * qX(angles.x) * qZ(angles.z);
    Vec3 again = eulerFromQuat(q);
    expectSameRotation(qY(again.y) * qX(again.x) * qZ(again.z), q);
}

TEST(Math, FrustumPlanes) {
    Frustum f = Frustum::fromMatrix(Mat4::identity());
    const Vec4 expected[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1},
                              {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.planes[i], expected[i]) << "plane " << i;

    // Planes are normalised, and the sphere test keeps touching spheres.
    Frustum s = Frustum::fromMatrix(Mat4::scaling({2, 2, 2}));
    EXPECT_NEAR(length(xyz(s.planes[0])), 1.0f, 1e-6f);
    EXPECT_TRUE(f.intersectsSphere({0, 0, 0}, 0.1f));
    EXPECT_TRUE(f.intersectsSphere({2, 0, 0}, 1.0f));   // touches x = 1
    EXPECT_FALSE(f.intersectsSphere({2.5f, 0, 0}, 1.0f));
    EXPECT_FALSE(f.intersectsSphere({0, 0, -3}, 1.5f));

    // A degenerate matrix divides by 1e-8 rather than by zero.
    Frustum z = Frustum::fromMatrix(Mat4::zero());
    for (const Vec4& p : z.planes) EXPECT_FALSE(std::isnan(p.x + p.y + p.z + p.w));
}

TEST(Math, LatticeRandomReferenceValues) {
    // (x, y, seed) and the 24-bit value the hash ends with, worked out by hand from the
    // definition; the float is that value over 2^24 - 1.
    struct Case {
        int32_t x, y, seed;
        long expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0},  // every step keeps 0
        {1, 0, 0, 5929677},
        {0, 7, 5, 9336231},
        {1, 2, 3, 14221456},
        {-1, -1, -1, 8528326},                   // negative values wrap as two's complement
        {2147483647, -2147483648, 11, 9648738},  // and the products wrap at 32 bits
        {0, 3, 11, 8306289},
    };
    for (const Case& c : cases) {
        const float v = latticeRandom(c.x, c.y, c.seed);
        EXPECT_EQ(std::lround(static_cast<double>(v) * 16777215.0), c.expected) << c.x << "," << c.y << "," << c.seed;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    // Value noise takes exactly this value at its lattice points, also across the wrap.
    for (int32_t x = -3; x <= 3; ++x)
        for (int32_t y = -3; y <= 3; ++y)
            EXPECT_EQ(valueNoise(static_cast<float>(x), static_cast<float>(y), 9u), latticeRandom(x, y, 9)) << x << "," << y;
    EXPECT_EQ(valueNoise(1.0f, 2.0f, 0xFFFFFFFFu), latticeRandom(1, 2, -1));
}

TEST(Math, NoiseReferenceValues) {
    EXPECT_EQ(valueNoise(0, 0, 0), 0.0f);
    EXPECT_NEAR(valueNoise(3, 4, 1), 0.5102868f, 1e-6f);
    EXPECT_NEAR(valueNoise(0.5f, 0.5f, 0), 0.2946728f, 1e-6f);
    EXPECT_NEAR(fbm(0.3f, 0.7f, 4, 1), 0.4394772f, 1e-6f);
    // One octave is the noise itself.
    EXPECT_FLOAT_EQ(fbm(1.7f, -2.2f, 1, 9), valueNoise(1.7f, -2.2f, 9));
    // No octave has no weight to divide by: 0, not NaN.
    EXPECT_EQ(fbm(0.3f, 0.7f, 0, 1), 0.0f);
    EXPECT_EQ(fbm(0.3f, 0.7f, -3, 1), 0.0f);
}

TEST(Math, NoiseIsContinuousAndUsesFloor) {
    // Across the cell borders at x = -1, 0 and 1 the value changes only a little per step.
    float prev = valueNoise(-1.5f, 0.37f, 7);
    for (int i = 1; i <= 300; ++i) {
        float x = -1.5f + i * 0.01f;
        float v = valueNoise(x, 0.37f, 7);
        EXPECT_LT(std::fabs(v - prev), 0.05f) << "x = " << x;
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        prev = v;
    }
    // At -0.5 the cell is [-1, 0]: the mid-point of the corners' blend, not a value of [0, 1].
    const uint32_t seed = 5;
    float c0 = valueNoise(-1, 2, seed), c1 = valueNoise(0, 2, seed);
    EXPECT_NEAR(valueNoise(-0.5f, 2, seed), 0.5f * (c0 + c1), 1e-6f);
    // Huge and non-finite coordinates stay defined.
    EXPECT_GE(valueNoise(3e20f, -3e20f, 1), 0.0f);
    EXPECT_LE(valueNoise(3e20f, -3e20f, 1), 1.0f);
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        const float v = valueNoise(bad, 0.25f, 1), w = fbm(0.25f, bad, 3, 1);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << bad;
        EXPECT_TRUE(w >= 0.0f && w <= 1.0f) << bad;
    }
    for (int oct = 1; oct <= 6; ++oct) {
        float v = fbm(12.3f, -4.5f, oct, -77);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

}  // namespace
}  // namespace velko
