#pragma once
// velko-viewer's framing of a model and its orbit camera.

#include "engine/world/model.h"
#include "engine/core/math.h"

namespace velko {

struct Camera;
struct Input;

// Longest side of a framed model, world units.
inline constexpr float kFramedSize = 1.6f;

// Where a model goes so that it stands on y = 0, centred on the y axis, its longest side
// kFramedSize long, and where the floor goes under it.
struct ModelFraming {
    float scale = 1.0f;             // uniform scale of the root
    Vec3 position{0.0f, 0.0f, 0.0f};  // root position
    float height = 1.0f;            // model height after scaling
    float radius = 1.0f;            // half the diagonal of the bounds after scaling
    float floorY = -kFloorGap;      // height of the floor plane: kFloorGap * radius below y = 0
};

// Framing of a model whose bounds (model space) run from `boundsMin` to `boundsMax`. The
// longest extent counts as at least 0.0001, and so does the diagonal, so that a model of a
// single point gets a camera distance above zero.
ModelFraming frameModel(Vec3 boundsMin, Vec3 boundsMax);

// Orbit limits.
inline constexpr float kMinPitch = -10.0f;   // degrees
inline constexpr float kMaxPitch = 80.0f;
inline constexpr float kMinZoom = 0.3f;
inline constexpr float kMaxZoom = 4.0f;

// One frame of the orbit controls: Space flips auto-rotation; a left-button drag turns the
// orbit (0.3 degrees per pixel across, 0.2 up and down, pitch clamped) and stops
// auto-rotation; otherwise auto-rotation turns 12 degrees a second, never when headless;
// the wheel scales the zoom by 1 - 0.08 per notch, clamped to kMinZoom..kMaxZoom.
void updateOrbit(const Input& input, bool headless, float dt, float& yaw, float& pitch, float& zoom,
                 bool& autoRotate);

// Places the camera on the orbit: it looks at half the model's height on the y axis from
// zoom times the distance at which the framed model's sphere fills the view (with 15% room).
// Angles in degrees; the camera's fovY must be set.
void placeOrbitCamera(Camera& camera, float yaw, float pitch, float zoom, float modelHeight, float modelRadius);

}  // namespace velko
