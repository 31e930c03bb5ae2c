#pragma once
// The tests' own model of what the editor's viewport shows: the camera the editor builds from
// its position, yaw and pitch (60 degree lens, near 0.1, far 3000), the viewport rectangle of
// a window with the right column shown, and the pixel where a world point appears. Tests work
// out where to click from a known actor position with it instead of guessing coordinates.
// Written from the conventions (OpenGL clip space, +y up, heading 0 looking along +z), not from
// the editor's code, so a fault in either shows as a disagreement.

#include "engine/core/math.h"

#include <cmath>
#include <utility>

namespace velko::test {

struct ViewportView {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;  // viewport rectangle, window pixels
    Vec3 eye;
    float yawDegrees = 0.0f, pitchDegrees = 0.0f;

    Vec3 forward() const {
        const float yaw = yawDegrees * kDegToRad, pitch = pitchDegrees * kDegToRad;
        return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    }
    Vec3 right() const { return normalize(cross(forward(), {0.0f, 1.0f, 0.0f})); }
    Vec3 up() const { return cross(right(), forward()); }

    // Clip-space position of a world point.
    Vec4 clip(Vec3 p) const {
        const Vec3 d = p - eye;
        const Vec3 view{dot(d, right()), dot(d, up()), -dot(d, forward())};  // camera looks down -z
        const float n = 0.1f, f = 3000.0f;
        const float t = std::tan(0.5f * 1.047198f);
        const float aspect = std::floor(w) / std::floor(h);  // the renderer's whole-pixel size
        return {view.x / (t * aspect), view.y / t, (f + n) / (n - f) * view.z + 2.0f * f * n / (n - f), -view.z};
    }
    // The window pixel of a world point in front of the camera.
    Vec2 pixelOf(Vec3 p) const {
        const Vec4 c = clip(p);
        return {x + w * (0.5f + 0.5f * c.x / c.w), y + h * (0.5f - 0.5f * c.y / c.w)};
    }
    // The world direction (unit) of the ray through a window pixel.
    Vec3 rayThrough(Vec2 pixel) const {
        const float t = std::tan(0.5f * 1.047198f);
        const float aspect = std::floor(w) / std::floor(h);
        const float nx = (pixel.x - x) / w * 2.0f - 1.0f, ny = 1.0f - (pixel.y - y) / h * 2.0f;
        return normalize(forward() + right() * (nx * t * aspect) + up() * (ny * t));
    }
    Vec2 centre() const { return {x + 0.5f * w, y + 0.5f * h}; }
};

// The view of a window of that size (right column 380 wide with its 3 pixel bar, menu bar and
// toolbar 74 above, status bar 28 below) from a camera position, yaw and pitch in degrees.
inline ViewportView viewportView(int windowWidth, int windowHeight, Vec3 eye, float yawDegrees, float pitchDegrees) {
    ViewportView v;
    v.x = 0.0f;
    v.y = 74.0f;
    v.w = static_cast<float>(windowWidth) - 383.0f;
    v.h = static_cast<float>(windowHeight) - 102.0f;
    v.eye = eye;
    v.yawDegrees = yawDegrees;
    v.pitchDegrees = pitchDegrees;
    return v;
}

// Whether the ray from `origin` along unit `direction` hits the axis-aligned box.
inline bool rayHitsBox(Vec3 origin, Vec3 direction, Vec3 boxMin, Vec3 boxMax) {
    float near = -1e30f, far = 1e30f;
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z}, hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(d[i]) < 1e-12f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return false;
            continue;
        }
        float a = (lo[i] - o[i]) / d[i], b = (hi[i] - o[i]) / d[i];
        if (a > b) std::swap(a, b);
        near = std::fmax(near, a);
        far = std::fmin(far, b);
    }
    return near <= far && far > 0.0f;
}

}  // namespace velko::test
