// The content browser: the "Content Browser" tab of the bottom drawer, with the Add and
// Import buttons, the breadcrumb and search, the folder tree and the tile grid (thumbnails,
// texture previews, sky strips, sound waveforms), double-click to place or use an item, and
// dragging a tile into the viewport (the frame drops it). The list and the tiles a search
// shows are kept between frames (ContentBrowserState), and only the rows of tiles in view
// are laid out and drawn.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

namespace velko {

namespace {

// The Import popup's heading: every kind of file `import` reads (Editor::importFile).
constexpr const char* kImportHeading = "IMPORT A FILE (.glb .gltf .hdr .png .jpg .tga .bmp .wav .ogg .flac)";


constexpr float kStripHeight = 38.0f;
constexpr float kFolderColumnWidth = 210.0f;
constexpr float kTileWidth = 118.0f;
constexpr float kTileHeight = 156.0f;
constexpr float kTilePitch = 128.0f;
constexpr float kImageSide = 108.0f;
// Mouse travel (Manhattan, pixels) with the button held that starts a drag.
constexpr float kDragThreshold = 8.0f;

Vec4 scaledAlpha(Vec4 c, float k) { return {c.x, c.y, c.z, c.w * k}; }

const char* tileTooltip(const ContentItem& item) {
    switch (item.kind) {
        case ContentKind::ModelFile: return "Double-click or drag to import and place";
        case ContentKind::HdrSky: return "Double-click to light the level with this sky";
        case ContentKind::SoundWave: return "Double-click to listen";
        default: return nullptr;  // the key
    }
}

bool draggable(ContentKind kind) {
    return kind == ContentKind::StaticMesh || kind == ContentKind::Model || kind == ContentKind::ModelFile;
}

// A tile is no widget (a press on it must not hold the interface's active item, which would
// make the frame's undo capture take a placement twice), but it has a tooltip: this marks it
// as the hovered item the way a widget's hover does.
void hoverItem(UiContext& ui, UiId id) {
    ui.lastItem = id;
    ui.hot = id;
    if (ui.hoverId != id) {
        ui.hoverId = id;
        ui.hoverTime = 0.0f;
    }
}

}  // namespace

std::vector<std::string> contentFolders(const std::vector<ContentItem>& items) {
    std::set<std::string> folders;
    for (const ContentItem& item : items) {
        for (size_t slash = item.folder.find('/'); slash != std::string::npos; slash = item.folder.find('/', slash + 1)) {
            folders.insert(item.folder.substr(0, slash));
        }
        folders.insert(item.folder);
    }
    return {folders.begin(), folders.end()};
}

int contentFolderDepth(const std::string& folder) {
    return static_cast<int>(std::count(folder.begin(), folder.end(), '/')) + 1;
}

std::string contentFolderLeaf(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(slash + 1);
}

bool contentFolderHasChildren(const std::vector<std::string>& folders, const std::string& folder) {
    const std::string prefix = folder + "/";
    // Sorted: the folders below `folder` follow it directly.
    auto at = std::upper_bound(folders.begin(), folders.end(), folder);
    return at != folders.end() && at->compare(0, prefix.size(), prefix) == 0;
}

std::string contentBreadcrumb(const std::string& folder) { return "Content  >  " + folder; }

bool contentItemVisible(const ContentItem& item, const std::string& folder, const std::string& search) {
    const bool inFolder = folder == "All" || item.folder == folder ||
                          (item.folder.size() > folder.size() && item.folder.compare(0, folder.size(), folder) == 0 &&
                           item.folder[folder.size()] == '/');
    return inFolder && containsNoCase(item.name, search);
}

std::vector<float> waveformHeights(const float* samples, size_t n, float areaHeight) {
    std::vector<float> heights(kWaveformBars, 1.0f);
    const size_t bars = static_cast<size_t>(kWaveformBars);
    const size_t step = n > 2 * bars - 1 ? n / bars : 1;
    for (size_t i = 0; i < bars; ++i) {
        const size_t begin = i * step, end = std::min((i + 1) * step, n);
        if (begin >= end) continue;
        float peak = 0.0f;
        for (size_t k = begin; k < end; k += 7) peak = std::max(peak, std::fabs(samples[k]));
        const float h = peak * areaHeight * 0.8f;
        if (h > 1.0f) heights[i] = h;
    }
    return heights;
}

bool Editor::viewportTakesDrop(Vec2 m) const {
    const UiRect& v = viewportRect;
    float bottom = v.y + v.h;
    if (drawer != DrawerTab::Closed) {
        const float H = static_cast<float>(window->height());
        bottom = std::min(bottom, H - kStatusBarHeight - shownDrawerHeight(H, drawerHeight));
    }
    return m.x >= v.x && m.y >= v.y && m.x < v.x + v.w && m.y < bottom && !aboutOpen && !ui.mouseOverPopup();
}

void Editor::refreshContentList() {
    ContentBrowserState& b = contentBrowser;
    const uint64_t digest = contentRegistryDigest(assets);
    // The folders on disk have no change stamp: they are read again once a second.
    const double now = seconds();
    if (b.listedAt < 0.0 || digest != b.registryDigest || now - b.listedAt >= 1.0 || now < b.listedAt) {
        std::vector<ContentItem> items = buildContentItems();
        b.registryDigest = digest;
        b.listedAt = now;
        const bool same = items.size() == b.items.size() &&
                          std::equal(items.begin(), items.end(), b.items.begin(), [](const auto& x, const auto& y) {
                              return x.kind == y.kind && x.key == y.key && x.name == y.name && x.folder == y.folder;
                          });
        if (!same) {
            b.items = std::move(items);
            b.folders = contentFolders(b.items);
            ++b.listVersion;
        }
    }
    if (b.visibleVersion != b.listVersion || b.visibleFolder != contentFolder || b.visibleSearch != contentSearch) {
        b.visible.clear();
        for (size_t i = 0; i < b.items.size(); ++i) {
            if (contentItemVisible(b.items[i], contentFolder, contentSearch)) b.visible.push_back(i);
        }
        b.visibleVersion = b.listVersion;
        b.visibleFolder = contentFolder;
        b.visibleSearch = contentSearch;
    }
}

void Editor::drawDrawerTabs(const UiRect& rect, int selected) {
    const float x = rect.x, y = rect.y, w = rect.w;
    const int parent = layoutIndex("drawer");
    // In a narrow drawer the tabs take short names, clear of the close button.
    std::vector<std::string> labels = {"Content Browser", "Output Log"};
    const auto tabsWidth = [this](const std::vector<std::string>& names) {
        float width = 4.0f;
        for (const std::string& name : names) width += ui.bold.measure(name) + 28.0f + 2.0f;
        return width - 2.0f;
    };
    if (tabsWidth(labels) > w - 38.0f) labels = {"Content", "Log"};
    recordLayout("drawer tabs", {x + 4.0f, y + 3.0f, tabsWidth(labels) - 4.0f, kDrawerTabBarHeight - 3.0f}, parent);
    const int picked = ui.tabs({x, y, w, kDrawerTabBarHeight}, labels, selected);
    if (picked != selected) drawer = picked == 0 ? DrawerTab::ContentBrowser : DrawerTab::OutputLog;
    const UiRect close{x + w - 34.0f, y + 4.0f, 26.0f, 24.0f};
    recordLayout("close drawer", close, parent);
    if (ui.iconButton(close, 24, "Close the drawer", false, {})) drawer = DrawerTab::Closed;
}

void Editor::drawContentBrowser(const UiRect& rect) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    const UiTheme& theme = ui.theme;
    const Input& input = *ui.input;
    // A tile drags only from the press that went down on it: a press anywhere else (another
    // panel, a folder row, a button), or one the browser did not see, forgets the tile.
    if (input.mousePressed[0] || !input.mouseDown[0] || contentBrowser.drawnFrame != ui.frame - 1) {
        contentBrowser.pressKey.clear();
    }
    contentBrowser.drawnFrame = ui.frame;
    uiRenderer.rect({x, y - 1.0f, w, 1.0f}, theme.separator, 0.0f);
    uiRenderer.rect(rect, theme.tabActive, 0.0f);
    drawDrawerTabs(rect, 0);
    const int parent = layoutIndex("drawer");

