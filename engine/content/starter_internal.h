#pragma once
// Inside the starter assets: where the forest's trees and the scattered rocks go. The mesh
// builder appends one model per placement; the tests check the placements themselves.

#include "engine/core/math.h"

#include <vector>

namespace velko::starter {

// At most this many forest candidates are tried, and the forest stops at kForestTrees.
inline constexpr int kForestCandidates = 4000;
inline constexpr int kForestTrees = 240;
// Rock candidates tried on the ring around the island.
inline constexpr int kRockCandidates = 70;

// One accepted forest candidate.
struct TreePlacement {
    int candidate = 0;  // index i; also the tree builder's seed
    Vec3 position;      // ground point, sunk 0.3 m: (x, h - 0.3, z)
    float size = 0.0f;  // the tree's height parameter, 4.5 to 8.5
    float yaw = 0.0f;   // radians about +Y
    bool pine = false;  // else a round tree
};

// One placed rock.
struct RockPlacement {
    int candidate = 0;  // index k; also the rock's seed
    Vec3 position;
    Quat rotation;
    Vec3 scale;
};

// The forest, in placement order.
std::vector<TreePlacement> forestPlacements();
// The rocks, in candidate order.
std::vector<RockPlacement> rockPlacements();

}  // namespace velko::starter
