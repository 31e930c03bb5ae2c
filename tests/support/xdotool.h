#pragma once
// Tests that type into real windows with xdotool: why they cannot run here, if they cannot.

#include <cstdlib>
#include <string>

namespace velko::test {

// Empty when an X server is offered (DISPLAY) and xdotool runs; otherwise the reason. Callers
// fail with it when VELKO_REQUIRE_X is set (CI) and skip otherwise.
inline std::string whyNoXdotool() {
    if (std::getenv("DISPLAY") == nullptr) return "no X server (DISPLAY unset)";
    if (std::system("xdotool version >/dev/null 2>&1") != 0) return "xdotool is missing (scripts/setup.sh installs it)";
    return {};
}

}  // namespace velko::test
