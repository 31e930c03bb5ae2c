// The division of the editor window at every size it accepts, and the check of a frame's
// recorded bars and controls.

#include "editor/layout.h"

#include "editor/editor.h"

#include <algorithm>

namespace velko {

namespace {

bool hasArea(const UiRect& r) { return r.w > 0.0f && r.h > 0.0f; }

// Rounding of the layout's sums may put an edge a hair past another.
constexpr float kLayoutSlack = 0.01f;
// How far a text may measure past the width it is given and still count as fitting, pixels.
constexpr float kFitSlack = 0.01f;

bool overlapping(const UiRect& a, const UiRect& b) {
    return a.x + kLayoutSlack < b.x + b.w && b.x + kLayoutSlack < a.x + a.w && a.y + kLayoutSlack < b.y + b.h &&
           b.y + kLayoutSlack < a.y + a.h;
}

bool within(const UiRect& inner, const UiRect& outer) {
    return inner.x + kLayoutSlack >= outer.x && inner.y + kLayoutSlack >= outer.y &&
           inner.x + inner.w <= outer.x + outer.w + kLayoutSlack && inner.y + inner.h <= outer.y + outer.h + kLayoutSlack;
}

// The least width the viewport keeps beside the right column, and the narrowest column.
constexpr float kViewportShare = 0.4f;
constexpr float kNarrowestColumn = 220.0f;
// The details panel below the outliner keeps this height where the outliner has its least.
constexpr float kDetailsHeight = 160.0f;

}  // namespace

std::vector<std::string> layoutProblems(const std::vector<LayoutBox>& boxes, float width, float height) {
    std::vector<std::string> problems;
    const UiRect window{0.0f, 0.0f, width, height};
    for (size_t i = 0; i < boxes.size(); ++i) {
        const LayoutBox& a = boxes[i];
        if (!hasArea(a.rect)) continue;
        if (!within(a.rect, window)) problems.push_back(a.name + " leaves the window");
        if (a.parent >= 0 && static_cast<size_t>(a.parent) < boxes.size() &&
            !within(a.rect, boxes[static_cast<size_t>(a.parent)].rect)) {
            problems.push_back(a.name + " leaves " + boxes[static_cast<size_t>(a.parent)].name);
        }
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const LayoutBox& b = boxes[j];
            if (b.parent == a.parent && hasArea(b.rect) && overlapping(a.rect, b.rect)) {
                problems.push_back(a.name + " overlaps " + b.name);
            }
        }
    }
    return problems;
}

std::string ellipsize(const Font& font, std::string_view text, float width) {
    // Widths reach here through sums in floats: a box made as wide as its text plus a margin,
    // less that margin again, may come out a rounding step short of the text ((w + 40) - 40
    // < w). A text within kFitSlack of the width fits: the difference is far below a pixel.
    const float room = width + kFitSlack;
    if (font.measure(text) <= room) return std::string(text);
    const float dots = font.measure("...");
    if (dots > room) return std::string();
    size_t n = text.size();
    while (n > 0 && font.measure(text.substr(0, n)) + dots > room) --n;
    return std::string(text.substr(0, n)) + "...";
}

std::vector<std::string> wrapText(const Font& font, std::string_view text, float width, size_t maxLines) {
    const float room = width + kFitSlack;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size() && lines.size() < maxLines) {
        while (at < text.size() && text[at] == ' ') ++at;
        const std::string_view rest = text.substr(at);
        if (rest.empty()) break;
        if (lines.size() + 1 == maxLines || font.measure(rest) <= room) {
            lines.push_back(ellipsize(font, rest, width));
            break;
        }
        // The longest beginning that fits and ends before a blank; else the longest that fits
        // and ends between characters (never inside one's UTF-8 bytes); at least one of them.
        size_t end = 0, blank = rest.find(' ');
        while (blank != std::string_view::npos && font.measure(rest.substr(0, blank)) <= room) {
            end = blank;
            blank = rest.find(' ', blank + 1);
        }
        if (end == 0) {
            end = 1;
            while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
            for (size_t next = end; next < rest.size();) {
                size_t after = next + 1;
                while (after < rest.size() && (static_cast<unsigned char>(rest[after]) & 0xC0) == 0x80) ++after;
                if (font.measure(rest.substr(0, after)) > room) break;
                end = next = after;
            }
        }
        lines.emplace_back(rest.substr(0, end));
        at += end;
    }
    return lines;
}

FrameLayout frameLayout(float width, float height, bool showOutliner, bool showDetails, float columnWidth,
                        float outlinerHeight, bool drawerOpen, float drawerHeight) {
    FrameLayout f{};
    float column = 0.0f;
    if (showOutliner || showDetails) {
        column = std::min(columnWidth, width - kSeparatorWidth - kViewportShare * width);
        if (column < kNarrowestColumn) column = 0.0f;
    }
    f.columnWidth = column;
    f.viewport = viewportRectFor(width, height, column);
    f.shownBottom = f.viewport.y + f.viewport.h;

    const float drawerShown = drawerOpen ? shownDrawerHeight(height, drawerHeight) : 0.0f;
    if (drawerShown > 0.0f) {
        f.drawer = {0.0f, height - kStatusBarHeight - drawerShown, width, drawerShown};
        f.shownBottom = std::min(f.shownBottom, f.drawer.y);
    }

    if (column > 0.0f) {
        const UiRect r{f.viewport.x + f.viewport.w + kSeparatorWidth, f.viewport.y, column, f.viewport.h};
        if (showOutliner && showDetails) {
            // The outliner never gets less than its least height (or the whole of a shorter
            // column): any less would show its bars and no actor. That comes first; the
            // details panel has the rest.
            const float least = std::min(kOutlinerLeastHeight, r.h);
            const float top = std::max(least, std::min(outlinerHeight, r.h - kDetailsHeight));
            f.outliner = {r.x, r.y, r.w, top};
            f.details = {r.x, r.y + top + kSeparatorWidth, r.w, std::max(0.0f, r.h - top - kSeparatorWidth)};
        } else if (showOutliner) {
            f.outliner = r;
        } else {
            f.details = r;
        }
    }
    return f;
}

int Editor::recordLayout(const std::string& name, const UiRect& rect, int parent) {
    frameState.layoutBoxes.push_back({name, rect, parent});
    return static_cast<int>(frameState.layoutBoxes.size()) - 1;
}

int Editor::layoutIndex(std::string_view name) const {
    for (size_t i = 0; i < frameState.layoutBoxes.size(); ++i) {
        if (frameState.layoutBoxes[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

float shownDrawerHeight(float windowHeight, float drawerHeight) {
    // The viewport keeps a quarter of its height, and at least 40 pixels, above the drawer; a
    // drawer without room for its tab bar is not drawn (it shows again in a taller window).
    const float viewportHeight = windowHeight - kMenuBarHeight - kToolbarHeight - kStatusBarHeight;
    const float shown = std::min({drawerHeight, 0.75f * viewportHeight, viewportHeight - 40.0f});
    return shown < kDrawerTabBarHeight ? 0.0f : shown;
}

}  // namespace velko
