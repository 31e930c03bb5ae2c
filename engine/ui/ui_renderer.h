#pragma once
// The interface's drawing surface: every box, outline, circle, ring, line, triangle, image and
// glyph becomes one quad of six vertices, and the "canvas" program turns each quad into its
// shape by a signed distance evaluated per pixel (anti-aliased over one pixel, no MSAA).
//
//     velko::UiRenderer ui;
//     if (!ui.init()) return false;                    // once, with the GL context current
//     ui.begin(width, height);                         // every frame
//     ui.rect({10, 10, 120, 24}, {0.2f, 0.2f, 0.2f, 1}, 3);
//     ui.text(font, {10, 10, 120, 24}, "Save", white, 0.5f);
//     ui.end();                                        // base layer rest, then the overlay
//
// The vertex list is cut into a batch only when the clip or the sampled texture changes, when
// the layer changes and at the end, so a frame of widgets takes a handful of draw calls. Layer 1
// (popups, tooltips) is recorded with its clips and drawn after everything on layer 0. The
// whole frame is recorded first and drawn by end(), into the framebuffer bound then.
// A renderer that was never initialised records and batches exactly the same way but makes no
// GL call, which is how the layout code is tested without a context.
//
// Damage tracking (a frame that starts from a clear colour, with damageTracking on): end()
// compares the frame's draws with the last frame's tile by tile (UiDamage) and draws only the
// rectangles that changed, each cleared and then drawn with every draw of the frame clipped
// to it, which gives the same pixels as drawing the frame whole over the last frame's
// picture. What draws cannot show, the owner says: a texture whose pixels changed
// (textureChanged), a target that no longer holds the last frame (invalidate).
//
//     ui.damageTracking = true;                        // once
//     ui.begin(width, height);
//     ui.clearTo(background);
//     ... shapes ...
//     target.bind();
//     ui.end();
//     window.present(target.framebuffer, width, height, ui.damage());
// Coordinates are frame pixels, origin top-left, y down; colours RGBA 0..1, not premultiplied.
// Main thread only.

#include "engine/ui/ui_damage.h"
#include "engine/gpu/shader.h"
#include "engine/platform/window.h"
#include "engine/core/math.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velko {

class Font;

// A rectangle of the interface: top-left corner and size, pixels.
struct UiRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// The intersection of two rects; width and height clamp at 0.
UiRect intersectRects(const UiRect& a, const UiRect& b);

// One vertex of the canvas program (17 floats, 68 bytes; attribute locations 0..5).
struct UiVertex {
    Vec2 pos;     // frame pixels
    Vec2 uv;      // texture coordinates
    Vec4 color;   // RGBA, not premultiplied
    Vec2 local;   // position in the shape's own frame, pixels
    Vec4 params;  // shape parameters (half size and radius, half length, corners, ...)
    Vec3 extra;   // xy: third triangle corner; z: kind (0 text, 1 box, 2 line, 3 triangle, 4 image)
};
static_assert(sizeof(UiVertex) == 68, "UiVertex must match the canvas attribute layout");

// Shape kinds of the canvas program (UiVertex::extra.z).
enum class UiShape : int { Text = 0, Box = 1, Line = 2, Triangle = 3, Image = 4 };

// A batch recorded on the overlay layer, drawn at end().
struct UiOverlayBatch {
    UiRect clip;
    unsigned texture = 0;  // 0 = the white texture
    std::vector<UiVertex> vertices;
};

// One draw the renderer issued (or, uninitialised, would have issued) this frame.
struct UiDrawCall {
    UiRect clip;
    unsigned texture = 0;  // 0 = the white texture
    int vertexCount = 0;
};

class UiRenderer {
public:
    UiRenderer() = default;
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;
    ~UiRenderer();

    // Builds the "canvas" program, the vertex array and buffer and the white texture. False
    // (with the reason logged by the shader build) when the program does not build.
    [[nodiscard]] bool init();

    // Starts a frame of that pixel size: empty batch and overlay, the frame as the only clip,
    // drawn over what the target holds (no clear colour).
    void begin(int width, int height);
    // The frame starts from this colour: every pixel end() draws is cleared to it first. Only
    // a frame that starts from a clear colour can be drawn in parts (damage tracking).
    void clearTo(Vec4 color);
    // Draws the frame into the framebuffer bound now: the base layer's batches, then the
    // overlay batches in the order they were recorded; with damage tracking only where the
    // frame changed (damage()).
    void end();
    // Ends the current batch: recorded on the base layer (layer 0) or as an overlay batch (1).
    void flush();
    // 0 base, 1 overlay; a change flushes first.
    void setLayer(int newLayer);

    // Pushes r intersected with the current clip; flushes first.
    void pushClip(const UiRect& r);
    // Pushes r intersected with the frame alone, whatever clips are pushed (popups over
    // panels); flushes first.
    void pushFrameClip(const UiRect& r);
    // Flushes, then pops; the frame clip is never popped.
    void popClip();
    // The current (innermost) clip.
    const UiRect& clip() const { return clips.back(); }

