#pragma once
// The benchmark's scenes and scripted camera paths, as functions of the path progress p from 0
// to 1.

#include "apps/showcase/atelier.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"
#include "engine/world/view.h"

#include <vector>

namespace velko {

// Builds the scene measured: the Atelier (its sample models read from content/showcase) or the
// starter island, with its sun and environment.
void buildBenchScene(bool atelier, Assets& assets, Scene& scene, Sun& sun, Environment& environment);

// Progress along the path at frame i of a level with `measuredFrames` (at least 2) measured
// frames: 0 through the warm-up, rising evenly over the measured frames, 1 in the trailing ones.
float benchPathProgress(int frame, int measuredFrames);

// The island flight: 140 degrees around a target that drifts from (-14, 6, 20) to (-6, 6, 10),
// from 150 m out and 76 m up, down to 40 m out and 24 m up at mid-path, and back out.
Camera islandBenchCamera(float p);

// The Atelier flight through its shots (at least two): p spreads evenly over the gaps between
// them, each gap eased in and out (smoothstep) on position, target and field of view; exactly
// on the first shot at p = 0 and on the last at p = 1. The shots' focus is not used.
Camera atelierBenchCamera(const std::vector<ShowcaseShot>& shots, float p);

}  // namespace velko
