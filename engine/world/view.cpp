#include "engine/world/view.h"

namespace velko {

Sun normalizedSun(const Sun& sun) {
    Sun out = sun;
    float len = length(sun.direction);
    out.direction = len > 1e-12f ? sun.direction / len : Vec3{};
    return out;
}

}  // namespace velko