    const UiRect s{x, y + kDrawerTabBarHeight, w, kStripHeight};
    // A drawer too short for the whole strip shows its tab bar alone.
    if (h >= kDrawerTabBarHeight + kStripHeight) {
        uiRenderer.rect(s, theme.tabBar, 0.0f);
        // The strip in a narrow drawer: the breadcrumb goes, then Import and Add keep their icons
        // alone; the search field narrows to what is left (252 pixels at most).
        const std::string crumb = contentBreadcrumb(contentFolder);
        bool crumbShown = true, labels = true;
        float searchX = 0.0f;
        for (int stage = 0; stage < 3; ++stage) {
            crumbShown = stage == 0;
            labels = stage < 2;
            const float afterButtons = labels ? s.x + 94.0f + 90.0f : s.x + 8.0f + 32.0f + 6.0f + 32.0f;
            const float after = crumbShown ? s.x + 200.0f + ui.regular.measure(crumb) : afterButtons;
            searchX = std::max(s.x + s.w - 260.0f, after + 8.0f);
            if (s.x + s.w - 8.0f - searchX >= 120.0f) break;
        }
        const UiRect add{s.x + 8.0f, s.y + 6.0f, labels ? 80.0f : 32.0f, 26.0f};
        recordLayout("content add", add, parent);
        ui.pushId("content-add");
        if (ui.button(add, labels ? "Add" : "", true, 13)) ui.openPopup("toolbar-add");
        ui.popId();
        const UiRect b = labels ? UiRect{s.x + 94.0f, s.y + 6.0f, 90.0f, 26.0f}
                                : UiRect{add.x + add.w + 6.0f, s.y + 6.0f, 32.0f, 26.0f};
        recordLayout("import", b, parent);
        ui.pushId("import-button");
        if (ui.button(b, labels ? "Import" : "", false, 5)) ui.openPopup("content-import");
        ui.popId();
        if (ui.beginPopup("content-import", {b.x, b.y + b.h + 2.0f}, 560.0f, b.y)) {
            ui.menuHeading(kImportHeading);
            // One row: the path, the import's scale (a model's units to the level's metres: a
            // file made in centimetres takes 0.01) and the button.
            const UiRect pr = ui.popupRow(34.0f);
            constexpr float kScaleRoom = 196.0f;
            // Enter in the field imports as the button does.
            std::vector<std::string> entered;
            std::string typed = importPath;
            ui.lineField({pr.x + 8.0f, pr.y + 4.0f, pr.w - 104.0f - kScaleRoom, 26.0f}, "import-path", typed,
                         "Path to a file", 0, entered);
            if (entered.empty()) importPath = typed;
            const bool submitted = !entered.empty() && !entered.back().empty();
            const float scaleX = pr.x + pr.w - 96.0f - kScaleRoom;
            uiRenderer.text(ui.regular, {scaleX, pr.y, 92.0f, pr.h}, "Import scale", theme.text, 0.0f);
            ui.dragFloat({scaleX + 92.0f, pr.y + 4.0f, kScaleRoom - 96.0f, 26.0f}, "import-scale",
                         contentBrowser.importScale, 0.01f, 3, {0.0f, 0.0f, 0.0f, 0.0f}, 0);
            if (!(contentBrowser.importScale > 0.0f)) contentBrowser.importScale = 0.001f;
            if ((ui.button({pr.x + pr.w - 90.0f, pr.y + 4.0f, 82.0f, 26.0f}, "Import", true, 0) || submitted) &&
                !importPath.empty()) {
                importFile(importPath, contentBrowser.importScale);
                ui.closePopups();
            }
            ui.endPopup();
        }
        if (crumbShown) {
            recordLayout("breadcrumb", {s.x + 200.0f, s.y + 6.0f, ui.regular.measure(crumb), 26.0f}, parent);
            uiRenderer.text(ui.regular, {s.x + 200.0f, s.y, 400.0f, kStripHeight}, crumb, theme.text, 0.0f);
        }
        const UiRect search{searchX, s.y + 6.0f, std::max(0.0f, std::min(252.0f, s.x + s.w - 8.0f - searchX)), 26.0f};
        recordLayout("content search", search, parent);
        ui.textField(search, "content-search", contentSearch, "Search Content", 15);
    }

