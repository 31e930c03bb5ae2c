#pragma once
// Option helpers shared by the tool programs: quality names as the user types them. View modes
// are read with viewModeFromWord (engine/render/settings.h), as every program reads them.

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

// The usage line of a refused "--view".
inline std::string viewModeChoices() { return "--view: " + viewModeWordList(" or ") + ", or a mode's display name"; }

}  // namespace velko::tools
