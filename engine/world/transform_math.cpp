#include "engine/world/transform_math.h"

namespace velko {

namespace {

constexpr float kTinyLength = 1e-12f;  // the same "no length" rule as normalize()

bool isZero(const Vec3& v) { return !(length(v) > kTinyLength); }

// Unit vector perpendicular to u (unit), as close as possible to the axis `prefer`.
Vec3 perpendicularTo(const Vec3& u, const Vec3& prefer, const Vec3& fallback) {
    Vec3 p = prefer - u * dot(prefer, u);
    if (isZero(p)) p = fallback - u * dot(fallback, u);
    return normalize(p);
}

// Completes a basis in which some columns are zero into a right-handed orthonormal one.
// With one zero column it is the cross product of the other two (in cyclic order); with
// two, the remaining column plus the canonical axis closest to perpendicular; with none
// left, the identity.
void completeBasis(Vec3 (&u)[3]) {
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    int zero = 0;
    for (const Vec3& c : u) zero += isZero(c) ? 1 : 0;
    if (zero == 0) return;
    if (zero == 1) {
        for (int i = 0; i < 3; ++i) {
            if (!isZero(u[i])) continue;
            u[i] = normalize(cross(u[(i + 1) % 3], u[(i + 2) % 3]));
        }
        // Two parallel survivors give no cross product: fall through to the one-column case.
        if (!isZero(u[0]) && !isZero(u[1]) && !isZero(u[2])) return;
        for (int i = 0; i < 3; ++i) {
            if (isZero(u[i])) continue;
            for (int j = 0; j < 3; ++j)
                if (j != i) u[j] = Vec3{};
            break;
        }
    }
    int keep = -1;
    for (int i = 0; i < 3; ++i)
        if (!isZero(u[i])) keep = i;
    if (keep < 0) {
        u[0] = axes[0];
        u[1] = axes[1];
        u[2] = axes[2];
        return;
    }
    const int a = (keep + 1) % 3;
    const int b = (keep + 2) % 3;
    u[a] = perpendicularTo(u[keep], axes[a], axes[b]);
    u[b] = normalize(cross(u[keep], u[a]));
}

}  // namespace

void decomposeMatrix(const Mat4& m, Vec3& translation, Quat& rotation, Vec3& scale) {
    translation = Vec3{m[12], m[13], m[14]};

    Vec3 c[3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    scale = Vec3{length(c[0]), length(c[1]), length(c[2])};
    if (dot(c[0], cross(c[1], c[2])) < 0.0f) scale.x = -scale.x;

    const float s[3] = {scale.x, scale.y, scale.z};
    for (int i = 0; i < 3; ++i)
        if (s[i] != 0.0f) c[i] = c[i] / s[i];
    completeBasis(c);

    Mat4 basis;
    for (int i = 0; i < 3; ++i) {
        basis[4 * i + 0] = c[i].x;
        basis[4 * i + 1] = c[i].y;
        basis[4 * i + 2] = c[i].z;
    }
    rotation = normalize(quatFromBasis(basis));
}

}  // namespace velko
