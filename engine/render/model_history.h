#pragma once
// One frame of model matrices by object id, for the renderer's motion history.

#include "engine/core/math.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velko {

// Model matrices by object id for one frame, in a flat array whose capacity survives
// between frames, so a steady scene records its history without allocating. Recording
// appends; seal() sorts by id, keeping the last record of an id, and find() searches a
// sealed history.
class ModelHistory {
public:
    void record(uint64_t id, const Mat4& model);
    void seal();
    // The matrix recorded for id in a sealed history, or null.
    const Mat4* find(uint64_t id) const;

    bool empty() const { return mEntries.empty(); }
    size_t size() const { return mEntries.size(); }
    void clear() { mEntries.clear(); }  // keeps the capacity
    void swap(ModelHistory& other) noexcept { mEntries.swap(other.mEntries); }

private:
    struct Entry {
        uint64_t id;
        uint32_t order;  // recording order, so that the last record of an id wins
        Mat4 model;
    };
    std::vector<Entry> mEntries;
};

}  // namespace velko
