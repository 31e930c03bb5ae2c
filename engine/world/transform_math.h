#pragma once

// Splitting matrices back into the translation, rotation and scale of a Transform.

#include "engine/core/math.h"

namespace velko {

// Splits the affine part of m (its three basis columns and translation column; the bottom
// row is ignored) so that Mat4::compose(translation, rotation, scale) rebuilds it when the
// basis is orthogonal. Scale is the length of each basis column, with x negated for a
// mirrored basis so that the rotation stays proper. A zero-length column gives scale 0 on
// that axis; the rotation is then completed from the remaining columns.
void decomposeMatrix(const Mat4& m, Vec3& translation, Quat& rotation, Vec3& scale);

}  // namespace velko
