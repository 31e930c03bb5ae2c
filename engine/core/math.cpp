/*
 * Computes the matrix, quaternion, frustum and noise results that are too long to sit inline in
 * the header. Each function works on its arguments and locals alone, so there is no shared state
 * and no required order of calls. A quaternion becomes matrix elements in rotation, which compose
 * then scales and moves; quatFromBasis and eulerFromQuat solve those same element formulas
 * backwards, so a sign changed in one must change in all. On the noise side, fbm sums calls to
 * valueNoise, which blends hashed lattice corners.
 */
#include "engine/core/math.h"

#include <cmath>

namespace velko {

// --- Mat4 ---------------------------------------------------------------------------------

Mat4 Mat4::operator*(const Mat4& o) const {
    // The product is built in a separate matrix, so either operand may be the one the caller
    // assigns the result to, and m * m works.
    Mat4 r;
    for (int j = 0; j < 4; ++j) {
        const float b0 = o.m[4 * j], b1 = o.m[4 * j + 1], b2 = o.m[4 * j + 2], b3 = o.m[4 * j + 3];
        for (int i = 0; i < 4; ++i) {
            // Column j of the result: A's columns weighted by B's column j, in column order.
            float v = m[i] * b0;
            v += m[4 + i] * b1;
            v += m[8 + i] * b2;
            v += m[12 + i] * b3;
            r.m[4 * j + i] = v;
        }
    }
    return r;
}

// The elements assume x*x + y*y + z*z + w*w = 1; another length gives a matrix that is not a pure
// rotation. A quarter turn about Y, (0, 0.7071, 0, 0.7071), gives m[8] = 1 and m[10] = 0, so +Z
// lands on +X.
Mat4 Mat4::rotation(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 r;
    r.m[0] = 1.0f - 2.0f * (y * y + z * z);
    r.m[1] = 2.0f * (x * y + z * w);
    r.m[2] = 2.0f * (x * z - y * w);
    r.m[3] = 0.0f;
    r.m[4] = 2.0f * (x * y - z * w);
    r.m[5] = 1.0f - 2.0f * (x * x + z * z);
    r.m[6] = 2.0f * (y * z + x * w);
    r.m[7] = 0.0f;
    r.m[8] = 2.0f * (x * z + y * w);
    r.m[9] = 2.0f * (y * z - x * w);
    r.m[10] = 1.0f - 2.0f * (x * x + y * y);
    r.m[11] = 0.0f;
    r.m[12] = 0.0f;
    r.m[13] = 0.0f;
    r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Mat4 Mat4::compose(const Vec3& t, const Quat& q, const Vec3& s) {
    Mat4 r = rotation(q);
    for (int i = 0; i < 3; ++i) {
        // Scaling whole columns multiplies by the scale on the right, so it acts along the
        // object's own axes before the rotation. Scaling rows instead would stretch along the
        // parent's axes.
        r.m[i] *= s.x;
        r.m[4 + i] *= s.y;
        r.m[8 + i] *= s.z;
    }
    // Written after the scaling loop, and into the last column that the loop leaves alone, so the
    // translation is neither scaled nor rotated.
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    r.m[15] = 1.0f;
    return r;
}

Mat4 transpose(const Mat4& a) {
    Mat4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.m[4 * c + row] = a.m[4 * row + c];
    return r;
}

Mat4 inverse(const Mat4& a) {
    const float* m = a.m;
    float inv[16];
    // Cofactors, already transposed (the adjugate), column-major.
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Column 0 of the input times row 0 of the adjugate gives the determinant without further
    // cofactors. It shrinks with the cube of a uniform scale: a scale of 1e-7 gives about 1e-21,
    // which is already under the threshold below.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    // Singular (or too close to it for single precision): give the identity. A NaN
    // determinant is not below the threshold and yields NaNs.
    if (std::fabs(det) < 1e-20f) return Mat4::identity();
    const float invDet = 1.0f / det;
    Mat4 r;
    for (int i = 0; i < 16; ++i) r.m[i] = inv[i] * invDet;
    return r;
}

// --- Quat ---------------------------------------------------------------------------------

Quat Quat::fromAxisAngle(const Vec3& axis, float angle) {
    // The quaternion product applies the rotation from both sides, so each side carries half the
    // angle: 90 degrees about Y gives sin and cos of 45 degrees, (0, 0.7071, 0, 0.7071).
    const float h = angle * 0.5f;
    const Vec3 n = normalize(axis);
    const float s = std::sin(h);
    return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

Quat quatFromBasis(const Mat4& m) {
    const Vec3 c0 = normalize(Vec3{m.m[0], m.m[1], m.m[2]});
    const Vec3 c1 = normalize(Vec3{m.m[4], m.m[5], m.m[6]});
    const Vec3 c2 = normalize(Vec3{m.m[8], m.m[9], m.m[10]});
    // r(row, column) of the normalised basis.
    const float r00 = c0.x, r10 = c0.y, r20 = c0.z;
    const float r01 = c1.x, r11 = c1.y, r21 = c1.z;
    const float r02 = c2.x, r12 = c2.y, r22 = c2.z;

    // The four branches solve for a component that is large enough to divide by, and get the
    // others from sums or differences of mirrored elements. For a proper rotation s is four times
    // that component and, rounding aside, at least 2.
    Quat q;
    const float t = r00 + r11 + r22;
    if (t > 0.0f) {
        const float s = 2.0f * std::sqrt(t + 1.0f);
        // In terms of the quaternion, r21 - r12 is 4xw and s is 4w, so the quotient is x; y and z
        // follow the same way.
        q = {(r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s, s / 4.0f};
    } else if (r00 > r11 && r00 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        // A half turn about X has diagonal (1, -1, -1) and trace -1, so w is 0 and could not be a
        // divisor. Here s = 2 * sqrt(4) = 4, giving x = 1 and the rest 0.
        q = {s / 4.0f, (r01 + r10) / s, (r02 + r20) / s, (r21 - r12) / s};
    } else if (r11 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        q = {(r01 + r10) / s, s / 4.0f, (r12 + r21) / s, (r02 - r20) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
        q = {(r02 + r20) / s, (r12 + r21) / s, s / 4.0f, (r10 - r01) / s};
    }
    // Columns of a sheared matrix are not perpendicular even after normalising, and the formulas
    // then miss unit length; this restores it, as rounding alone may also require.
    const float len = length(q);
    return {q.x / len, q.y / len, q.z / len, q.w / len};
}

Vec3 eulerFromQuat(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // This is row 1, column 2 of the rotation matrix, which equals -sin(pitch). Rounding can push
    // it slightly past 1 in size, where asin would return NaN, hence the clamped cases.
    const float s = 2.0f * (y * z - x * w);
    float pitch;
    if (s > 1.0f)
        pitch = -kPi / 2.0f;
    else if (s < -1.0f)
        pitch = kPi / 2.0f;
    else
        pitch = std::asin(-s);

    float yaw, roll;
    // Both atan2 arguments carry a factor cos(pitch), which cancels but fades to nothing at the
    // poles. The limit 0.9999 switches over within about 0.8 degrees of straight up or down.
    if (s >= -1.0f && s <= 1.0f && std::fabs(s) < 0.9999f) {
        yaw = std::atan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y));
        roll = std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
    } else {
        // At the poles yaw and roll turn about the same axis: yaw carries both.
        yaw = std::atan2(-2.0f * (x * z - y * w), 1.0f - 2.0f * (y * y + z * z));
        // Only the combined turn can be recovered here: at pitch +90 degrees it is yaw minus roll,
        // so yaw 30 and roll 10 come back as yaw 20 and roll 0. At -90 it is their sum.
        roll = 0.0f;
    }
    return {pitch, yaw, roll};
}

// --- Frustum ------------------------------------------------------------------------------

Frustum Frustum::fromMatrix(const Mat4& vp) {
    // A point is in view when -w <= x, y, z <= w in clip space. Each clip coordinate is a matrix
    // row times the point, so x >= -w becomes (r3 + r0) * p >= 0, and likewise for the rest.
    const Vec4 r0 = vp.row(0), r1 = vp.row(1), r2 = vp.row(2), r3 = vp.row(3);
    Frustum f;
    f.planes[0] = r3 + r0;  // left
    f.planes[1] = r3 - r0;  // right
    f.planes[2] = r3 + r1;  // bottom
    f.planes[3] = r3 - r1;  // top
    f.planes[4] = r3 + r2;  // near
    f.planes[5] = r3 - r2;  // far
    for (Vec4& p : f.planes) {
        const float len = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        // Dividing d along with the normal turns the plane value into a true distance, which
        // intersectsSphere compares with a radius. The floor covers a vanishing normal, as with a
        // far plane at infinity: (0, 0, 0, 0.2) becomes d = 2e7, a plane that everything passes.
        p = p / std::fmax(len, 1e-8f);
    }
    return f;
}

// --- Noise --------------------------------------------------------------------------------

namespace {

// floor(x) as a wrapping 32-bit lattice index. Coordinates beyond the 64-bit range (and
// NaN) are mapped to 0 instead of overflowing the conversion.
inline int32_t latticeIndex(float fl) {
    // Written as a negated comparison so that NaN, which fails every ordering test, also takes
    // this exit.
    if (!(std::fabs(fl) < 9.0e18f)) return 0;
    // The unsigned steps keep the low 32 bits: 4294967808 (2^32 + 512) becomes 512, and -1 stays
    // -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(fl))));
}

}  // namespace

float valueNoise(float x, float y, uint32_t seed) {
    const int32_t s = static_cast<int32_t>(seed);
    // floor, not truncation, keeps cells even across zero: x = -0.25 lies in cell -1 with fraction
    // 0.75.
    const float flx = std::floor(x), fly = std::floor(y);
    // Infinite and NaN coordinates leave a NaN fraction: read it as the lattice point.
    float fx = x - flx, fy = y - fly;
    if (!(fx >= 0.0f)) fx = 0.0f;
    if (!(fy >= 0.0f)) fy = 0.0f;
    // The +1 neighbours wrap like the hash's own arithmetic does.
    const int32_t x0 = latticeIndex(flx), x1 = static_cast<int32_t>(static_cast<uint32_t>(x0) + 1u);
    const int32_t y0 = latticeIndex(fly), y1 = static_cast<int32_t>(static_cast<uint32_t>(y0) + 1u);

    // Neighbouring cells hash the same shared corners, which is what makes the noise continuous
    // across their borders.
    const float c00 = latticeRandom(x0, y0, s);
    const float c10 = latticeRandom(x1, y0, s);
    const float c01 = latticeRandom(x0, y1, s);
    const float c11 = latticeRandom(x1, y1, s);

    // The weight has zero slope at 0 and 1, so no crease shows along cell borders; a fraction of
    // 0.25 gives 0.0625 * 2.5 = 0.15625.
    const float sx = fx * fx * (3.0f - 2.0f * fx);
    const float sy = fy * fy * (3.0f - 2.0f * fy);
    const float a = c00 + (c10 - c00) * sx;
    const float b = c01 + (c11 - c01) * sx;
    return a + (b - a) * sy;
}

float fbm(float x, float y, int octaves, int seed) {
    // Without an octave there is no weight to divide by: give 0, not 0/0.
    if (octaves < 1) return 0.0f;
    float sum = 0.0f, total = 0.0f, amplitude = 0.5f;
    // Unsigned, so that the per-octave seed step below wraps instead of overflowing a signed int.
    const uint32_t base = static_cast<uint32_t>(seed);
    for (int k = 0; k < octaves; ++k) {
        total += amplitude;
        // Each octave has its own seed, so the layers do not repeat one pattern at different
        // sizes.
        sum += valueNoise(x, y, base + 101u * static_cast<uint32_t>(k)) * amplitude;
        amplitude *= 0.5f;
        // With a plain doubling and no offset, whole-number points would be lattice points in
        // every octave; the odd factor and shifts keep the grids from lining up.
        x = x * 2.03f + 17.1f;
        y = y * 2.03f - 9.7f;
    }
    // Three octaves weigh 0.5 + 0.25 + 0.125 = 0.875, so dividing by the total keeps the range
    // independent of the octave count.
    return sum / total;
}

}  // namespace velko
