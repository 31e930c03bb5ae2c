#pragma once
// The benchmark's scripted camera paths, as functions of the path progress p from 0 to 1.

#include "engine/render/view.h"

namespace velko {

// Progress along the path at frame i of a level with `measuredFrames` (at least 2) measured
// frames: 0 through the warm-up, rising evenly over the measured frames, 1 in the trailing ones.
float benchPathProgress(int frame, int measuredFrames);

// The island flight: 140 degrees around a target that drifts from (-14, 6, 20) to (-6, 6, 10),
// from 150 m out and 76 m up, down to 40 m out and 24 m up at mid-path, and back out.
Camera islandBenchCamera(float p);

}  // namespace velko
