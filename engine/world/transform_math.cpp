#include "engine/world/transform_math.h"

#include <cfloat>
#include <cmath>

namespace velko {

namespace {

// A column shorter than this fraction of the longest one is taken as zero: its direction
// is rounding noise (a flattened parent under a turned child leaves ~1e-8).
constexpr double kZeroColumn = 1e-7;
// The mirror test is relative too: a determinant of rounding noise says nothing.
constexpr double kMirrorDeterminant = 1e-6;
// Stand-in length of a zero column along its own axis: it decides only the rotation about
// the axes that are left free, favouring the one closest to no rotation.
constexpr double kTieBreak = 1e-6;

// Eigenvector of the largest eigenvalue of a symmetric 4x4 matrix, by cyclic Jacobi
// rotations (exact enough in double for a 4x4 in a handful of sweeps). Ties go to the
// lowest index, so a zero matrix gives (1, 0, 0, 0).
void largestEigenvector(double a[4][4], double out[4]) {
    double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    for (int sweep = 0; sweep < 64; ++sweep) {
        double off = 0.0, total = 0.0;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) (i == j ? total : off) += a[i][j] * a[i][j];
        if (off <= 1e-30 * (total + off) || off == 0.0) break;
        for (int p = 0; p < 3; ++p)
            for (int q = p + 1; q < 4; ++q) {
                if (a[p][q] == 0.0) continue;
                // Rotation that zeroes a[p][q] (Golub & Van Loan, symmetric Schur 2x2).
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < 4; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 4; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 4; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (a[i][i] > a[best][best] + 1e-12 * std::fabs(a[best][best])) best = i;
    for (int k = 0; k < 4; ++k) out[k] = v[k][best];
}

// The proper rotation R that maximises trace(R^T N) for the basis columns n[i], i.e. the
// rotation of the polar decomposition (Horn 1987, "Closed-form solution of absolute
// orientation using unit quaternions": the quaternion is the top eigenvector of K).
// Defined for any N, rank-deficient ones included.
Quat closestRotation(const double n[3][3]) {
    // S[a][b] = sum over i of e_i[a] * n_i[b] = n[a][b].
    const double sxx = n[0][0], sxy = n[0][1], sxz = n[0][2];
    const double syx = n[1][0], syy = n[1][1], syz = n[1][2];
    const double szx = n[2][0], szy = n[2][1], szz = n[2][2];
    double k[4][4] = {
        {sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
        {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
        {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
        {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz},
    };
    double e[4];
    largestEigenvector(k, e);
    const double len = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3]);
    if (!(len > 0.0) || !std::isfinite(len)) return Quat{};
    const double sign = e[0] < 0.0 ? -1.0 : 1.0;  // one of the two equal quaternions, w >= 0
    Quat q;
    q.w = float(sign * e[0] / len);
    q.x = float(sign * e[1] / len);
    q.y = float(sign * e[2] / len);
    q.z = float(sign * e[3] / len);
    return normalize(q);
}

}  // namespace

void decomposeMatrix(const Mat4& m, Vec3& translation, Quat& rotation, Vec3& scale) {
    translation = Vec3{m[12], m[13], m[14]};

    // Double precision: a column of 1e30 floats has a length whose square overflows float.
    double c[3][3];
    double len[3];
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 3; ++r) c[i][r] = m[4 * i + r];
        len[i] = std::sqrt(c[i][0] * c[i][0] + c[i][1] * c[i][1] + c[i][2] * c[i][2]);
    }
    const double det = c[0][0] * (c[1][1] * c[2][2] - c[1][2] * c[2][1]) -
                       c[0][1] * (c[1][0] * c[2][2] - c[1][2] * c[2][0]) +
                       c[0][2] * (c[1][0] * c[2][1] - c[1][1] * c[2][0]);
    // A zero column has no direction, so a basis holding one is not called mirrored.
    const double longest = std::fmax(len[0], std::fmax(len[1], len[2]));
    bool anyZero = false;
    for (double l : len) anyZero |= !(l > kZeroColumn * longest);
    const bool mirrored = !anyZero && det < -kMirrorDeterminant * len[0] * len[1] * len[2];

    float s[3];
    for (int i = 0; i < 3; ++i) s[i] = std::isfinite(len[i]) ? float(std::fmin(len[i], double(FLT_MAX))) : FLT_MAX;
    if (mirrored) {
        s[0] = -s[0];
        for (double& v : c[0]) v = -v;
    }
    scale = Vec3{s[0], s[1], s[2]};

    // The rotation of the polar decomposition of the basis: for R * diag(scale) with any
    // non-negative scales it is R itself, and for sheared, flattened or parallel columns it
    // is the nearest rotation, with short columns weighing little.
    if (!(longest > 0.0) || !std::isfinite(longest)) {
        rotation = Quat{};
        return;
    }
    double n[3][3];
    for (int i = 0; i < 3; ++i) {
        const bool zero = !(len[i] > kZeroColumn * longest);
        for (int r = 0; r < 3; ++r) n[i][r] = zero ? (r == i ? kTieBreak : 0.0) : c[i][r] / longest;
    }
    rotation = closestRotation(n);
}

}  // namespace velko
