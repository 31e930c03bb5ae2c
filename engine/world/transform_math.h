#pragma once

// Splitting matrices back into the translation, rotation and scale of a Transform.

#include "engine/core/math.h"

namespace velko {

// Splits the affine part of m (its three basis columns and translation column; the bottom
// row is ignored) so that Mat4::compose(translation, rotation, scale) rebuilds it when the
// basis is orthogonal. Scale is the length of each basis column (clamped to the largest
// float, so always finite), with x negated for a clearly mirrored basis so that the
// rotation stays proper. The rotation is the nearest proper rotation to the basis (that of
// its polar decomposition), so rank-deficient bases (zero or parallel columns) still give
// a usable rotation: zero columns give scale 0 on their axis, and the axes they leave free
// turn as little as possible.
void decomposeMatrix(const Mat4& m, Vec3& translation, Quat& rotation, Vec3& scale);

}  // namespace velko
