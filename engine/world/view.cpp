/*
 * Turns aiming angles into a unit vector and normalises a sun's direction on a copy.
 */
#include "engine/world/view.h"

#include <cmath>

namespace velko {

Vec3 forwardFromAngles(float yawDegrees, float pitchDegrees) {
    constexpr float kDegreesToRadians = 0.017453292f;
    const float yaw = yawDegrees * kDegreesToRadians, pitch = pitchDegrees * kDegreesToRadians;
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

Sun normalizedSun(const Sun& sun) {
    Sun out = sun;
    float len = length(sun.direction);
    // A NaN length also fails this test and gives the zero vector.
    out.direction = len > 1e-12f ? sun.direction / len : Vec3{};
    return out;
}

}  // namespace velko