    // Filled box with corner radius (clamped to half the smaller side); nothing for w or h <= 0.
    void rect(const UiRect& r, Vec4 color, float radius);
    // Outline of that box, `width` pixels wide inside its edge.
    void rectOutline(const UiRect& r, Vec4 color, float width, float radius);
    void circle(Vec2 centre, float radius, Vec4 color);
    // Circle outline lying inside the radius.
    void ring(Vec2 centre, float radius, float width, Vec4 color);
    // Segment with round ends; nothing when shorter than 0.0001.
    void line(Vec2 from, Vec2 to, Vec4 color, float width);
    void triangle(Vec2 p0, Vec2 p1, Vec2 p2, Vec4 color);
    // Texture over r times the tint (texture 0: the white texture); flipY for textures rendered
    // by GL (first row at the bottom).
    void image(const UiRect& r, unsigned texture, Vec4 tint, bool flipY);
    // Text from a pen on the baseline (rounded to whole pixels first); returns the end pen.
    Vec2 textAt(const Font& font, Vec2 pen, std::string_view text, Vec4 color);
    // Text aligned in r horizontally (0 left, 0.5 centre, 1 right) and centred vertically;
    // not clipped to r. Returns the end pen.
    Vec2 text(const Font& font, const UiRect& r, std::string_view text, Vec4 color, float align);
    // Vector icon 1..35 in r's centred square; other kinds draw nothing.
    void icon(int kind, const UiRect& r, Vec4 color);

    // --- Damage ---
    // Draw only what changed since the last frame (frames with a clear colour); off: every
    // frame is drawn whole.
    bool damageTracking = false;
    // The target no longer holds the last frame's picture (something else drew there, or its
    // storage was made again): the next frame is drawn whole.
    void invalidate() { mDamage.invalidate(); }
    // The pixels of `texture` changed (a viewport image rendered again, a thumbnail made):
    // wherever the next frame draws it is drawn again, also when nothing else changed there.
    void textureChanged(unsigned texture);
    // The rectangles the last end() drew (pixels, top-left origin): the whole frame when it
    // was drawn whole; empty when nothing changed. What a window presents.
    const std::vector<PixelRect>& damage() const { return mDrawn; }

    // The common path of every shape but the line: quad (x0, y0)-(x1, y1) with uv and local
    // corners; texture 0 = does not sample (never breaks a batch).
    void addQuad(float x0, float y0, float x1, float y1, Vec2 uv0, Vec2 uv1, Vec4 color, Vec2 local0,
                 Vec2 local1, Vec4 params, Vec2 extra, UiShape kind, unsigned tex);

    std::vector<UiOverlayBatch> overlay;  // batches recorded on layer 1 this frame
    int layer = 0;                         // 0 base, 1 overlay
    Shader shader;                         // the "canvas" program
    unsigned vertexArray = 0;
    unsigned vertexBuffer = 0;
    unsigned whiteTexture = 0;             // 1 x 1 opaque white
    std::vector<UiVertex> vertices;        // the current batch
    unsigned texture = 0;                  // the current batch's texture, 0 = white
    std::vector<UiRect> clips;             // clip stack; the frame rect at the bottom
    int screenWidth = 0, screenHeight = 0;
    std::vector<UiDrawCall> drawCalls;     // this frame's draws, in order (emptied by begin)
    std::vector<UiVertex> recorded;        // uninitialised only: the vertices of those draws

private:
    // A batch of the frame, in drawing order: the base layer's (in mBaseVertices) and the
    // overlay's.
    struct Batch {
        UiRect clip;
        unsigned texture = 0;  // 0 = the white texture
        const UiVertex* vertices = nullptr;
        size_t count = 0;
    };
    // One GL step of end(): a clear of `scissor`, or a draw of `count` uploaded vertices.
    struct DrawStep {
        PixelRect scissor;
        unsigned texture = 0;
        bool clear = false;
        uint32_t first = 0, count = 0;
    };
    // The frame's batches in drawing order (mBatches).
    void collectBatches();
    // mDrawn: the damaged rectangles with damage tracking, else the whole frame.
    void findDamage();
    // The GL steps that draw mDrawn (only when initialised).
    void drawDamage();

    std::vector<std::vector<UiVertex>> mSpare;  // vertex storage of past overlay batches
    // The base layer's batches of this frame: clip, texture, first vertex, vertex count.
    struct BaseBatch {
        UiRect clip;
        unsigned texture = 0;
        size_t first = 0, count = 0;
    };
    std::vector<BaseBatch> mBase;
    std::vector<UiVertex> mBaseVertices;
    std::vector<Batch> mBatches;
    bool mClears = false;  // the frame starts from mClearColor
    Vec4 mClearColor;
    UiDamage mDamage;
    std::unordered_map<unsigned, uint64_t> mTextureVersions;  // texture -> version of its pixels
    uint64_t mLastTextureVersion = 0;
    std::vector<PixelRect> mDrawn;      // what the last end() drew
    std::vector<DrawStep> mSteps;       // end()'s GL steps
    std::vector<UiVertex> mUpload;      // their vertices, uploaded at once
};

}  // namespace velko
