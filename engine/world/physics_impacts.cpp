#include "engine/world/physics_impacts.h"

#include <cmath>
#include <utility>

namespace velko {

void ImpactList::record(Vec3 velocityA, Vec3 velocityB, Vec3 normal, Vec3 point) {
    const float speed = std::fabs(dot(velocityA - velocityB, normal));
    if (!(speed >= kImpactMinSpeed)) return;  // NaN speeds are dropped too
    // A body whose motion stopped being a number is no sound at a place that is none.
    if (!std::isfinite(speed) || !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) return;
    std::lock_guard<std::mutex> lock(mMutex);
    if (mImpacts.size() < kMaxImpacts) mImpacts.push_back(Impact{point, speed});
}

std::vector<Impact> ImpactList::take() {
    std::vector<Impact> out;
    out.reserve(kMaxImpacts);
    std::lock_guard<std::mutex> lock(mMutex);
    std::swap(out, mImpacts);  // the fresh, reserved vector stays behind
    return out;
}

}  // namespace velko
