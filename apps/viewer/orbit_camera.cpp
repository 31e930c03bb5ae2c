/*
 * Fits a model to a fixed size and steers a camera round it. The viewer frames the model once,
 * then each frame lets updateOrbit change its yaw, pitch and zoom before placeOrbitCamera turns
 * them into a position. Nothing is kept here between calls.
 */
#include "apps/viewer/orbit_camera.h"

#include "engine/world/view.h"
#include "engine/platform/window.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

constexpr float kMinExtent = 0.0001f;       // smallest longest side a model is scaled from
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

ModelFraming frameModel(Vec3 boundsMin, Vec3 boundsMax) {
    const Vec3 e = boundsMax - boundsMin;
    const Vec3 c = (boundsMin + boundsMax) * 0.5f;
    ModelFraming f;
    f.scale = kFramedSize / std::max({e.x, e.y, e.z, kMinExtent});
    // The offset is in scaled units: y bounds 2 to 4, with 2 the longest side, give scale 0.8 and
    // offset -1.6, which brings the base to 0.
    f.position = Vec3{-c.x * f.scale, -boundsMin.y * f.scale, -c.z * f.scale};
    f.height = e.y * f.scale;
    f.radius = 0.5f * f.scale * std::max(length(e), kMinExtent);
    f.floorY = -kFloorGap * f.radius;
    return f;
}

void updateOrbit(const Input& input, bool headless, float dt, float& yaw, float& pitch, float& zoom,
                 bool& autoRotate) {
    // Each tap flips it, however many one frame saw.
    if (input.presses(Key::Space) % 2 == 1) autoRotate = !autoRotate;
    if (input.mouseDown[0]) {
        yaw -= 0.3f * input.mouseDelta.x;
        pitch = std::clamp(pitch + 0.2f * input.mouseDelta.y, kMinPitch, kMaxPitch);
        autoRotate = false;
    } else if (autoRotate && !headless) {
        yaw += 12.0f * dt;
    }
    // Above 12.5 notches in one frame the factor turns negative; the clamp makes that kMinZoom.
    zoom = std::clamp(zoom * (1.0f - 0.08f * input.wheel), kMinZoom, kMaxZoom);
}

void placeOrbitCamera(Camera& camera, float yaw, float pitch, float zoom, float modelHeight, float modelRadius) {
    // Radius 1, zoom 1 and a fovY of 35 degrees give about 3.65.
    const float distance = zoom * (modelRadius / std::tan(camera.fovY * 0.5f) * 1.15f);
    const float y = yaw * kDegreesToRadians;
    const float p = pitch * kDegreesToRadians;
    const float centre = modelHeight * 0.5f;
    camera.target = Vec3{0.0f, centre, 0.0f};
    camera.position = Vec3{std::sin(y) * std::cos(p) * distance, std::sin(p) * distance + centre,
                           std::cos(y) * std::cos(p) * distance};
}

}  // namespace velko
