// The interface's 35 vector icons, drawn from the canvas shapes on a 16 x 16 grid centred
// in the target rect. No image files: each icon scales to any square.

#include "engine/ui/ui_renderer.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Grid-space drawing helpers for one icon: grid units times u from the centred square.
struct IconPen {
    // Held by reference, so a pen must not outlive the renderer; icon() makes one per call.
    UiRenderer& ui;
    float cx, cy;  // rect centre, pixels
    float u;       // pixels per grid unit
    float s;       // default stroke width, pixels
    Vec4 c;        // colour

    // Grid point (8, 8) lands on the rect's centre and y grows downwards. In a 32 x 32 rect at the
    // origin u is 2, so (4.5, 3) becomes pixel (9, 6).
    Vec2 at(float gx, float gy) const { return {cx + (gx - 8.0f) * u, cy + (gy - 8.0f) * u}; }
    UiRect grid(float x, float y, float w, float h) const {
        Vec2 p = at(x, y);
        return {p.x, p.y, w * u, h * u};
    }
    // The corner radius is in grid units like the position and size, and is scaled here.
    void box(float x, float y, float w, float h, float r, Vec4 col) { ui.rect(grid(x, y, w, h), col, r * u); }
    void box(float x, float y, float w, float h, float r) { box(x, y, w, h, r, c); }
    void frame(float x, float y, float w, float h, float r) { ui.rectOutline(grid(x, y, w, h), c, s, r * u); }
    void disc(float x, float y, float r, Vec4 col) { ui.circle(at(x, y), r * u, col); }
    void disc(float x, float y, float r) { disc(x, y, r, c); }
    // Unlike the radius, width is already in pixels, here and in seg. Callers pass a multiple of s
    // or u; a bare grid number would not scale with the icon.
    void ring(float x, float y, float r, float width) { ui.ring(at(x, y), r * u, width, c); }
    void seg(float x0, float y0, float x1, float y1, float width) { ui.line(at(x0, y0), at(x1, y1), c, width); }
    void tri(float x0, float y0, float x1, float y1, float x2, float y2, Vec4 col) {
        ui.triangle(at(x0, y0), at(x1, y1), at(x2, y2), col);
    }
    void tri(float x0, float y0, float x1, float y1, float x2, float y2) { tri(x0, y0, x1, y1, x2, y2, c); }
};

// Red, green and blue scaled, alpha kept; not clamped.
Vec4 shade(Vec4 c, float k) { return {c.x * k, c.y * k, c.z * k, c.w}; }


}  // namespace

