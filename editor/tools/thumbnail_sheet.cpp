// velko-thumbnail-sheet: the editor's content thumbnails as one picture. Starts the editor
// headless on the starter island, imports the given model files (default: the committed
// Fox), and draws every mesh and model thumbnail and every texture preview the content list
// has, in a grid with their names, into a PNG:
//
//     velko-thumbnail-sheet out.png [model.glb ...]
//
// Run it from the repository root (the content folders are looked up from there).

#include "editor/editor.h"

#include "engine/gpu/shader.h"
#include "engine/core/log.h"
#include "engine/core/png.h"
#include "engine/platform/gl.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace velko;
    if (argc < 2) {
        std::fprintf(stderr, "usage: velko-thumbnail-sheet out.png [model.glb ...]\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<std::string> models;
    for (int i = 2; i < argc; ++i) models.push_back(argv[i]);
    if (models.empty()) models.push_back("content/models/Fox.glb");

    constexpr int kColumns = 8, kTile = 128, kLabel = 18, kGap = 6;
    auto editor = std::make_unique<Editor>();
    editor->options.headless = true;
    editor->options.width = kColumns * (kTile + kGap) + kGap;
    editor->options.height = 256;
    if (!editor->startUp()) return 1;
    if (!editor->buildContent()) return 1;  // said in the log
    for (const std::string& model : models) editor->importFile(model);

    // Tiles: every item with a thumbnail or a texture preview, in content-list order.
    struct Tile {
        std::string name;
        unsigned texture;
        bool flip;  // rendered by GL: first row at the bottom
    };
    std::vector<Tile> tiles;
    for (const ContentItem& item : editor->buildContentItems()) {
        if (item.kind == ContentKind::Texture) {
            const Texture* texture = editor->assets.texture(item.key.substr(8));
            const Texture* preview = texture != nullptr ? editor->textureThumbnail(item.key, *texture) : nullptr;
            if (preview != nullptr) tiles.push_back({item.name, preview->id, false});
            continue;
        }
        for (const Thumbnail& t : editor->thumbnails) {
            if (t.key == item.key) tiles.push_back({item.name, t.target->texture, true});
        }
    }
    const int rows = (static_cast<int>(tiles.size()) + kColumns - 1) / kColumns;
    const int width = editor->options.width, height = rows * (kTile + kLabel + kGap) + kGap;

    FrameTarget sheet;
    sheet.create(width, height);
    sheet.bind();
    glClearColor(0.08f, 0.08f, 0.08f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    editor->uiRenderer.begin(width, height);
    for (size_t i = 0; i < tiles.size(); ++i) {
        const float x = static_cast<float>(kGap + static_cast<int>(i % kColumns) * (kTile + kGap));
        const float y = static_cast<float>(kGap + static_cast<int>(i / kColumns) * (kTile + kLabel + kGap));
        editor->uiRenderer.image({x, y, kTile, kTile}, tiles[i].texture, {1, 1, 1, 1}, tiles[i].flip);
        editor->uiRenderer.text(editor->ui.small, {x, y + kTile, kTile, kLabel}, tiles[i].name, editor->ui.theme.text, 0.5f);
    }
    editor->uiRenderer.end();
    const std::vector<uint8_t> rgb = sheet.readPixels();
    sheet.destroy();
    // A picture drawn without one of its shader programs is never written.
    std::string why = shaderFailure();
    if (!why.empty() || !writePng(out, width, height, 3, rgb.data(), false, &why)) {
        log(LogLevel::Error, "Could not write %s: %s", out.c_str(), why.c_str());
        return 1;
    }
    log(LogLevel::Info, "Saved %s (%zu tiles)", out.c_str(), tiles.size());
    return 0;
}
