// The output log: the "Output Log" tab of the bottom drawer. It lists the engine log's
// in-memory history (bounded by the log itself), one line per entry with its time, a prefix
// carrying its level and its text in the level's colour, filtered by a search field, and
// follows new entries to the end.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/core/log.h"

#include <algorithm>

#include <cstdio>

namespace velko {

std::string logTimeText(double time) {
    char text[32];
    std::snprintf(text, sizeof text, "[%7.2f]", time);
    return text;
}

const char* logLinePrefix(int level) {
    if (level == static_cast<int>(LogLevel::Error)) return "LogVelko: Error: ";
    if (level == static_cast<int>(LogLevel::Warn)) return "LogVelko: Warning: ";
    return "LogVelko: ";
}

Vec4 logLineColor(int level) {
    if (level == static_cast<int>(LogLevel::Error)) return rgb255(255, 107, 107);
    if (level == static_cast<int>(LogLevel::Warn)) return rgb255(242, 201, 76);
    return rgb255(207, 207, 207);
}

void Editor::drawOutputLog(const UiRect& rect) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    const UiTheme& theme = ui.theme;
    uiRenderer.rect({x, y - 1.0f, w, 1.0f}, theme.separator, 0.0f);
    uiRenderer.rect(rect, theme.tabActive, 0.0f);

    drawDrawerTabs(rect, 1);

    uiRenderer.rect({x, y + 32.0f, w, 36.0f}, theme.tabBar, 0.0f);
    if (h >= 68.0f) {  // a drawer too short for the search strip shows its tab bar alone
        const UiRect search{x + 8.0f, y + 37.0f, std::max(0.0f, std::min(280.0f, w - 16.0f)), 26.0f};
        recordLayout("log search", search, layoutIndex("drawer"));
        ui.textField(search, "log-search", logSearch, "Search Log", 15);
    }

    const UiRect area{x, y + 68.0f, w, (y + h) - (y + 68.0f)};
    uiRenderer.rect(area, rgb255(18, 18, 18), 0.0f);

    // Follow the end whenever the history changed. The count alone misses a full history
    // that dropped its oldest 100 entries and took exactly 100 new ones, so the newest
    // entry's time is compared too.
    const UiId scroll = ui.id("log-scroll");
    const std::vector<LogEntry>& history = logHistory();
    const double newest = history.empty() ? -1.0 : history.back().time;
    if (history.size() != logSeen || newest != outputLog.seenTime) ui.scrollToEnd(scroll);
    logSeen = history.size();
    outputLog.seenTime = newest;

    ui.beginPanel(area, 6.0f, scroll);
    for (const LogEntry& entry : history) {
        if (!containsNoCase(entry.text, logSearch)) continue;
        const UiRect row = ui.nextRow(16.0f);
        // Every row is laid out (the scroll range stays exact); only those in view are drawn.
        if (row.y + row.h < area.y || row.y > area.y + area.h) continue;
        const float baseline = row.y + 12.0f;
        uiRenderer.textAt(ui.small, {row.x, baseline}, logTimeText(entry.time), theme.textDim);
        const Vec4 color = logLineColor(entry.level);
        const Vec2 pen = uiRenderer.textAt(ui.small, {row.x + 70.0f, baseline}, logLinePrefix(entry.level), color);
        uiRenderer.textAt(ui.small, pen, entry.text, color);
        // A right click on a line that offers more (a finished package's: "Open folder").
        const Vec2 mouse = ui.input->mouse;
        if (ui.input->mousePressed[2] && mouse.x >= area.x && mouse.x < area.x + area.w && mouse.y >= std::max(row.y, area.y) &&
            mouse.y < std::min(row.y + row.h, area.y + area.h))
            (void)packaging.logLineClicked(entry, mouse);
    }
    ui.endPanel();
}

}  // namespace velko
