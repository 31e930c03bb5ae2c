#pragma once
// Small float vectors, the rotation quaternion, the 4x4 matrix and the view frustum,
// plus the 2D value noise that the starter content grows its terrain from.
//
// Conventions every user relies on:
//  - Vectors are columns; matrices multiply from the left (A * B applies B first).
//  - Mat4 is column-major: element (row r, column c) sits at m[4c + r]; the translation of
//    an affine transform is at m[12], m[13], m[14]. The array goes to OpenGL unchanged.
//  - Rotations are right-handed: +angle about +Y turns +Z toward +X.
//  - Euler angles are (pitch about X, yaw about Y, roll about Z) in radians and mean
//    qY(yaw) * qX(pitch) * qZ(roll): roll first, then pitch, then yaw.
//  - Normalising returns the zero vector when the length is not above 1e-12.
//
// The trivial operations are inline here; the larger ones live in math.cpp.
//
// Sections: Vec2, Vec3, Vec4, Quat, Mat4, Frustum, Noise.

#include <cmath>
#include <cstdint>

namespace velko {

inline constexpr float kPi = 3.14159265358979323846f;

inline float lerp(float a, float b, float t) { return a + (b - a) * t; }
inline constexpr float kDegToRad = kPi / 180.0f;

inline float radians(float degrees) { return degrees * (kPi / 180.0f); }
inline float degrees(float radians) { return radians * (180.0f / kPi); }

// --- Vec2 ---------------------------------------------------------------------------------

struct Vec2 {
    float x = 0.0f, y = 0.0f;
};

inline Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
inline Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
inline Vec2 operator-(Vec2 a) { return {-a.x, -a.y}; }
inline Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
inline Vec2 operator*(float s, Vec2 a) { return {a.x * s, a.y * s}; }
inline Vec2 operator*(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }  // per component
inline Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
inline Vec2& operator+=(Vec2& a, Vec2 b) { a.x += b.x; a.y += b.y; return a; }
inline Vec2& operator-=(Vec2& a, Vec2 b) { a.x -= b.x; a.y -= b.y; return a; }
inline Vec2& operator*=(Vec2& a, float s) { a.x *= s; a.y *= s; return a; }
inline bool operator==(Vec2 a, Vec2 b) { return a.x == b.x && a.y == b.y; }
inline float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
inline float length(Vec2 a) { return std::sqrt(dot(a, a)); }
inline Vec2 normalize(Vec2 a) {
    float len = length(a);
    return len > 1e-12f ? a * (1.0f / len) : Vec2{};
}
inline Vec2 lerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }

// --- Vec3 ---------------------------------------------------------------------------------

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(float s, Vec3 a) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }  // per component
inline Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { a.x += b.x; a.y += b.y; a.z += b.z; return a; }
inline Vec3& operator-=(Vec3& a, Vec3 b) { a.x -= b.x; a.y -= b.y; a.z -= b.z; return a; }
inline Vec3& operator*=(Vec3& a, float s) { a.x *= s; a.y *= s; a.z *= s; return a; }
inline Vec3& operator*=(Vec3& a, Vec3 b) { a.x *= b.x; a.y *= b.y; a.z *= b.z; return a; }
inline bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float lengthSquared(Vec3 a) { return dot(a, a); }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) {
    float len = length(a);
    return len > 1e-12f ? a * (1.0f / len) : Vec3{};
}
inline float distance(Vec3 a, Vec3 b) { return length(a - b); }
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
inline Vec3 min(Vec3 a, Vec3 b) { return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)}; }
inline Vec3 max(Vec3 a, Vec3 b) { return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)}; }

// --- Vec4 ---------------------------------------------------------------------------------

struct Vec4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