    // Folder tree: every folder is listed, indented by its depth; the arrows never collapse.
    refreshContentList();
    const std::vector<std::string>& folders = contentBrowser.folders;
    // The folder column narrows in a narrow drawer, leaving the tiles most of it.
    const float folderWidth = std::min(kFolderColumnWidth, 0.35f * w);
    const UiRect fp{x, s.y + kStripHeight, folderWidth, (y + h) - (s.y + kStripHeight)};
    uiRenderer.rect(fp, theme.tabBar, 0.0f);
    ui.beginPanel(fp, 4.0f, ui.id("content-folders"));
    bool expanded = true;
    if (ui.treeRow(ui.nextRow(22.0f), "f-all", "All", 0, contentFolder == "All", true, &expanded, 5, nullptr, "")) {
        contentFolder = "All";
    }
    for (const std::string& f : folders) {
        expanded = true;
        if (ui.treeRow(ui.nextRow(22.0f), f, contentFolderLeaf(f), contentFolderDepth(f), contentFolder == f,
                       contentFolderHasChildren(folders, f), &expanded, 5, nullptr, "")) {
            contentFolder = f;
        }
    }
    ui.endPanel();

    // Tile grid.
    const UiRect g{fp.x + folderWidth + 1.0f, fp.y, (x + w) - (fp.x + folderWidth) - 1.0f, fp.h};
    recordLayout("folders", {fp.x, fp.y, fp.w, std::max(0.0f, fp.h)}, parent);
    recordLayout("tiles", {g.x, g.y, g.w, std::max(0.0f, g.h)}, parent);
    const size_t columns = std::max<size_t>(1, static_cast<size_t>(std::max(0.0f, (g.w - 16.0f) / kTilePitch)));
    const std::vector<size_t>& visible = contentBrowser.visible;
    ui.beginPanel(g, 10.0f, ui.id("content-grid"));
    ui.pushId("tiles");
    // The rows of tiles in view; the others only move the cursor.
    const size_t rows = (visible.size() + columns - 1) / columns;
    const UiContext::RowRange view = ui.rowsInView(rows, kTileHeight);
    ui.skipRows(view.first, kTileHeight);
    for (size_t r = view.first; r < view.last; ++r) {
        const UiRect row = ui.nextRow(kTileHeight);
        // A row beside the panel (the one more of each end) draws nothing: nothing there can
        // be hovered, and its thumbnails wait until it shows.
        if (row.y + row.h < g.y || row.y > g.y + g.h) continue;
        for (size_t c = 0, first = r * columns; c < columns && first + c < visible.size(); ++c) {
            const ContentItem& item = contentBrowser.items[visible[first + c]];
            const UiRect t{row.x + kTilePitch * static_cast<float>(c), row.y, kTileWidth, kTileHeight};
            drawContentTile(item, t, input);
        }
    }
    ui.skipRows(rows - view.last, kTileHeight);
    ui.popId();
    ui.endPanel();

