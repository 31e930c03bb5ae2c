#include "engine/render/model_history.h"

#include <algorithm>

namespace velko {

void ModelHistory::record(uint64_t id, const Mat4& model) {
    mEntries.push_back(Entry{id, static_cast<uint32_t>(mEntries.size()), model});
}

void ModelHistory::seal() {
    // std::sort, not stable_sort: the order field makes it deterministic and it needs no
    // temporary buffer.
    std::sort(mEntries.begin(), mEntries.end(), [](const Entry& a, const Entry& b) {
        return a.id != b.id ? a.id < b.id : a.order < b.order;
    });
    size_t kept = 0;
    for (size_t i = 0; i < mEntries.size(); ++i) {
        if (i + 1 < mEntries.size() && mEntries[i + 1].id == mEntries[i].id) continue;  // a later one wins
        mEntries[kept++] = mEntries[i];
    }
    mEntries.resize(kept);
}

const Mat4* ModelHistory::find(uint64_t id) const {
    auto it = std::lower_bound(mEntries.begin(), mEntries.end(), id,
                               [](const Entry& e, uint64_t key) { return e.id < key; });
    return it != mEntries.end() && it->id == id ? &it->model : nullptr;
}

}  // namespace velko
