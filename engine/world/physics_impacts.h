#pragma once

// The impact list shared between the physics library's contact callback and the main
// thread. Kept apart from the library so its rules (threshold, cap, locking) stand alone.

#include "engine/world/physics.h"
#include "engine/core/math.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace velko {

// Contacts closing at kImpactMinSpeed or more, at most kMaxImpacts between two takes.
class ImpactList {
public:
    static constexpr float kImpactMinSpeed = 1.0f;  // m/s
    static constexpr size_t kMaxImpacts = 64;

    ImpactList() { mImpacts.reserve(kMaxImpacts); }

    // A new contact between bodies moving at velocityA and velocityB (m/s; a static body's
    // is zero) with world-space normal `normal` and contact point `point` on body A. Keeps it
    // when |(velocityA - velocityB) . normal| reaches the threshold and the list has room.
    // Safe from any thread.
    void record(Vec3 velocityA, Vec3 velocityB, Vec3 normal, Vec3 point);
    // Moves the list out and leaves it empty.
    std::vector<Impact> take();

private:
    std::mutex mMutex;             // guards mImpacts (callback threads vs the main thread)
    std::vector<Impact> mImpacts;  // at most kMaxImpacts
};

}  // namespace velko
