#pragma once
// The starter island's landscape and low-polygon models: the height and colour fields of the
// terrain (pure functions of world position), the integer lattice hash that every random
// choice of the island draws from, and the rock, tree, windmill, boat and house builders.
//
// Units are metres, +Y is up, the island is centred on the origin. Everything here is
// deterministic: the same arguments give the same result on every run and in every program.
// The mesh builders return smooth-shaded meshes; the starter assets flatten them.

#include "engine/gpu/mesh_data.h"
#include "engine/core/math.h"

#include <cstdint>

namespace velko {

// --- Terrain ---

// The engine's lattice hash in [0, 1] (latticeRandom) under the island's older name. As a
// random stream: ix the index of the thing placed, iy the stream number of one independent
// choice, seed a constant per family of objects.
inline float hash01(int32_t ix, int32_t iy, uint32_t seed) { return latticeRandom(ix, iy, static_cast<int32_t>(seed)); }

// Ground height at (x, z): mountains, ridges and a hill inside an island mask of radius
// 112 m, a plateau pulled towards 6 m around (-22, 26), and sea floor at -12 far out.
float islandHeight(float x, float z);

// Ground colour at (x, z) for height = islandHeight(x, z) and slope = 1 - the unit surface
// normal's y: sea floor, wet sand, beach, then grass, dry meadow, rock and snow on land.
// islandHeight and islandColor fit makeTerrain's callbacks as they are.
Vec3 islandColor(float x, float z, float height, float slope);

// A lumpy rock of radius about 1 (every vertex 0.75 to 1.2 from the origin).
MeshData makeRock(uint32_t seed);

// --- Buildings and plants ---

// Pine: trunk and three stacked cones of height `height`; the leaf shade varies with seed.
MeshData makePineTree(float height, uint32_t seed);
// Broadleaf: trunk, a squashed crown and a smaller top; the crown shade varies with seed.
MeshData makeRoundTree(float height, uint32_t seed);
// The windmill's tower: 15.2 m high, door facing +Z; the blades are a separate mesh.
MeshData makeWindmillTower();
// Sail boat, bow towards +Z, bottom at y = 0.
MeshData makeBoat();
// House of seeded size, colours and roof: door and two windows on its +Z side, ridge 2.2 m
// above the wall top, chimney at the back.
MeshData makeHouse(uint32_t seed);

// Size of the house that makeHouse(seed) builds, metres.
struct HouseSize {
    float width = 0.0f;   // along x, 5 to 7
    float depth = 0.0f;   // along z, 4 to 5.5
    float height = 0.0f;  // wall height, 3 to 4
};
HouseSize houseSize(uint32_t seed);

}  // namespace velko