// Other kinds draw nothing, so a caller may pass 0 for no icon.
void UiRenderer::icon(int kind, const UiRect& r, Vec4 color) {
    if (kind < 1 || kind > 35) return;
    // The shorter side sets the scale, so nothing is stretched: a 32 x 16 rect gives u = 1 and a
    // 16 pixel icon in its middle.
    const float u = std::min(r.w, r.h) / 16.0f;
    // The 1.2 pixel floor takes over when u is below about 0.86, a square under some 13.7 pixels,
    // and keeps thin strokes visible. A 14 pixel icon still gets 1.4 x 0.875 = 1.225.
    IconPen p{*this, r.x + r.w * 0.5f, r.y + r.h * 0.5f, u, std::max(1.2f, 1.4f * u), color};
    const float s = p.s;
    switch (kind) {
    case 1:  // play
        p.tri(4.5f, 3, 13, 8, 4.5f, 13);
        break;
    case 2:  // stop
        p.box(4, 4, 8, 8, 1);
        break;
    case 3:  // pause
        p.box(4, 3.5f, 3, 9, 0.5f);
        p.box(9, 3.5f, 3, 9, 0.5f);
        break;
    case 4:  // save
        p.frame(2.5f, 2.5f, 11, 11, 1.5f);
        p.box(5, 2.5f, 6, 3.5f, 0);
        p.box(4.5f, 9, 7, 4.5f, 0.6f);
        break;
    case 5:  // folder
        p.box(1.5f, 3.5f, 6, 3, 1);
        p.box(1.5f, 5, 13, 8.5f, 1.2f);
        break;
    case 6: {  // cube: top, left (darker), right (darkest)
        // Two triangles sharing the edge from (8, 2) to (8, 8) make the top face. Each side face
        // below is likewise a four-cornered shape split along a diagonal, and all three faces meet
        // at (8, 8).
        p.tri(8, 2, 14, 5, 8, 8);
        p.tri(8, 2, 8, 8, 2, 5);
        Vec4 left = shade(color, 0.75f), right = shade(color, 0.55f);
        p.tri(2, 5, 8, 8, 8, 14.5f, left);
        p.tri(2, 5, 8, 14.5f, 2, 11.5f, left);
        p.tri(8, 8, 14, 5, 14, 11.5f, right);
        p.tri(8, 8, 14, 11.5f, 8, 14.5f, right);
        break;
    }
    case 7:  // sphere with a white highlight
        p.disc(8, 8, 6);
        // The highlight ignores the icon's hue but takes 0.35 of its alpha, so it fades together
        // with a dimmed icon. It is drawn after the disc to lie on top.
        p.disc(6, 6, 2, {1.0f, 1.0f, 1.0f, color.w * 0.35f});
        break;
    case 8:  // cylinder
        p.box(3, 4, 10, 8, 0);
        // The caps overlap the ends of the body, which spans y 4 to 12, so they come after it. The
        // lighter top can pass 1: a channel of 0.9 becomes 1.08.
        p.box(3, 2, 10, 4, 5, shade(color, 1.2f));
        p.box(3, 10, 10, 4, 5);
        break;
    case 9:  // light bulb
        p.disc(8, 6.5f, 4.5f);
        p.box(6, 10, 4, 2.5f, 0.5f);
        p.box(6.5f, 13, 3, 1.5f, 0.5f);
        break;
    case 10:  // sun
        p.disc(8, 8, 3.2f);
        // Eight rays, 45 degrees apart, run from radius 5 to 7 and leave a gap around the disc of
        // radius 3.2. For i = 2 the angle is 90 degrees and the ray goes from (8, 13) to (8, 15),
        // straight down.
        for (int i = 0; i < 8; ++i) {
            float a = static_cast<float>(i) * 45.0f * kDegToRad;
            p.seg(8 + 5 * std::cos(a), 8 + 5 * std::sin(a), 8 + 7 * std::cos(a), 8 + 7 * std::sin(a), s);
        }
        break;
    case 11:  // eye
    case 12:  // eye struck through
        p.frame(1.5f, 4.5f, 13, 7, 3.5f);
        p.disc(8, 8, 2);
        if (kind == 12) p.seg(2.5f, 13.5f, 13.5f, 2.5f, s);
        break;
    case 13:  // plus
        p.seg(8, 3, 8, 13, 1.3f * s);
        p.seg(3, 8, 13, 8, 1.3f * s);
        break;
    case 14:  // gear
        for (int i = 0; i < 8; ++i) {
            float a = static_cast<float>(i) * 45.0f * kDegToRad;
            // The teeth start at radius 4, inside the ring's 4.2, so they join it. Their width
            // follows u rather than s, which keeps the gear's proportions when s is held at its
            // floor.
            p.seg(8 + 4 * std::cos(a), 8 + 4 * std::sin(a), 8 + 6.8f * std::cos(a), 8 + 6.8f * std::sin(a), 2.4f * u);
        }
        p.ring(8, 8, 4.2f, 2.2f * u);
        break;
    case 15:  // magnifier
        p.ring(7, 7, 4.2f, s);
        p.seg(10, 10, 13.5f, 13.5f, 1.4f * s);
        break;
    case 16:  // camera
        p.box(2, 5, 9, 7, 1.2f);
        p.tri(11, 8, 14.5f, 5, 14.5f, 11);
        break;
    case 17:  // move
        p.seg(8, 2, 8, 14, s);
        p.seg(2, 8, 14, 8, s);
        // The arrow tips reach 1 and 15 while the lines stop at 2 and 14, so the line ends stay
        // hidden within the heads.
        p.tri(8, 1, 10.5f, 4, 5.5f, 4);
        p.tri(8, 15, 5.5f, 12, 10.5f, 12);
        p.tri(1, 8, 4, 5.5f, 4, 10.5f);
        p.tri(15, 8, 12, 10.5f, 12, 5.5f);
        break;
    case 18:  // rotate
        p.ring(8, 8, 5.2f, s);
        p.tri(13.5f, 3, 14, 8, 10, 6);
        break;
    case 19:  // scale
        p.frame(2, 6, 8, 8, 0.5f);
        p.seg(7, 9, 13.5f, 2.5f, s);
        p.tri(14, 2, 14, 7, 9, 2);
        break;
    case 20:  // grid
        // The lines are 3.7 units apart; each value serves as the x of one upright line and the y
        // of one level line.
        for (float v : {2.5f, 6.2f, 9.9f, 13.6f}) {
            p.seg(v, 2, v, 14, 0.8f * s);
            p.seg(2, v, 14, v, 0.8f * s);
        }
        break;
    case 21:  // magnet
        p.ring(8, 8.5f, 5, 3 * u);
        // The bars are centred on x = 3 and x = 13, the ring's leftmost and rightmost points, and
        // are as wide as its stroke.
        p.box(1.5f, 3, 3, 5.5f, 0);
        p.box(11.5f, 3, 3, 5.5f, 0);
        break;
    case 22:  // arrow right
        p.tri(6, 4, 11, 8, 6, 12);
        break;
    case 23:  // arrow down
        p.tri(4, 6, 12, 6, 8, 11);
        break;
    case 24:  // close
        p.seg(4, 4, 12, 12, 1.2f * s);
        p.seg(12, 4, 4, 12, 1.2f * s);
        break;
    case 25:  // landscape
        p.tri(1, 13.5f, 6, 5, 11, 13.5f);
        // The darker second hill overlaps the first between x = 6 and x = 11, where the shade
        // keeps the two apart.
        p.tri(6, 13.5f, 10.5f, 7.5f, 15, 13.5f, shade(color, 0.75f));
        p.disc(12, 3.5f, 1.6f);
        break;
    case 26:  // water: three wavy rows
        for (float y0 : {4.5f, 8.0f, 11.5f}) {
            // Four straight segments make each row: for y0 = 4.5 the heights run 4.5, 3.3, 4.5,
            // 3.3, 4.5.
            const float xs[5] = {2, 5, 8, 11, 14};
            const float ys[5] = {y0, y0 - 1.2f, y0, y0 - 1.2f, y0};
            for (int i = 0; i < 4; ++i) p.seg(xs[i], ys[i], xs[i + 1], ys[i + 1], s);
        }
        break;
    case 27:  // tree
        p.tri(8, 1.5f, 13.5f, 10.5f, 2.5f, 10.5f);
        // The trunk begins at y = 10, half a unit above the crown's base, so no gap opens between
        // them.
        p.box(7, 10, 2, 4.5f, 0);
        break;
    case 28:  // wind
        p.seg(1.5f, 5.5f, 10, 5.5f, s);
        p.ring(10, 3.8f, 1.8f, s);
        p.seg(1.5f, 9, 13, 9, s);
        p.seg(1.5f, 12.5f, 8, 12.5f, s);
        break;
    case 29:  // picture
        p.frame(2, 2, 12, 12, 1);
        p.tri(3.5f, 12.5f, 7, 7, 10.5f, 12.5f);
        p.disc(11, 5.5f, 1.5f);
        break;
    case 30:  // text lines
        p.seg(2.5f, 3.5f, 13.5f, 3.5f, s);
        p.seg(2.5f, 6.5f, 10, 6.5f, s);
        p.seg(2.5f, 9.5f, 13.5f, 9.5f, s);
        p.seg(2.5f, 12.5f, 10, 12.5f, s);
        break;
    case 31:  // list
        p.seg(2.5f, 4, 13.5f, 4, s);
        p.seg(2.5f, 8, 13.5f, 8, s);
        p.seg(2.5f, 12, 13.5f, 12, s);
        break;
    case 32:  // target
        p.ring(8, 8, 5, s);
        p.disc(8, 8, 1.8f);
        break;
    case 33:  // check mark
        p.seg(3, 8.5f, 6.5f, 12, 1.3f * s);
        p.seg(6.5f, 12, 13, 4, 1.3f * s);
        break;
    case 34:  // trash
        p.box(4, 5, 8, 9.5f, 1);
        // The lid ends at y = 4.6 and the bin starts at 5, which leaves a thin slit between them;
        // the handle overlaps the lid slightly.
        p.box(2.5f, 3, 11, 1.6f, 0);
        p.box(6.5f, 1.5f, 3, 1.6f, 0);
        break;
    case 35:  // duplicate
        p.frame(2, 5, 9, 9, 1);
        p.frame(5, 2, 9, 9, 1);
        break;
    default: break;
    }
}

}  // namespace velko
