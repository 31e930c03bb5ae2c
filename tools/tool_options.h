#pragma once
// Option helpers shared by the tool programs: quality and view-mode names as the user types them,
// and the lines that refuse a value naming it and what is taken.

#include "engine/core/parse.h"
#include "engine/render/settings.h"

#include <cctype>
#include <string>

namespace velko::tools {

// Lower-case letters and digits only: "Motion Vectors" and "motion-vectors" both give
// "motionvectors".
inline std::string simplify(const std::string& s) {
    std::string out;
    for (char c : s)
        if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The quality level a word names, or -1.
inline int findQuality(const std::string& word) {
    for (int q = 0; q < kQualityCount; ++q)
        if (simplify(word) == simplify(qualityName(q))) return q;
    return -1;
}

// The view mode a word names, or -1.
inline int findViewMode(const std::string& word) {
    for (int v = 0; v < kViewModeCount; ++v)
        if (simplify(word) == simplify(viewModeName(v))) return v;
    return -1;
}

// The refusal of a --quality value: the value and the words taken.
inline std::string qualityRefusal(const std::string& value) {
    return "--quality: " + quotedWord(value) + " is not a quality (" + qualityWordList(" or ") + ")";
}

// The refusal of a --view value: the value and every view mode's name (as simplify reads them).
inline std::string viewModeRefusal(const std::string& value) {
    std::string names;
    for (int v = 0; v < kViewModeCount; ++v) names += std::string(v > 0 ? ", " : "") + viewModeName(v);
    return "--view: " + quotedWord(value) + " is not a view mode (" + names + "; case and blanks do not matter)";
}

}  // namespace velko::tools
