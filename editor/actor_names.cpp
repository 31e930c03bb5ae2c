// The index of actor names behind Editor::uniqueName.

#include "editor/actor_names.h"

#include "engine/world/scene.h"

#include <algorithm>

namespace velko {

void ActorNameIndex::sync(const Scene& scene) {
    const World& world = scene.world;
    const World::Pool<Name>* names = world.findPool<Name>();
    const size_t size = names != nullptr ? names->size() : 0;
    if (!mSynced || mStamp != world.releaseStamp || size < mIndexed) {
        // Released actors, another level, or a rename: the numbers known free may be wrong.
        mCount.clear();
        mNextNumber.clear();
        mIndexed = 0;
        mStamp = world.releaseStamp;
        mSynced = true;
    }
    for (; mIndexed < size; ++mIndexed) ++mCount[names->components[mIndexed].value];
}

bool ActorNameIndex::has(const std::string& name) const {
    const auto found = mCount.find(name);
    return found != mCount.end() && found->second != 0;
}

std::string ActorNameIndex::unique(const Scene& scene, const std::string& base) {
    sync(scene);
    if (!has(base)) return base;
    uint64_t& next = mNextNumber[base];
    uint64_t n = std::max<uint64_t>(next, 2);
    std::string candidate = base + std::to_string(n);
    while (has(candidate)) candidate = base + std::to_string(++n);
    // Every number below n is taken; n itself is free now and usually taken next.
    next = n;
    return candidate;
}

}  // namespace velko
