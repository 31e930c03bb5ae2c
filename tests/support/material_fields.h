#pragma once
// A material or its glTF block with one field, of whatever kind, changed, by its place in the
// record's walk (forEachMaterialField, forEachMaterialExtension): for the tests that change
// each field in turn and expect every key and writer that walks the record to see it.

#include "engine/world/material.h"

#include <cstddef>
#include <cstdint>

namespace velko::test {

// Changes a field so that it differs, whatever it held: numbers by more than a key's
// quantum, flags flipped, colours and uv transforms in their last component, a map to `map`
// (which must differ from what the field holds), the block pointer to `block`.
struct FieldChanger {
    Texture* map = nullptr;
    const MaterialExtensions* block = nullptr;

    void operator()(bool& b) const { b = !b; }
    void operator()(uint16_t& bits) const { bits = static_cast<uint16_t>(bits * 2u + 1u); }
    void operator()(float& f) const { f = f * 2.0f + 1.5f; }
    void operator()(Vec3& v) const { v.z = v.z * 2.0f + 1.5f; }
    void operator()(UvTransform& t) const { t.scale.y = t.scale.y * 2.0f + 1.5f; }
    void operator()(Texture*& t) const { t = map; }
    void operator()(const MaterialExtensions*& e) const { e = block; }
};

// The fields a walk visits.
template <class Record, class Walk>
size_t walkedFields(Walk walk) {
    Record r{};
    size_t n = 0;
    walk(r, [&n](auto&) { ++n; });
    return n;
}

// `record` with field number `k` of `walk` changed by `change`.
template <class Record, class Walk>
Record withFieldChanged(Record record, size_t k, Walk walk, const FieldChanger& change) {
    size_t i = 0;
    walk(record, [&](auto& field) {
        if (i++ == k) change(field);
    });
    return record;
}

inline constexpr auto kMaterialWalk = [](auto& m, auto&& visit) { forEachMaterialField(m, visit); };
inline constexpr auto kExtensionWalk = [](auto& e, auto&& visit) { forEachMaterialExtension(e, visit); };

}  // namespace velko::test
