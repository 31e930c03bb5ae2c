#include "apps/bench/bench_paths.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr float kDegrees = 0.017453292f;  // radians per degree

Camera pathCamera(Vec3 position, Vec3 target, float fovY) {
    Camera camera;
    camera.position = position;
    camera.target = target;
    camera.up = Vec3{0.0f, 1.0f, 0.0f};
    camera.fovY = fovY;
    camera.nearPlane = 0.1f;
    camera.farPlane = 2000.0f;
    return camera;
}

}  // namespace

float benchPathProgress(int frame, int measuredFrames) {
    const int last = measuredFrames - 1;
    return static_cast<float>(std::min(std::max(frame, 0), last)) / static_cast<float>(last);
}

Camera islandBenchCamera(float p) {
    const float a = (200.0f + 140.0f * p) * kDegrees;
    const float e = std::sin(3.14159f * p);
    const float r = 150.0f - 110.0f * e;
    const Vec3 target{8.0f * p - 14.0f, 6.0f, 20.0f - 10.0f * p};
    const Vec3 position{target.x + r * std::sin(a), 76.0f - 52.0f * e, target.z + r * std::cos(a)};
    return pathCamera(position, target, 0.9599311f);
}

}  // namespace velko
