#pragma once
// What the panels around the viewport compute apart from drawing: the rows of the menus and
// toolbar popups, the content browser's folders, filter and waveform bars, and the output
// log's line times, prefixes and colours. The panels themselves are members of
// velko::Editor (menus.cpp, toolbar.cpp, content_browser.cpp, output_log.cpp).

#include "engine/core/math.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velko {

struct ContentItem;
class UiContext;

// One row of a menu or a toolbar popup. Only enabled items act; their action runs after the
// click has closed the menus, so an action may open another popup.
struct MenuRow {
    enum class Kind : int { Item, Heading, Separator };
    Kind kind = Kind::Item;
    std::string label;     // the item's text, or the heading's
    std::string shortcut;  // shown right-aligned; display only
    int icon = 0;          // icon kind, 0 none (33 is the check mark)
    bool enabled = true;
    std::function<void()> action;

    static MenuRow heading(std::string text) { return {Kind::Heading, std::move(text), {}, 0, false, {}}; }
    static MenuRow separator() { return {Kind::Separator, {}, {}, 0, false, {}}; }
};

// Draws the rows `build` gives inside an open popup. After an item acted the rows are built
// again, so the rows below it show the state the action left (a check mark moves at once).
void drawMenuRows(UiContext& ui, const std::function<std::vector<MenuRow>()>& build);

// The menu bar's titles, in order; each is also the name of its popup.
inline constexpr const char* kMainMenuTitles[] = {"File", "Edit", "Window", "Tools", "Build", "Select", "Actor", "Help"};

// --- Content browser ---

// The folder tree of the content list: every folder of an item and every part of one that
// ends before a "/", once each, in byte order ("Island/Landscape" gives "Island" and
// "Island/Landscape").
std::vector<std::string> contentFolders(const std::vector<ContentItem>& items);
// Tree depth of a folder row: its "/" count + 1 (the "All" row is depth 0).
int contentFolderDepth(const std::string& folder);
// The text of a folder row: the part after the last "/".
std::string contentFolderLeaf(const std::string& folder);
// True when another folder of the sorted list lies below `folder`.
bool contentFolderHasChildren(const std::vector<std::string>& folders, const std::string& folder);
// "Content  >  " + the folder.
std::string contentBreadcrumb(const std::string& folder);
// Whether a tile shows: its folder is `folder`, lies below it, or `folder` is "All"; and its
// name contains the search text (any letter case).
bool contentItemVisible(const ContentItem& item, const std::string& folder, const std::string& search);

// Number of bars of a sound tile's waveform.
inline constexpr int kWaveformBars = 54;
// The bar heights (pixels) of a waveform drawn `areaHeight` high from n samples: bar i covers
// samples [i * step, (i + 1) * step) with step = n / 54 when n > 107, else 1, and stands
// peak * areaHeight * 0.8 high, the peak taken over every 7th sample of its range; bars of
// an empty range, or no higher than 1, are 1 pixel high.
std::vector<float> waveformHeights(const float* samples, size_t n, float areaHeight);

// --- Output log ---

// "[%7.2f]" of the entry's time.
std::string logTimeText(double time);
// "LogVelko: Error: ", "LogVelko: Warning: " or "LogVelko: " for a LogLevel value.
const char* logLinePrefix(int level);
// The colour of a line of that level.
Vec4 logLineColor(int level);

// The menu bar's own state between frames.
struct MenuBarState {
    size_t titlesShown = 8;  // menu titles with room in the bar, from the first
    float moreLeft = 0.0f;   // left of the "..." title holding the others
};

// The status bar's console field: the lines Enter handed over this frame (kept to reuse
// their storage); and a start-up failure the window's user should see (a level that could not
// be opened), shown in place of the summary until a level opens.
struct StatusBarState {
    std::vector<std::string> consoleEntered;
    std::string notice;
};

// The output log's own state between frames (besides the count of entries it saw).
struct OutputLogState {
    double seenTime = -1.0;  // time of the newest entry the log saw
};

}  // namespace velko
