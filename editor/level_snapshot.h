#pragma once
// A level text held for the undo history. Snapshots share their text: a snapshot taken after
// an actor was written at the level text's end keeps the text before it as the first part of
// one buffer with the snapshot before, so a run of placed actors costs neither a copy of the
// whole level per step nor its memory.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velko {

class LevelSnapshot {
public:
    LevelSnapshot() = default;
    LevelSnapshot(std::string text)  // NOLINT: a level text is a snapshot
        : mText(std::make_shared<std::string>(std::move(text))), mSize(mText->size()) {}
    LevelSnapshot(const char* text) : LevelSnapshot(std::string(text)) {}  // NOLINT: as above

    size_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    // The text; valid until a snapshot sharing its buffer is appended to.
    std::string_view view() const { return mText ? std::string_view(*mText).substr(0, mSize) : std::string_view(); }
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }  // NOLINT: reads where a level text is wanted

    // This text followed by `more`. When this snapshot ends its buffer, the new one shares it
    // (the text of every snapshot on it stays as it is); otherwise the text is copied.
    LevelSnapshot appended(std::string_view more) const {
        LevelSnapshot out;
        if (mText && mText->size() == mSize) {
            out.mText = mText;
        } else {
            out.mText = std::make_shared<std::string>(view());
        }
        out.mText->append(more);
        out.mSize = mSize + more.size();
        return out;
    }

    friend bool operator==(const LevelSnapshot& a, const LevelSnapshot& b) { return a.view() == b.view(); }
    friend bool operator==(const LevelSnapshot& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const LevelSnapshot& a, const char* b) { return a.view() == b; }

private:
    std::shared_ptr<std::string> mText;  // shared; this snapshot is its first mSize bytes
    size_t mSize = 0;
};

}  // namespace velko
