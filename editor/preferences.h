#pragma once
// The editor's preferences (engine/core/preferences.h) and the file they are kept in:
// "$XDG_CONFIG_HOME/velko/editor.prefs".

#include "engine/core/preferences.h"

#include <string>

namespace velko {

// The editor's preferences and the file they are kept in.
struct PreferencesFile {
    Preferences values;  // the user's choices kept between runs
    std::string path;    // their file; empty: none (headless runs), and none is written
    bool pendingWrite = false;  // the preferences panel changed a value not written yet
};

}  // namespace velko