    char footer[64];
    std::snprintf(footer, sizeof footer, "%zu items", visible.size());
    uiRenderer.text(ui.small, {g.x, y + h - 22.0f, g.w - 12.0f, 20.0f}, footer, theme.textDim, 1.0f);
}

void Editor::drawContentTile(const ContentItem& item, const UiRect& t, const Input& input) {
    const UiTheme& theme = ui.theme;
    const UiRect a{t.x + 5.0f, t.y + 5.0f, kImageSide, kImageSide};
    const bool selectedAtStart = item.key == selectedContent;
    const bool hovered = ui.hovered(t);

    Vec4 fill = rgb255(30, 30, 30);
    if (selectedAtStart) {
        fill = scaledAlpha(theme.accent, 0.35f);
    } else if (hovered) {
        fill = {0.2f, 0.2f, 0.2f, 1.0f};
    }
    uiRenderer.rect(t, fill, 4.0f);

    // The picture: a rendered thumbnail, a texture or sky preview, a waveform, or an icon.
    renderPendingThumbnail(item.key);
    const Vec4 white{1.0f, 1.0f, 1.0f, 1.0f};
    bool drawn = false;
    for (const Thumbnail& thumbnail : thumbnails) {
        if (thumbnail.key == item.key && thumbnail.target != nullptr) {
            uiRenderer.image(a, thumbnail.target->texture, white, true);
            drawn = true;
            break;
        }
    }
    if (!drawn && item.kind == ContentKind::Texture) {
        if (const Texture* texture = assets.texture(std::string_view(item.key).substr(8))) {
            if (const Texture* preview = textureThumbnail(item.key, *texture)) {
                uiRenderer.image(a, preview->id, white, true);
                drawn = true;
            }
        }
    } else if (!drawn && item.kind == ContentKind::HdrSky) {
        const Texture* sky = nullptr;  // the last loaded sky of this file
        for (const auto& entry : assets.textures) {
            if (entry->texture != nullptr && entry->texture->hdr && "file:" + entry->file == item.key) {
                sky = entry->texture.get();
            }
        }
        if (sky != nullptr) {
            if (const Texture* preview = textureThumbnail(item.key, *sky)) {
                uiRenderer.image({a.x, a.y + a.h / 4.0f, a.w, a.h / 2.0f}, preview->id, white, true);
                drawn = true;
            }
        }
    } else if (!drawn && item.kind == ContentKind::SoundWave) {
        uiRenderer.rect(a, rgb255(20, 38, 28), 3.0f);
        if (const Sound* sound = assets.sound(item.name)) {
            const std::vector<float> heights = waveformHeights(sound->samples.data(), sound->samples.size(), a.h);
            const float pitch = (a.w - 8.0f) / static_cast<float>(kWaveformBars);
            for (int i = 0; i < kWaveformBars; ++i) {
                const float bh = heights[static_cast<size_t>(i)];
                uiRenderer.rect({a.x + 4.0f + static_cast<float>(i) * pitch, a.y + a.h / 2.0f - bh / 2.0f,
                                 std::max(pitch - 0.6f, 1.0f), bh},
                                rgb255(111, 207, 151), 0.0f);
            }
        }
        drawn = true;
    }
    if (!drawn) {
        uiRenderer.rect(a, rgb255(38, 38, 38), 3.0f);
        // A sky shows the sun; meshes, models and model files without a thumbnail yet (the
        // mannequin's, made at the first Play) the cube; the rest the folder.
        const bool mesh = item.kind == ContentKind::StaticMesh || item.kind == ContentKind::Model ||
                          item.kind == ContentKind::ModelFile;
        const int icon = item.kind == ContentKind::HdrSky ? 10 : mesh ? 6 : 5;
        uiRenderer.icon(icon, {a.x + 0.3f * a.w, a.y + 0.3f * a.h, 0.4f * a.w, 0.4f * a.h}, theme.textDim);
    }

    const int kind = static_cast<int>(item.kind);
    uiRenderer.rect({t.x, a.y + a.h + 2.0f, t.w, 3.0f}, kContentKindColors[kind], 0.0f);
    uiRenderer.pushClip({t.x + 4.0f, a.y + a.h, t.w - 8.0f, t.y + t.h - (a.y + a.h)});
    uiRenderer.text(ui.regular, {t.x + 6.0f, a.y + a.h + 6.0f, t.w - 12.0f, 20.0f}, item.name, theme.textBright, 0.0f);
    uiRenderer.text(ui.small, {t.x + 6.0f, a.y + a.h + 24.0f, t.w - 12.0f, 16.0f}, kContentKindLabels[kind], theme.textDim,
                    0.0f);
    uiRenderer.popClip();
    if (selectedAtStart) uiRenderer.rectOutline(t, theme.accent, 2.0f, 4.0f);

    if (hovered) {
        hoverItem(ui, ui.id(item.key));
        if (!item.folder.empty()) {
            const char* tip = tileTooltip(item);
            ui.tooltip(tip != nullptr ? std::string_view(tip) : std::string_view(item.key));
        }
    }

    // A press: a second one on the same tile soon after the first (in the presses' own time,
    // whatever the frame rate, both even inside one slow frame) places or uses the item;
    // every press selects the tile.
    // The press counts on the tile it happened on, whatever the motion after it in the frame.
    const bool pressedHere = input.mousePressed[0] && ui.pressedOver(t);
    if (pressedHere) {
        const bool doubleClick = ui.doubleClicked(ui.id(item.key));
        if (item.kind != ContentKind::Texture && doubleClick) placeAsset(item.key, placementPointFor(item.key));
        lastClickTime = input.mousePressTime[0];
        lastClickKey = item.key;
        selectedContent = item.key;
        dragStart = input.pressPosition(0);
        contentBrowser.pressKey = item.key;
    }

    // A drag begins once the pointer moved away from the press; a press, the motion and the
    // release inside one frame are a drag too, dropped by the frame.
    if (draggable(item.kind) && (selectedAtStart || pressedHere) && (input.mouseDown[0] || pressedHere) &&
        draggedContent.empty() &&
        lastClickKey == item.key && contentBrowser.pressKey == item.key &&
        std::fabs(input.mouse.x - dragStart.x) + std::fabs(input.mouse.y - dragStart.y) > kDragThreshold) {
        draggedContent = item.key;
    }
}

}  // namespace velko
