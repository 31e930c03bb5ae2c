#pragma once
// Procedural shape builders. Each returns a new mesh with every tangent zero (w = 0, computed
// at upload) and no skin weights.
//
// Counts below 1 are raised to 1 (plane, sphere, cylinder), so no count divides by zero;
// makeTerrain with fewer than one cell and makeIcosphere's subdivisions are described below.

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"

#include <functional>

namespace velko {

// Box of full edge lengths size centred on the origin: 24 vertices (four per face, each face
// mapping the whole texture), 12 triangles facing outward.
MeshData makeBox(const Vec3& size, const Vec3& color);

// Grid in the y = 0 plane centred on the origin, facing +Y:
// (segmentsX + 1) x (segmentsZ + 1) vertices, two triangles per cell.
MeshData makePlane(float sizeX, float sizeZ, int segmentsX, int segmentsZ, const Vec3& color);

// UV sphere centred on the origin: (rings + 1) x (segments + 1) vertices (the u seam is
// doubled), one triangle per segment in the two pole bands and two in the others.
MeshData makeSphere(float radius, int segments, int rings, const Vec3& color);

// Cylinder, cone (radiusTop 0) or frustum around +Y from y = 0 to y = height: side, then the
// bottom cap (when radiusBottom > 0), then the top cap (when radiusTop > 0). With height 0
// the side normals take their limit: straight up or down when the radii differ, outward
// when they are equal.
MeshData makeCylinder(float radiusBottom, float radiusTop, float height, int segments, const Vec3& color);

// Square height field of side size centred on the origin, (cells + 1)^2 vertices. height is
// called (cells + 1)^2 times row by row, then color once per vertex in the same order with
// (x, z, height, slope), slope = 1 - the normal's y. cells < 1 gives an empty mesh without
// calling either callback.
MeshData makeTerrain(float size, int cells, const std::function<float(float x, float z)>& height,
                     const std::function<Vec3(float x, float z, float height, float slope)>& color);

// Geodesic sphere: an icosahedron subdivided `subdivisions` times (none when 0 or less), with
// vertices shared between faces (12, 42, 162, 642, ... vertices).
MeshData makeIcosphere(float radius, int subdivisions, const Vec3& color);

}  // namespace velko
