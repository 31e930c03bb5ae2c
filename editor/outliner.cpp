// The Outliner: the level's actors as a tree by parent, with a name search that flattens it,
// visibility eyes, type labels and the actor count. The tree is listed from the scene every
// frame; only the search text and the expanded rows are kept.

#include "editor/details.h"
#include "editor/editor.h"

#include <algorithm>
#include <cstdio>

namespace velko {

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
    // Rows of actors that are gone are forgotten; a reused slot has another id anyway.
    std::erase_if(outlinerExpanded, [this](const auto& entry) { return !scene.world.alive(entry.first); });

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
    // The actors that have children, found once for the whole tree (sorted, for a binary
    // search per row): asking the scene per row would walk every actor for every row.
    std::vector<Entity> parents;
    if (const World::Pool<Transform>* transforms = scene.world.findPool<Transform>()) {
        for (const Transform& t : transforms->components)
            if (t.parent != kNoEntity) parents.push_back(t.parent);
        std::sort(parents.begin(), parents.end());
        parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    }
    drawOutlinerRow(kNoEntity, 1, outlinerSearch, parents);
    ui.endPanel();

    if (footer > 0.0f) {
        uiRenderer.rect({x, y + h - footer, w, footer}, ui.theme.tabBar, 0.0f);
        const std::string count = actorCountText(scene.world.liveCount) + (selected != kNoEntity ? " (1 selected)" : "");
        uiRenderer.text(ui.small, {x + 10.0f, y + h - footer, w, footer}, count, ui.theme.textDim, 0.0f);
    }
}

void Editor::drawOutlinerRow(Entity parent, int depth, const std::string& search, const std::vector<Entity>& parents) {
    // While searching, only the top call lists, as one flat list. The depth cap matches the
    // scene's: a parent chain deeper than that is not drawn (nor walked) any further.
    if ((!search.empty() && depth >= 2) || depth > kMaxHierarchyDepth) return;
    const std::vector<Entity> list = collectChildren(parent, search);
    for (const Entity e : list) {
        const Name* name = scene.world.get<Name>(e);
        if (name == nullptr) continue;  // its name went while an earlier row was drawn
        const std::string label = name->value;
        if (!search.empty() && !containsNoCase(label, search)) continue;
        const bool hasChildren = search.empty() && std::binary_search(parents.begin(), parents.end(), e);
        const auto known = outlinerExpanded.find(e);
        bool expanded = known != outlinerExpanded.end() && known->second;
        MeshRenderer* mesh = scene.world.get<MeshRenderer>(e);
        bool visible = mesh != nullptr ? mesh->visible : true;

        ui.pushId(static_cast<int>(e));
        const UiRect row = ui.nextRow(22.0f);
        const bool clicked = ui.treeRow(row, "row", label, search.empty() ? depth : 1, e == selected,
                                        hasChildren, &expanded, actorIcon(e), mesh != nullptr ? &visible : nullptr,
                                        actorTypeName(e));
        if (clicked) select(e);
        if (mesh != nullptr && visible != mesh->visible) {
            pushUndo();  // the old visibility is what Undo brings back
            mesh->visible = visible;
        }
        ui.popId();
        outlinerExpanded[e] = expanded;
        if (expanded && hasChildren) drawOutlinerRow(e, depth + 1, search, parents);
    }
}

}  // namespace velko
