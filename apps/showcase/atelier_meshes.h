#pragma once
// The Atelier's procedural geometry: the room (floor, walls with two window openings,
// woodwork, hearth, mantel, courtyard ground) and its hand-made props (logs, embers, table,
// shelves, plinth, rug, candle and flame, ball, vase, courtyard tree), in metres with +y up.
// The room's inside spans x -5..5 and z -6..6, floor at y = 0, ceiling at 4.5; the hearth
// stands against the wall at z = -6 and the windows are in the wall at x = -5.3..-5.

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"

#include <string>
#include <vector>

namespace velko {

class Assets;

// One Atelier mesh before upload: registry name, source group and data.
struct AtelierMesh {
    std::string name;
    std::string group;  // "Atelier/Room" or "Atelier/Props"
    MeshData data;
};

// Appends an axis-aligned white box spanning the two corners.
void addBox(MeshData& mesh, const Vec3& minCorner, const Vec3& maxCorner);

// The 17 meshes in registration order, built on the CPU (no GL needed).
std::vector<AtelierMesh> makeAtelierMeshes();

// Uploads and registers the 17 meshes under their names; again re-uploads them in place.
void buildAtelierMeshes(Assets& assets);

}  // namespace velko
