/*
 * Builds the scene to measure and computes the camera for each frame. benchPathProgress turns a
 * frame index into p, and one of the two flight functions turns p into a camera. Nothing here
 * depends on elapsed time, so every quality level is drawn from the same viewpoints however fast
 * it runs.
 */
#include "apps/bench/bench_paths.h"

#include "engine/content/starter.h"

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

// a (weight 0) to b (weight 1), exact at both ends.
float mix(float a, float b, float w) { return a * (1.0f - w) + b * w; }
Vec3 mix(const Vec3& a, const Vec3& b, float w) { return Vec3{mix(a.x, b.x, w), mix(a.y, b.y, w), mix(a.z, b.z, w)}; }

}  // namespace

void buildBenchScene(bool atelier, Assets& assets, Scene& scene, Sun& sun, Environment& environment) {
    if (atelier) {
        buildAtelierAssets(assets, "content/showcase");
        buildAtelierWorld(scene, assets, sun, environment);
    } else {
        installStarterAssets(assets);
        buildStarterLevel(scene, assets, sun, environment, false);
    }
}

// With 120 measured frames the divisor is 119: frame 0 gives 0, frame 119 gives 1, and the clamp
// holds frame -8 at 0 and frame 125 at 1.
float benchPathProgress(int frame, int measuredFrames) {
    const int last = measuredFrames - 1;
    return static_cast<float>(std::min(std::max(frame, 0), last)) / static_cast<float>(last);
}

Camera islandBenchCamera(float p) {
    const float a = (200.0f + 140.0f * p) * kDegrees;
    // Half a sine wave, about 0 at both ends and 1 at p = 0.5, where the radius is 150 - 110 = 40
    // and the height 76 - 52 = 24.
    const float e = std::sin(3.14159f * p);
    const float r = 150.0f - 110.0f * e;
    const Vec3 target{8.0f * p - 14.0f, 6.0f, 20.0f - 10.0f * p};
    // The radius is horizontal, and the height is absolute rather than added to the target's.
    const Vec3 position{target.x + r * std::sin(a), 76.0f - 52.0f * e, target.z + r * std::cos(a)};
    return pathCamera(position, target, 0.9599311f);
}

Camera atelierBenchCamera(const std::vector<ShowcaseShot>& shots, float p) {
    const int n = static_cast<int>(shots.size());
    const float s = static_cast<float>(n - 1) * p;
    // At p = 1 the floor would pick the last shot, which has no successor. With five shots s is 4,
    // the cap gives k = 3, and f becomes 1, which lands on the last shot.
    const int k = std::min(static_cast<int>(std::floor(s)), n - 2);
    const float f = s - static_cast<float>(k);
    // The slope is zero at f = 0 and f = 1, so the camera slows to rest at each shot; f = 0.25
    // gives 2.5 x 0.0625 = 0.156.
    const float w = (3.0f - 2.0f * f) * f * f;
    const ShowcaseShot& a = shots[static_cast<size_t>(k)];
    const ShowcaseShot& b = shots[static_cast<size_t>(k + 1)];
    return pathCamera(mix(a.position, b.position, w), mix(a.target, b.target, w), mix(a.fovDeg, b.fovDeg, w) * kDegrees);
}

}  // namespace velko
