// The Atelier's camera shots and its per-frame animation.
#include "apps/showcase/atelier.h"

#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <cmath>

namespace velko {

// Supplies a fixed list of camera shots and animates two scene entities for a given time. The list
// is built on the first call and handed out by reference. The animation derives its values from t
// and keeps nothing between calls, so frames can be skipped or replayed.
const std::vector<ShowcaseShot>& atelierShots() {
    static const std::vector<ShowcaseShot> shots = {
        {"hall", {4.3f, 1.75f, 5.4f}, {-1.2f, 1.15f, -1.8f}, 62.0f, 0.0f},
        {"windows", {2.6f, 1.45f, 2.6f}, {-5.0f, 1.9f, -1.0f}, 62.0f, 0.0f},
        {"hearth", {1.5f, 1.25f, -2.3f}, {-0.05f, 0.75f, -5.6f}, 52.0f, 0.0f},
        {"chess", {0.95f, 1.05f, 0.85f}, {0.32f, 0.86f, 0.28f}, 40.0f, 0.88f},
        {"floor", {1.6f, 0.32f, 5.3f}, {-2.6f, 0.6f, -2.0f}, 60.0f, 0.0f},
    };
    return shots;
}

void updateAtelier(Scene& scene, float t) {
    if (Transform* fox = scene.world.get<Transform>(scene.find("Fox"))) {
        // At 0.34 radians per second a lap takes about 18.5 seconds; at t = 0 the fox is at (2.9,
        // 0, 0.3), facing +z.
        const float s = std::sin(0.34f * t), c = std::cos(0.34f * t);
        fox->position = Vec3{0.6f + 2.3f * c, 0.0f, 0.3f + 2.9f * s};
        // Facing along the path: the ellipse's tangent (heading 0 looks along +z).
        const float heading = std::atan2(-2.3f * s, 2.9f * c);
        fox->rotation = Quat{0.0f, std::sin(heading / 2.0f), 0.0f, std::cos(heading / 2.0f)};
    }
    if (Light* fire = scene.world.get<Light>(scene.find("Fire"))) {
        // The two sine terms together move the 0.82 base by at most 0.16.
        fire->intensity = 22.0f * (0.82f + 0.1f * std::sin(7.3f * t) + 0.06f * std::sin(13.1f * t + 1.3f) +
                                   0.05f * valueNoise(9.0f * t, 0.5f, 3));
        fire->position = Vec3{0.03f * std::sin(5.0f * t), 0.15f + 0.02f * std::sin(8.0f * t), 0.3f};
    }
}

}  // namespace velko
