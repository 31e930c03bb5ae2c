// The Outliner: the level's actors as a tree by parent, with a name search that flattens it,
// visibility eyes, type labels and the actor count. The rows are listed from the scene when
// the level, the search or the expanded rows change (OutlinerState), and only the rows in
// view are laid out and drawn: a frame of a level of 10,000 actors costs what one of 36 does.

#include "editor/details.h"
#include "editor/editor.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace velko {

void listOutlinerRows(const World& world, const std::string& search, const std::unordered_map<Entity, bool>& expanded,
                      std::vector<OutlinerRow>& rows) {
    rows.clear();
    const World::Pool<Name>* names = world.findPool<Name>();
    if (names == nullptr) return;
    if (!search.empty()) {
        for (size_t i = 0; i < names->ids.size(); ++i) {
            if (containsNoCase(names->components[i].value, search)) rows.push_back({names->ids[i], 1, false});
        }
        return;
    }
    // The actors that have children (for the expanders): the parent of every Transform.
    std::vector<Entity> parents;
    // Each named actor under its parent (none without a Transform), in the Name pool's order
    // within a parent: sorted stably by parent, one parent's children lie together.
    std::vector<std::pair<Entity, Entity>> children;  // (parent, child)
    const World::Pool<Transform>* transforms = world.findPool<Transform>();
    if (transforms != nullptr) {
        for (const Transform& t : transforms->components)
            if (t.parent != kNoEntity) parents.push_back(t.parent);
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    }
    children.reserve(names->ids.size());
    for (const Entity e : names->ids) {
        const Transform* t = world.get<Transform>(e);
        children.emplace_back(t != nullptr ? t->parent : kNoEntity, e);
    }
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Pre-order: a row, its expanded subtree, then its next sibling.
    const auto visit = [&](const auto& self, Entity parent, int depth) -> void {
        if (depth > kMaxHierarchyDepth) return;
        auto it = std::lower_bound(children.begin(), children.end(), parent,
                                   [](const auto& entry, Entity p) { return entry.first < p; });
        for (; it != children.end() && it->first == parent; ++it) {
            const Entity e = it->second;
            const bool hasChildren = std::binary_search(parents.begin(), parents.end(), e);
            rows.push_back({e, depth, hasChildren});
            const auto open = expanded.find(e);
            if (hasChildren && open != expanded.end() && open->second) self(self, e, depth + 1);
        }
    };
    visit(visit, kNoEntity, 1);
}

std::vector<Entity> Editor::collectChildren(Entity parent, const std::string& search) const {
    std::vector<Entity> list;
    const World::Pool<Name>* names = scene.world.findPool<Name>();
    if (names == nullptr) return list;
    for (const Entity e : names->ids) {
        const Transform* t = scene.world.get<Transform>(e);
        const Entity p = t != nullptr ? t->parent : kNoEntity;
        if (!search.empty() || p == parent) list.push_back(e);
    }
    return list;
}