inline Vec4 toVec4(Vec3 v, float w) { return {v.x, v.y, v.z, w}; }
inline Vec3 xyz(Vec4 v) { return {v.x, v.y, v.z}; }
inline Vec4 operator+(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Vec4 operator-(Vec4 a, Vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Vec4 operator-(Vec4 a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Vec4 operator*(Vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vec4 operator*(float s, Vec4 a) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vec4 operator*(Vec4 a, Vec4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline Vec4 operator/(Vec4 a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }
inline Vec4& operator+=(Vec4& a, Vec4 b) { a.x += b.x; a.y += b.y; a.z += b.z; a.w += b.w; return a; }
inline Vec4& operator*=(Vec4& a, float s) { a.x *= s; a.y *= s; a.z *= s; a.w *= s; return a; }
inline bool operator==(Vec4 a, Vec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
inline float dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(Vec4 a) { return std::sqrt(dot(a, a)); }
inline Vec4 lerp(Vec4 a, Vec4 b, float t) { return a + (b - a) * t; }

// --- Quat ---------------------------------------------------------------------------------

// Rotation quaternion, vector part first. Producers keep it unit length; the operations
// below use the components as they are and never renormalise their input.
struct Quat {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    static Quat identity() { return {}; }
    // Rotation by angle radians about axis (any length; a zero axis gives (0, 0, 0, cos h)).
    static Quat fromAxisAngle(const Vec3& axis, float angle);
};

// Hamilton product: (a * b) rotates by b first, then by a.
inline Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline bool operator==(const Quat& a, const Quat& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline Quat conjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline float dot(const Quat& a, const Quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(const Quat& q) { return std::sqrt(dot(q, q)); }
// Unit quaternion of q; the identity when q has no length.
inline Quat normalize(const Quat& q) {
    float len = length(q);
    if (!(len > 1e-12f)) return {};
    float inv = 1.0f / len;
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}
// Inverse of any non-zero quaternion (the conjugate for a unit one).
inline Quat inverse(const Quat& q) {
    float n = dot(q, q);
    if (!(n > 1e-24f)) return {};
    float inv = 1.0f / n;
    return {-q.x * inv, -q.y * inv, -q.z * inv, q.w * inv};
}
// q v q^-1 for a unit quaternion, in the cheap two-cross-product form.
inline Vec3 rotate(const Quat& q, const Vec3& v) {
    Vec3 u{q.x, q.y, q.z};
    Vec3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
// Normalised linear blend along the shorter arc.
inline Quat nlerp(const Quat& a, const Quat& b, float t) {
    float s = dot(a, b) < 0.0f ? -1.0f : 1.0f;
    return normalize(Quat{a.x + (b.x * s - a.x) * t, a.y + (b.y * s - a.y) * t,
                          a.z + (b.z * s - a.z) * t, a.w + (b.w * s - a.w) * t});
}
// Spherical blend along the shorter arc; falls back to nlerp for nearly equal rotations.
inline Quat slerp(const Quat& a, const Quat& b, float t) {
    float d = dot(a, b);
    Quat c = b;
    if (d < 0.0f) { d = -d; c = {-b.x, -b.y, -b.z, -b.w}; }
    if (d > 0.9995f) return nlerp(a, c, t);
    float theta = std::acos(d);
    float sinTheta = std::sin(theta);
    float wa = std::sin((1.0f - t) * theta) / sinTheta;
    float wb = std::sin(t * theta) / sinTheta;
    return {a.x * wa + c.x * wb, a.y * wa + c.y * wb, a.z * wa + c.z * wb, a.w * wa + c.w * wb};
}

// --- Mat4 ---------------------------------------------------------------------------------

// Column-major 4x4 matrix; a default-made Mat4 is the identity.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    // Element in row r, column c.
    float& at(int r, int c) { return m[4 * c + r]; }
    float at(int r, int c) const { return m[4 * c + r]; }
    const float* data() const { return m; }
    float* data() { return m; }
    Vec4 column(int c) const { return {m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]}; }
    Vec4 row(int r) const { return {m[r], m[4 + r], m[8 + r], m[12 + r]}; }
    Vec3 translationPart() const { return {m[12], m[13], m[14]}; }

    // Matrix product this * other (other is applied first).
    Mat4 operator*(const Mat4& other) const;

    static Mat4 identity() { return {}; }
    static Mat4 zero() {
        Mat4 r;
        for (float& v : r.m) v = 0.0f;
        return r;
    }
    static Mat4 translation(const Vec3& t) {
        Mat4 r;
        r.m[12] = t.x; r.m[13] = t.y; r.m[14] = t.z;
        return r;
    }
    static Mat4 scaling(const Vec3& s) {
        Mat4 r;
        r.m[0] = s.x; r.m[5] = s.y; r.m[10] = s.z;
        return r;
    }
    // Rotation matrix of a unit quaternion (used as stored, not normalised).
    static Mat4 rotation(const Quat& q);
    // translation * rotation * scale: scale first, then rotation, then translation.
    static Mat4 compose(const Vec3& translation, const Quat& rotation, const Vec3& scale);
};

inline bool operator==(const Mat4& a, const Mat4& b) {
    for (int i = 0; i < 16; ++i)
        if (a.m[i] != b.m[i]) return false;
    return true;
}
inline Vec4 operator*(const Mat4& a, const Vec4& v) {
    const float* m = a.m;
    return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w,
            m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
            m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
            m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
}
// M * (p, 1) without the perspective divide: for affine transforms.
inline Vec3 transformPoint(const Mat4& a, const Vec3& p) {
    const float* m = a.m;
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12],
            m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}
// M * (d, 0): directions ignore the translation.
inline Vec3 transformDirection(const Mat4& a, const Vec3& d) {
    const float* m = a.m;
    return {m[0] * d.x + m[4] * d.y + m[8] * d.z,
            m[1] * d.x + m[5] * d.y + m[9] * d.z,
            m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

// Rows become columns.
Mat4 transpose(const Mat4& m);
// General inverse by cofactors; the identity when |determinant| < 1e-20.
Mat4 inverse(const Mat4& m);
// Rotation of the upper-left 3x3 part with each basis column normalised (scale removed).
Quat quatFromBasis(const Mat4& m);
// Euler angles (pitch, yaw, roll) in radians of q = qY(yaw) * qX(pitch) * qZ(roll).
Vec3 eulerFromQuat(const Quat& q);

// Ray against one triangle (a, b, c), both faces (Moller-Trumbore). Returns the parameter t of
// the hit along `direction` (which need not be unit length), or -1 when the ray misses or sees
// the triangle edge-on (|det| < 1e-12). Callers keep the nearest t above their own epsilon.
inline float rayTriangle(Vec3 origin, Vec3 direction, Vec3 a, Vec3 b, Vec3 c) {
    const Vec3 e1 = b - a;
    const Vec3 e2 = c - a;
    const Vec3 p = cross(direction, e2);
    const float det = dot(e1, p);
    if (std::fabs(det) < 1e-12f) return -1.0f;
    const float inv = 1.0f / det;
    const Vec3 s = origin - a;
    const float u = dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    const Vec3 q = cross(s, e1);
    const float v = dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    return dot(e2, q) * inv;
}

// --- Frustum ------------------------------------------------------------------------------

// Six clip planes (left, right, bottom, top, near, far); a point p is inside a plane
// (a, b, c, d) when a*p.x + b*p.y + c*p.z + d >= 0. Normals are unit length.
struct Frustum {
    Vec4 planes[6];

    // Planes of a view-projection matrix in world space (of a projection alone in view space).
    static Frustum fromMatrix(const Mat4& viewProjection);

    // False when the sphere lies wholly behind one plane; touching counts as inside.
    bool intersectsSphere(const Vec3& center, float radius) const {
        for (const Vec4& p : planes)
            if (p.x * center.x + p.y * center.y + p.z * center.z + p.w < -radius) return false;
        return true;
    }
};

// --- Noise --------------------------------------------------------------------------------

// The integer lattice hash in [0, 1] (both ends reachable) that all procedural randomness
// draws from: value noise takes it at its lattice points, and content uses it directly as a
// random stream (x the index of the thing made, y the number of one independent choice,
// seed a constant per family of things). Wrapping 32-bit arithmetic, so any integers work.
inline float latticeRandom(int32_t x, int32_t y, int32_t seed) {
    uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
                 static_cast<uint32_t>(seed) * 83492791u;
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return static_cast<float>(v & 0xFFFFFFu) / 16777215.0f;
}

// 2D value noise in [0, 1] on the integer lattice: latticeRandom at the four corners around
// (x, y), blended with smoothstep weights along x, then y. Pure arithmetic, any thread.
float valueNoise(float x, float y, uint32_t seed);
// Fractal sum of value noise over octaves, normalised to [0, 1]; 0 when octaves < 1.
float fbm(float x, float y, int octaves, int seed);

}  // namespace velko
