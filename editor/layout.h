#pragma once
// How the editor window is divided at any size it accepts (200 x 150 and up), and the record
// of where each frame put its bars and their controls, with the check that none of them
// overlaps another or leaves the window (test scripts ask for it with `expect-layout`).

#include "engine/ui/ui.h"

#include <string>
#include <string_view>
#include <vector>

namespace velko {

// One rectangle of a frame's layout: a bar or panel (parent -1), a control of one (the index
// of its bar) or a box over them all (kLayoutOverlay: the About box, its whole content).
// Controls of one bar must not overlap each other and must lie inside their bar; bars must
// not overlap each other; everything must lie inside the window.
inline constexpr int kLayoutOverlay = -2;
struct LayoutBox {
    std::string name;
    UiRect rect;
    int parent = -1;
};

// What is wrong with a frame's boxes in a width x height window, one sentence each ("menu
// Help overlaps level name"); empty when nothing is. Boxes without area are not checked;
// touching edges is no overlap.
std::vector<std::string> layoutProblems(const std::vector<LayoutBox>& boxes, float width, float height);

// `text` when it fits `width` pixels of `font`, else its longest beginning followed by "..."
// that does (the "..." alone when not even one byte fits, empty when not even that does). A
// text that measures past the width by a float rounding step (a hundredth of a pixel at most)
// fits: a width computed from the text's own measure never cuts it.
std::string ellipsize(const Font& font, std::string_view text, float width);
// `text` in lines of at most `width` pixels of `font`, broken at blanks, and inside a word
// that is wider than a line (a path), between characters. At most `maxLines`: the last one
// then ends with what is left, ellipsized.
std::vector<std::string> wrapText(const Font& font, std::string_view text, float width, size_t maxLines);

// The panels of a frame: the viewport, the right column with the outliner above the details
// panel, the drawer (over the lower part of both) and the status bar.
struct FrameLayout {
    UiRect viewport;      // the whole viewport image, also under the drawer
    float shownBottom;    // where the drawer covers the viewport and the column (or their end)
    float columnWidth;    // 0: the column is hidden
    UiRect outliner;      // zero-sized when not shown
    UiRect details;       // zero-sized when not shown
    UiRect drawer;        // zero-sized when closed or without room
};

// The outliner's least height, pixels: its title, search strip and column header (88), the
// level's row and one actor row (49). Its footer (24 more) shows only in a taller outliner.
inline constexpr float kOutlinerLeastHeight = 137.0f;
inline constexpr float kOutlinerFooterHeight = 24.0f;

// The layout of a width x height window. The right column keeps its chosen width while the
// viewport keeps 40 % of the window's width, then narrows; narrower than 220 pixels it is
// hidden. The outliner keeps its chosen height while the details panel below it keeps 160
// pixels, and never less than kOutlinerLeastHeight (or the whole column, when that is
// shorter), the details panel then taking what is left. The drawer keeps a quarter of the
// viewport (at least 40 pixels) above it and is not drawn without room for its tab bar.
FrameLayout frameLayout(float width, float height, bool showOutliner, bool showDetails, float columnWidth,
                        float outlinerHeight, bool drawerOpen, float drawerHeight);

// The height the open drawer takes in a window `windowHeight` pixels high: drawerHeight, but
// never so much that the viewport above it vanishes; 0 when not even its tab bar fits.
float shownDrawerHeight(float windowHeight, float drawerHeight);

}  // namespace velko