void Editor::drawOutliner(const UiRect& rect) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    uiRenderer.rect(rect, ui.theme.tabActive, 0.0f);
    sectionHeader(uiRenderer, ui, {x, y, w, 30.0f}, "Outliner", 29);
    ui.textField({x + 6.0f, y + 34.0f, w - 46.0f, 26.0f}, "outliner-search", outlinerSearch, "Search...", 15);
    if (ui.iconButton({x + w - 36.0f, y + 34.0f, 30.0f, 26.0f}, 13, "Add an actor", false, {0.0f, 0.0f, 0.0f, 0.0f})) {
        ui.openPopup("toolbar-add");  // the toolbar's Add menu
    }

    const float y2 = y + 66.0f;
    uiRenderer.rect({x, y2, w, 22.0f}, ui.theme.tabBar, 0.0f);
    uiRenderer.icon(11, {x + 7.0f, y2 + 4.0f, 14.0f, 14.0f}, ui.theme.textDim);
    uiRenderer.text(ui.small, {x + 46.0f, y2, 200.0f, 22.0f}, "Item Label", ui.theme.textDim, 0.0f);
    uiRenderer.text(ui.small, {x + w - 98.0f, y2, 92.0f, 22.0f}, "Type", ui.theme.textDim, 0.0f);

    // In a short column the footer's room goes to the rows: the level's and one actor's.
    const float footer = h >= kOutlinerLeastHeight + kOutlinerFooterHeight ? kOutlinerFooterHeight : 0.0f;
    ui.beginPanel({x, y2 + 22.0f, w, (y + h) - (y2 + 22.0f) - footer}, 2.0f, ui.id("outliner-scroll"));
    bool rootExpanded = true;  // the level's row always shows open
    ui.treeRow(ui.nextRow(22.0f), "level-root", levelName + " (Editor)", 0, false, true, &rootExpanded, 29, nullptr,
               "World");
    refreshOutlinerRows();
    // The rows in view; the others only move the cursor, so the panel scrolls over them all.
    const UiContext::RowRange view = ui.rowsInView(outliner.rows.size(), 22.0f);
    ui.skipRows(view.first, 22.0f);
    size_t i = view.first;
    for (; i < outliner.rows.size() && i < view.last; ++i) {
        // A row expanded or collapsed here changes the rows after it at once, as it shows.
        if (drawOutlinerRow(outliner.rows[i])) listOutlinerRows(scene.world, outlinerSearch, outlinerExpanded, outliner.rows);
    }
    ui.skipRows(outliner.rows.size() - std::min(i, outliner.rows.size()), 22.0f);
    ui.endPanel();

    if (footer > 0.0f) {
        uiRenderer.rect({x, y + h - footer, w, footer}, ui.theme.tabBar, 0.0f);
        const std::string count = actorCountText(scene.world.liveCount) + (selected != kNoEntity ? " (1 selected)" : "");
        uiRenderer.text(ui.small, {x + 10.0f, y + h - footer, w, footer}, count, ui.theme.textDim, 0.0f);
    }
}

void Editor::refreshOutlinerRows() {
    if (outliner.valid && outliner.changeStamp == scene.world.changeStamp && outliner.search == outlinerSearch) return;
    // Rows of actors that are gone are forgotten; a reused slot has another id anyway.
    if (outliner.changeStamp != scene.world.changeStamp)
        std::erase_if(outlinerExpanded, [this](const auto& entry) { return !scene.world.alive(entry.first); });
    listOutlinerRows(scene.world, outlinerSearch, outlinerExpanded, outliner.rows);
    outliner.valid = true;
    outliner.changeStamp = scene.world.changeStamp;
    outliner.search = outlinerSearch;
}

void Editor::selectOutlinerNeighbour(int step) {
    refreshOutlinerRows();
    const std::vector<OutlinerRow>& rows = outliner.rows;
    if (rows.empty()) return;
    const auto at = std::find_if(rows.begin(), rows.end(), [this](const OutlinerRow& r) { return r.entity == selected; });
    const long last = static_cast<long>(rows.size()) - 1;
    const long next = at == rows.end() ? (step > 0 ? 0 : last) : std::clamp(static_cast<long>(at - rows.begin()) + step, 0L, last);
    select(rows[static_cast<size_t>(next)].entity);
}

bool Editor::drawOutlinerRow(const OutlinerRow& row) {
    const Entity e = row.entity;
    const Name* name = scene.world.get<Name>(e);
    if (name == nullptr) return false;  // its name went while an earlier row was drawn
    const std::string label = name->value;
    const auto known = outlinerExpanded.find(e);
    bool expanded = known != outlinerExpanded.end() && known->second;
    const bool wasExpanded = expanded;
    MeshRenderer* mesh = scene.world.get<MeshRenderer>(e);
    bool visible = mesh != nullptr ? mesh->visible : true;

    ui.pushId(static_cast<int>(e));
    const UiRect r = ui.nextRow(22.0f);
    const bool clicked = ui.treeRow(r, "row", label, row.depth, e == selected, row.hasChildren, &expanded, actorIcon(e),
                                    mesh != nullptr ? &visible : nullptr, actorTypeName(e));
    if (clicked) select(e);
    if (mesh != nullptr && visible != mesh->visible) {
        pushUndo();  // the old visibility is what Undo brings back
        mesh->visible = visible;
    }
    ui.popId();
    outlinerExpanded[e] = expanded;
    return row.hasChildren && expanded != wasExpanded;
}

}  // namespace velko
