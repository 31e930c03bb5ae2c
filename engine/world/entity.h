#pragma once

#include <cstdint>

namespace velko {

// Entity id: slot index in bits 0-23, the slot's generation in bits 24-31.
// Only 0xFFFFFFFF is reserved (no entity); id 0 is an ordinary entity.
using Entity = uint32_t;

// The "no entity" id: never alive, every lookup of it answers null.
inline constexpr Entity kNoEntity = 0xFFFFFFFFu;
// Mask of the slot index inside an id.
inline constexpr uint32_t kEntityIndexMask = 0x00FFFFFFu;

constexpr uint32_t entityIndex(Entity e) { return e & kEntityIndexMask; }
constexpr uint8_t entityGeneration(Entity e) { return static_cast<uint8_t>(e >> 24); }
constexpr Entity makeEntity(uint32_t index, uint8_t generation) {
    return (index & kEntityIndexMask) | (static_cast<uint32_t>(generation) << 24);
}

}  // namespace velko
