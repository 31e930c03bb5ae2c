// velko-ui-gallery: the interface toolkit end to end. Draws every glyph of the five fonts, the
// 35 icons, each shape kind, a clip, the overlay layer, every widget and an open menu into an
// offscreen frame target of a headless window, then writes the image as a PNG.
//
// Usage: velko-ui-gallery [--size WxH] [--out file.png]
//   --size  image size in pixels (default 1280x800)
//   --out   PNG to write (default ui_gallery.png)
// Exit status 0 when the PNG was written, 1 otherwise (the reason on standard error).
//
// Fixed places the end-to-end test probes (at the default size):
//   filled white rect (40, 560)-(100, 600); ring centred (300, 580), radius 24, width 6;
//   the stem of 'I' in the title font drawn with its pen at (kStemPenX, kStemBaseline).

#include "tools/tool_picture.h"

#include "engine/ui/ui.h"
#include "engine/gpu/shader.h"
#include "engine/platform/gl.h"
#include "engine/platform/window.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr float kStemPenX = 300.0f;
constexpr float kStemBaseline = 70.0f;

Vec4 rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// A small picture rendered through a frame target, shown later as an image (flipped: GL rows).
void drawThumbnail(UiRenderer& ui, FrameTarget& target) {
    target.create(64, 64);
    target.bind();
    glClearColor(0.1f, 0.2f, 0.35f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ui.begin(64, 64);
    ui.circle({22, 22}, 14, rgb(255, 200, 60));
    ui.triangle({4, 60}, {34, 28}, {62, 60}, rgb(60, 160, 80));
    ui.end();
}

// The persistent values the widgets edit.
struct GalleryState {
    float location[3] = {1.25f, 0.0f, -3.5f};
    float rotation[3] = {0.0f, 45.0f, 0.0f};
    float base[3] = {0.8f, 0.35f, 0.2f};
    float roughness = 0.45f;
    float metallic = 0.0f;
    bool shadows = true;
    bool hidden = false;
    std::string name = "Crate";
    std::string search;
    int tab = 0;
    bool expanded = true;
    bool visible[10] = {true, true, false, true, true, true, true, false, true, true};
    float split = 866.0f;
};

void drawFontsIconsAndShapes(UiContext& ctx, UiRenderer& ui, unsigned thumbnail) {
    const UiTheme& th = ctx.theme;
    ui.textAt(ctx.title, {kStemPenX, kStemBaseline}, "Interface gallery", th.textBright);

    // Every printable character in each font, two lines each.
    const Font* fonts[5] = {&ctx.regular, &ctx.bold, &ctx.small, &ctx.large, &ctx.title};
    const char* names[5] = {"regular 14", "bold 14", "small 12", "large 17", "title 24"};
    std::string first, second;
    for (int c = 32; c < 80; ++c) first.push_back(static_cast<char>(c));
    for (int c = 80; c <= 126; ++c) second.push_back(static_cast<char>(c));
    float y = 232.0f;  // below the open menu
    for (int i = 0; i < 5; ++i) {
        const Font& f = *fonts[i];
        ui.textAt(ctx.small, {20, y + f.size * 0.7f}, names[i], th.textDim);
        ui.textAt(f, {110, y + f.size * 0.7f}, first, th.text);
        ui.textAt(f, {110, y + f.size * 0.7f + f.size + 6.0f}, second, th.text);
        y += 2.0f * (f.size + 6.0f) + 4.0f;
    }

    // The 35 icons with their numbers.
    for (int k = 1; k <= 35; ++k) {
        const float x = 20.0f + static_cast<float>(k - 1) * 23.0f;
        ui.icon(k, {x, 490, 20, 20}, k % 5 == 0 ? th.accent : th.text);
        char n[4];
        std::snprintf(n, sizeof n, "%d", k);
        ui.text(ctx.small, {x, 512, 20, 12}, n, th.textDim, 0.5f);
    }

    // Every shape kind.
    ui.rect({40, 560, 60, 40}, rgb(255, 255, 255), 0.0f);
    ui.rect({120, 560, 60, 40}, th.accent, 10.0f);
    ui.rect({200, 565, 60, 30}, th.success, 100.0f);  // radius clamped: a capsule
    ui.rectOutline({120, 610, 60, 30}, th.axisX, 2.0f, 6.0f);
    ui.ring({300, 580}, 24.0f, 6.0f, th.axisY);
    ui.circle({360, 580}, 18.0f, th.axisZ);
    for (int i = 0; i < 4; ++i) {
        const float fi = static_cast<float>(i);
        ui.line({400 + fi * 14, 600}, {420 + fi * 14, 560}, th.textBright, 1.0f + fi * 1.5f);
    }
    ui.triangle({470, 600}, {500, 558}, {530, 600}, rgb(240, 180, 40));
    ui.triangle({540, 558}, {600, 558}, {570, 600}, rgb(200, 80, 200));  // other winding
    ui.image({620, 550, 60, 60}, thumbnail, {1, 1, 1, 1}, true);
    ui.text(ctx.small, {40, 618, 60, 14}, "rect", th.textDim, 0.5f);

    // Clipping: a disc and text cut by a clip rect (its frame drawn around it).
    const UiRect clip{720, 540, 110, 70};
    ui.rectOutline({clip.x - 1, clip.y - 1, clip.w + 2, clip.h + 2}, th.textDim, 1.0f, 0.0f);
    ui.pushClip(clip);
    ui.circle({clip.x + clip.w, clip.y + clip.h}, 50.0f, th.axisX);
    ui.textAt(ctx.large, {clip.x - 20, clip.y + 25}, "clipped text runs out", th.textBright);
    ui.popClip();

    // The overlay: recorded first, drawn above the base rect that follows it.
    ui.setLayer(1);
    ui.rect({40, 660, 140, 40}, rgb(42, 42, 42), 4.0f);
    ui.rectOutline({40, 660, 140, 40}, rgb(68, 68, 68), 1.0f, 4.0f);
    ui.text(ctx.regular, {40, 660, 140, 40}, "overlay layer", th.textBright, 0.5f);
    ui.setLayer(0);
    ui.rect({100, 645, 160, 40}, th.selection, 4.0f);
    ui.text(ctx.regular, {180, 645, 80, 40}, "base", th.textBright, 0.5f);
}

void drawWidgets(UiContext& ctx, GalleryState& s) {
    UiRenderer& ui = *ctx.renderer;
    const UiTheme& th = ctx.theme;
    const UiRect panel{880, 40, 380, 740};
    ui.rect(panel, th.tabActive, 0.0f);
    s.tab = ctx.tabs({panel.x, panel.y, panel.w, 32}, {"Details", "World Settings"}, s.tab);
    ctx.beginPanel({panel.x, panel.y + 36, panel.w, panel.h - 36}, 8, ctx.id("gallery-scroll"));
    ctx.textField(ctx.nextRow(26), "search", s.search, "Search Details", 15);
    if (ctx.header("Transform", true)) {
        ctx.vec3Field("Location", s.location, 0.1f, 2);
        ctx.vec3Field("Rotation", s.rotation, 1.0f, 1);
    }
    if (ctx.header("Material", true)) {
        ctx.colorField("Base Color", s.base);
        ctx.sliderRow("Roughness", s.roughness, 0.0f, 1.0f);
        ctx.floatRow("Metallic", s.metallic, 0.01f, 0.0f, 1.0f, 2);
        ctx.checkboxRow("Cast Shadows", s.shadows);
        ctx.checkboxRow("Hidden in Game", s.hidden);
        ctx.textRow("Name", s.name);
        ctx.valueRow("Mesh", "Crate (24 triangles)");
    }
    ctx.header("Physics", false);
    UiRect row = ctx.nextRow(28);
    ctx.button({row.x, row.y, 110, row.h}, "Apply", false, 0);
    ctx.button({row.x + 118, row.y, 150, row.h}, "Add Component", true, 13);
    row = ctx.nextRow(28);
    const int icons[6] = {17, 18, 19, 20, 1, 2};
    for (int i = 0; i < 6; ++i) {
        ctx.iconButton({row.x + static_cast<float>(i) * 32.0f, row.y, 28, 28}, icons[i], "", i == 0 || i == 3,
                       i == 4 ? th.success : Vec4{});
    }
    ctx.space(4);
    const char* actors[10] = {"Island",  "Sun",  "Sky Light", "Crate", "Barrel",
                              "Beach Ball", "Lantern", "Windmill", "Pier", "Player Start"};
    const char* types[10] = {"Empty Actor", "Light", "Light", "Static Mesh", "Static Mesh",
                             "Rigid Body", "Static Mesh", "Static Mesh", "Static Mesh", "Player Start"};
    const int actorIcons[10] = {25, 10, 9, 6, 8, 7, 9, 28, 26, 16};
    for (int i = 0; i < 10; ++i) {
        ctx.pushId(i);
        const int depth = i == 0 ? 0 : 1;
        ctx.treeRow(ctx.nextRow(22), "row", actors[i], depth, i == 3, i == 0, i == 0 ? &s.expanded : nullptr,
                    actorIcons[i], &s.visible[i], types[i]);
        ctx.popId();
    }
    ctx.endPanel();
    ctx.splitter({s.split, 40, 4, 740}, true, s.split, 600.0f, 900.0f);
}

void drawMenus(UiContext& ctx) {
    UiRenderer& ui = *ctx.renderer;
    ui.rect({0, 0, static_cast<float>(ui.screenWidth), 28}, ctx.theme.tabBar, 0.0f);
    const char* titles[4] = {"File", "Edit", "Window", "Help"};
    const char* popups[4] = {"file-menu", "edit-menu", "window-menu", "help-menu"};
    for (int i = 0; i < 4; ++i) {
        ctx.menuBarItem({8.0f + static_cast<float>(i) * 64.0f, 2, 60, 24}, titles[i], popups[i]);
    }
    if (ctx.beginPopup("file-menu", {8, 28}, 260)) {
        ctx.menuHeading("LEVEL");
        ctx.menuItem("New Level", "Ctrl+N", true, 29);
        ctx.menuItem("Open Level...", "Ctrl+O", true, 5);
        ctx.menuItem("Save Current Level", "Ctrl+S", true, 4);
        ctx.menuItem("Save Current Level As...", "", false, 4);
        ctx.menuSeparator();
        ctx.menuHeading("APPLICATION");
        ctx.menuItem("Exit", "", true, 24);
        ctx.endPopup();
    }
}

int usage(const std::string& message) {
    std::fprintf(stderr, "velko-ui-gallery: %s\nusage: velko-ui-gallery [--size WxH] [--out file.png]\n",
                 message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int width = 1280, height = 800;
    std::string out = "ui_gallery.png";
    // Every option takes a value: the loop steps over option and value together.
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";  // a last option reads ""
        std::string err;
        if (arg == "--size") {
            if (!parseSize(value, 8192, &width, &height, &err)) return usage("--size: " + err);
        } else if (arg == "--out") {
            if (value.empty()) return usage("--out needs a file name");
            out = value;
        } else {
            return usage("unknown option " + quotedWord(arg));
        }
    }

    WindowDesc desc;
    desc.title = "Velko UI gallery";
    desc.width = 64;
    desc.height = 64;
    desc.headless = true;
    desc.vsync = false;
    std::unique_ptr<Window> window = Window::create(desc);
    if (!window) {
        std::fprintf(stderr, "velko-ui-gallery: no OpenGL 3.3 context (see the log above)\n");
        return 1;
    }
    int status = 0;
    {
        UiRenderer ui;
        UiContext ctx;
        if (!ui.init() || !ctx.buildFonts()) {
            std::fprintf(stderr, "velko-ui-gallery: could not start the interface renderer\n");
            return 1;
        }
        FrameTarget thumb, screen;
        drawThumbnail(ui, thumb);
        screen.create(width, height);

        // Scripted input: a click focuses the search field, then the mouse rests on a menu
        // item of the open File menu. Four frames let the menu's height settle.
        GalleryState state;
        Input in;
        const Vec2 searchField{900, 100};
        const Vec2 menuItem{60, 88};
        for (int frame = 0; frame < 4; ++frame) {
            in.beginFrame();
            if (frame == 0) {
                in.mouse = searchField;
                in.mouseDown[0] = in.mousePressed[0] = true;
            } else if (frame == 1) {
                in.mouseDown[0] = false;
            } else {
                in.mouse = menuItem;
            }
            if (frame == 2) ctx.openPopup("file-menu");

            screen.bind();
            const Vec4 bg = ctx.theme.background;
            glClearColor(bg.x, bg.y, bg.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ui.begin(width, height);
            ctx.beginFrame(ui, in, 1.0f / 60.0f);
            drawFontsIconsAndShapes(ctx, ui, thumb.texture);
            drawWidgets(ctx, state);
            drawMenus(ctx);
            ctx.endFrame();
            ui.end();
        }
        const std::vector<uint8_t> rgbPixels = screen.readPixels();
        std::string why;
        if (!tools::writePicture(out, width, height, 3, rgbPixels.data(), why)) {
            std::fprintf(stderr, "velko-ui-gallery: could not write %s: %s\n", out.c_str(), why.c_str());
            status = 1;
        } else {
            std::printf("velko-ui-gallery: wrote %s (%dx%d)\n", out.c_str(), width, height);
        }
        screen.destroy();
        thumb.destroy();
    }
    return status;
}
