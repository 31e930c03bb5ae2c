#pragma once
// The names the level's actors have, as a lookup for making new names unique: "Cube" when no
// actor is called that, else "Cube" followed by the lowest number from 2 up that no actor has.
// The index follows the scene by itself: actors created since it last looked are taken in as
// they come (the Name pool only grows at its end while no actor is released), and a release,
// a replaced level or a rename (`forget`) has it read every name again on its next use. So
// placing one more actor costs the same however many there are.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace velko {

class Scene;

class ActorNameIndex {
public:
    // `base` when no actor has that name, else base + "2", base + "3", ...: the first that
    // no actor has.
    std::string unique(const Scene& scene, const std::string& base);
    // Reads every name again on next use: call after renaming an actor.
    void forget() { mSynced = false; }

private:
    void sync(const Scene& scene);
    // Whether an actor had this name when the index was last synced.
    bool has(const std::string& name) const;

    bool mSynced = false;
    uint64_t mStamp = 0;      // the World's release stamp when the index was built
    size_t mIndexed = 0;      // names taken in: a prefix of the Name pool
    std::unordered_map<std::string, uint32_t> mCount;  // actors per name
    // Per base name: every base + k for 2 <= k < the value is an actor's name.
    std::unordered_map<std::string, uint64_t> mNextNumber;
};

}  // namespace velko
