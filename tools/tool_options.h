#pragma once
// Option helpers shared by the tool programs: quality names as the user types them, and the lines
// that refuse a value, naming it and what is taken. View modes are read with viewModeFromWord
// (engine/render/settings.h), as every program reads them.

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

// The quality level a word names, kQualityAuto for "auto" (detected on the machine), or -1.
inline int findQuality(const std::string& word) {
    for (int q = 0; q < kQualityCount; ++q)
        if (simplify(word) == simplify(qualityName(q))) return q;
    return simplify(word) == "auto" ? kQualityAuto : -1;
}

// The refusal of a --quality value: the value and the words taken.
inline std::string qualityRefusal(const std::string& value) {
    return "--quality: " + quotedWord(value) + " is not a quality (" + qualityOptionWordList() + ")";
}

// The refusal of a --view value: the value and the words taken.
inline std::string viewModeRefusal(const std::string& value) {
    return "--view: " + quotedWord(value) + " is not a view mode (" + viewModeWordList(" or ") +
           ", or a mode's display name)";
}

}  // namespace velko::tools
