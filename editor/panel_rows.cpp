// What the side panels share: the title strip, the search test and the Details filter, the
// drop-down choice row, and the property rows that edit level values without changing them
// by being drawn.

#include "editor/details.h"
#include "editor/editor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace velko {

namespace {

int lowerByte(char c) { return std::tolower(static_cast<unsigned char>(c)); }

}  // namespace

bool containsNoCase(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return true;
    if (text.size() < pattern.size()) return false;
    const int first = lowerByte(pattern[0]);
    for (size_t start = 0; start + pattern.size() <= text.size(); ++start) {
        if (lowerByte(text[start]) != first) continue;
        size_t k = 1;
        while (k < pattern.size() && lowerByte(text[start + k]) == lowerByte(pattern[k])) ++k;
        if (k == pattern.size()) return true;
    }
    return false;
}

bool numberRow(UiContext& ui, std::string_view label, float& value, float speed, float min, float max,
               int decimals) {
    // The row works on a copy: its range clamp then touches the level only when the row was
    // edited, and a level value outside the range is shown as it is.
    float edited = value;
    if (!ui.floatRow(label, edited, speed, min, max, decimals)) return false;
    value = edited;
    return true;
}

bool colorRow(UiContext& ui, std::string_view label, Vec3& color) {
    float edited[3] = {color.x, color.y, color.z};
    if (!ui.colorField(label, edited)) return false;
    color = {edited[0], edited[1], edited[2]};
    return true;
}

bool vectorRow(UiContext& ui, std::string_view label, Vec3& value, float speed, int decimals) {
    float edited[3] = {value.x, value.y, value.z};
    if (!ui.vec3Field(label, edited, speed, decimals)) return false;
    value = {edited[0], edited[1], edited[2]};
    return true;
}

bool countRow(UiContext& ui, std::string_view label, int& value, float speed, float min, float max, bool round) {
    float edited = static_cast<float>(value);
    if (!ui.floatRow(label, edited, speed, min, max, 0)) return false;
    // The range keeps the copy well inside int.
    value = static_cast<int>(round ? std::floor(edited + 0.5f) : std::trunc(edited));
    return true;
}

bool Editor::detailsFilter(const char* label) const { return containsNoCase(label, detailsSearch); }

bool Editor::choiceRow(const char* label, int* index, const std::vector<std::string>& items) {
    const UiRect row = ui.nextRow(26.0f);
    const float labelWidth = ui.theme.labelWidth;
    uiRenderer.text(ui.regular, {row.x + 4.0f, row.y, labelWidth, row.h}, label, ui.theme.text, 0.0f);

    const std::string popupName = std::string("choice-") + label;
    const UiRect field{row.x + labelWidth, row.y + 1.0f, row.w - labelWidth, row.h - 2.0f};
    ui.pushId(popupName);
    ui.menuBarItem(field, "", popupName);
    ui.popId();
    uiRenderer.rect(field, ui.theme.field, 3.0f);
    uiRenderer.rectOutline(field, ui.theme.border, 1.0f, 3.0f);

    const int count = static_cast<int>(items.size());
    const bool valid = *index >= 0 && *index < count;
    const std::string_view shown = valid ? std::string_view(items[static_cast<size_t>(*index)]) : "None";
    uiRenderer.text(ui.regular, {field.x + 8.0f, field.y, field.w - 28.0f, field.h}, shown, ui.theme.textBright, 0.0f);
    uiRenderer.icon(23, {field.x + field.w - 18.0f, field.y + 8.0f, 10.0f, 10.0f}, ui.theme.text);

    bool picked = false;
    if (ui.beginPopup(popupName, {field.x, field.y + field.h + 2.0f}, std::max(field.w, 160.0f), field.y)) {
        const int current = *index;  // the check mark stays where it was in this frame
        for (int i = 0; i < count; ++i) {
            if (ui.menuItem(items[static_cast<size_t>(i)], "", true, i == current ? 33 : 0)) {
                pushUndo();  // also for the entry already chosen
                *index = i;
                picked = true;
            }
        }
        ui.endPopup();
    }
    return picked;
}

void Editor::sectionHeader(UiRenderer& renderer, const UiContext& context, UiRect rect, const char* title, int icon) {
    const UiTheme& theme = context.theme;
    renderer.rect(rect, theme.tabBar, 0.0f);
    const float titleWidth = context.bold.measure(title);
    const UiRect tab{rect.x + 4.0f, rect.y + 4.0f, titleWidth + 46.0f, rect.h - 4.0f};
    renderer.rect(tab, theme.tabActive, 4.0f);
    renderer.rect({tab.x, tab.y + tab.h - 4.0f, tab.w, 4.0f}, theme.tabActive, 0.0f);
    renderer.rect({tab.x + 3.0f, tab.y, tab.w - 6.0f, 2.0f}, theme.accent, 1.0f);
    renderer.icon(icon, {tab.x + 10.0f, tab.y + (tab.h - 14.0f) / 2.0f, 14.0f, 14.0f}, theme.text);
    renderer.text(context.bold, {tab.x + 30.0f, tab.y, tab.w, tab.h}, title, theme.textBright, 0.0f);
}

}  // namespace velko
