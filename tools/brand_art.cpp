// velko-brand-art: draws the editor's brand images (the splash and About logo and the
// menu-bar icon) with anti-aliased strokes and writes them through the engine's PNG encoder.
// The committed files under docs/brand are its output:
//
//     velko-brand-art docs/brand

#include "engine/core/math.h"
#include "engine/core/png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using velko::Vec2;
using velko::Vec3;

// Rasterises line segments into an RGBA pixel buffer by measuring each pixel centre's distance to
// the nearest segment. Glyph and chevron builders produce the segments, which are placed in pixel
// coordinates with y pointing down. The canvas turns distance into coverage and blends a colour
// over what earlier calls left, so draw order decides what ends up on top. The main function
// paints two independent canvases and encodes them only once both are finished.
struct Segment {
    Vec2 a, b;
};

// Letters as strokes in a unit box (x right, y down), for the word mark.
std::vector<Segment> letter(char c) {
    // A character without a case yields no strokes, yet drawWord still advances past it, leaving a
    // gap.
    switch (c) {
        case 'V': return {{{0.0f, 0.0f}, {0.5f, 1.0f}}, {{0.5f, 1.0f}, {1.0f, 0.0f}}};
        case 'E': return {{{0.0f, 0.0f}, {0.0f, 1.0f}}, {{0.0f, 0.0f}, {0.9f, 0.0f}}, {{0.0f, 0.5f}, {0.75f, 0.5f}},
                          {{0.0f, 1.0f}, {0.9f, 1.0f}}};
        case 'L': return {{{0.0f, 0.0f}, {0.0f, 1.0f}}, {{0.0f, 1.0f}, {0.85f, 1.0f}}};
        case 'K': return {{{0.0f, 0.0f}, {0.0f, 1.0f}}, {{0.0f, 0.55f}, {0.85f, 0.0f}}, {{0.3f, 0.38f}, {0.9f, 1.0f}}};
        case 'O': {
            std::vector<Segment> ring;
            // The ring is 24 chords of a circle; the last ends at a full turn, where the first
            // began, so it closes.
            const int n = 24;
            for (int i = 0; i < n; ++i) {
                const float a0 = 6.2831853f * static_cast<float>(i) / n, a1 = 6.2831853f * static_cast<float>(i + 1) / n;
                ring.push_back({{0.5f + 0.5f * std::cos(a0), 0.5f + 0.5f * std::sin(a0)},
                                {0.5f + 0.5f * std::cos(a1), 0.5f + 0.5f * std::sin(a1)}});
            }
            return ring;
        }
        case 'N': return {{{0.0f, 1.0f}, {0.0f, 0.0f}}, {{0.0f, 0.0f}, {0.9f, 1.0f}}, {{0.9f, 1.0f}, {0.9f, 0.0f}}};
        case 'G': return {{{0.9f, 0.15f}, {0.5f, 0.0f}}, {{0.5f, 0.0f}, {0.0f, 0.3f}}, {{0.0f, 0.3f}, {0.0f, 0.7f}},
                          {{0.0f, 0.7f}, {0.5f, 1.0f}}, {{0.5f, 1.0f}, {0.9f, 0.8f}}, {{0.9f, 0.8f}, {0.9f, 0.55f}},
                          {{0.9f, 0.55f}, {0.5f, 0.55f}}};
        case 'I': return {{{0.2f, 0.0f}, {0.2f, 1.0f}}};
        default: return {};
    }
}

float segmentDistance(Vec2 p, const Segment& s) {
    const Vec2 ab = s.b - s.a, ap = p - s.a;
    const float len2 = velko::dot(ab, ab);
    // Clamping the projection keeps the nearest point on the segment, which gives strokes round
    // ends: for (0,0)-(10,0) and p (13,4), t goes from 1.3 to 1 and the distance is 5. A
    // zero-length segment would divide by zero, so it counts as the point a.
    const float t = len2 > 0.0f ? std::clamp(velko::dot(ap, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return velko::length(ap - ab * t);
}

class Canvas {
public:
    // Zero bytes mean fully transparent black. Widening before multiplying keeps the size from
    // overflowing int.
    Canvas(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0) {}

    // Strokes of `width` pixels, coloured by `shade` (position -> colour), blended over.
    template <class Shade>
    void strokes(const std::vector<Segment>& segments, float strokeWidth, Shade shade) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Vec2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                float d = 1e9f;
                // Taking the minimum over all segments first means each pixel is blended once per
                // call, so joints and crossings don't build up extra alpha along their soft edges.
                for (const Segment& s : segments) d = std::min(d, segmentDistance(p, s));
                // Gives a ramp one pixel wide centred on the stroke's edge: at width 7, coverage
                // is 1 up to distance 3, 0.5 at 3.5 and 0 from 4. With no segments d stays huge
                // and nothing is drawn.
                const float coverage = std::clamp(strokeWidth * 0.5f - d + 0.5f, 0.0f, 1.0f);
                if (coverage > 0.0f) blend(x, y, shade(p), coverage);
            }
        }
    }

    // A rounded rectangle filled with one colour.
    void roundedRect(float x0, float y0, float x1, float y1, float radius, Vec3 colour) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                // Nearest point of the rectangle shrunk by the radius. The sides must be at least
                // twice the radius long, since std::clamp needs its low bound not above its high
                // one.
                const float cx = std::clamp(px, x0 + radius, x1 - radius), cy = std::clamp(py, y0 + radius, y1 - radius);
                // Signed distance to the outline, negative inside.
                const float d = std::hypot(px - cx, py - cy) - radius;
                const float coverage = std::clamp(0.5f - d, 0.0f, 1.0f);
                if (coverage > 0.0f) blend(x, y, colour, coverage);
            }
        }
    }

    [[nodiscard]] bool write(const std::string& path, std::string* why) const {
        return velko::writePng(path, width, height, 4, rgba.data(), false, why);
    }

private:
    // Source-over blending on straight (not premultiplied) alpha. Needs x and y inside the canvas
    // and a within 0 to 1; the callers' loops and clamps ensure both.
    void blend(int x, int y, Vec3 c, float a) {
        uint8_t* p = &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
        const float da = p[3] / 255.0f;
        const float oa = a + da * (1.0f - a);
        const auto mix = [&](uint8_t dst, float src) {
            // Dividing by the resulting alpha keeps soft edges from darkening: white at 0.5 over a
            // transparent pixel stores 255 with alpha 128.
            const float v = (src * a + dst / 255.0f * da * (1.0f - a)) / std::max(oa, 1e-6f);
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        };
        p[0] = mix(p[0], c.x);
        p[1] = mix(p[1], c.y);
        p[2] = mix(p[2], c.z);
        p[3] = static_cast<uint8_t>(std::lround(oa * 255.0f));
    }

    int width, height;
    // Four bytes per pixel, row after row from the top, without padding.
    std::vector<uint8_t> rgba;
};

// The mark: a double chevron, the front one in a cyan-to-violet gradient, the back one dim.
std::vector<Segment> chevron(Vec2 origin, float size, float inset) {
    // The inset leaves room for half the stroke width inside the size box. For origin (365,70),
    // size 230 and inset 20 the points are (385,90), (480,280) and (575,90).
    return {{{origin.x + inset, origin.y + inset}, {origin.x + size * 0.5f, origin.y + size - inset}},
            {{origin.x + size * 0.5f, origin.y + size - inset}, {origin.x + size - inset, origin.y + inset}}};
}

Vec3 gradient(Vec2 p, float top, float bottom) {
    // Runs down the image only; the floor of 1 avoids dividing by zero when top and bottom meet.
    const float t = std::clamp((p.y - top) / std::max(bottom - top, 1.0f), 0.0f, 1.0f);
    return velko::lerp(Vec3{0.25f, 0.85f, 1.0f}, Vec3{0.55f, 0.35f, 1.0f}, t);
}

void drawWord(Canvas& canvas, const std::string& word, Vec2 origin, float letterWidth, float letterHeight,
              float spacing, float strokeWidth, Vec3 colour) {
    std::vector<Segment> all;
    float x = origin.x;
    for (const char c : word) {
        if (c != ' ') {
            for (const Segment& s : letter(c)) {
                all.push_back({{x + s.a.x * letterWidth, origin.y + s.a.y * letterHeight},
                               {x + s.b.x * letterWidth, origin.y + s.b.y * letterHeight}});
            }
        }
        x += (c == 'I' ? 0.45f : 1.0f) * letterWidth + spacing;
    }
    canvas.strokes(all, strokeWidth, [colour](Vec2) { return colour; });
}

float wordWidth(const std::string& word, float letterWidth, float spacing) {
    float w = 0.0f;
    for (const char c : word) w += (c == 'I' ? 0.45f : 1.0f) * letterWidth + spacing;
    // Drops the gap after the last character: "VELKO ENGINE" measures 767.8 - 22 = 745.8 pixels,
    // so it starts at x 107.1. An empty word gives a negative width.
    return w - spacing;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : "docs/brand";

    // Logo, 16:9 on a transparent background: the mark above the word mark.
    Canvas logo(960, 540);
    const float markSize = 230.0f;
    const Vec2 markAt{(960.0f - markSize) / 2.0f, 70.0f};
    // The dim chevron goes first, 34 pixels lower, so the bright one covers it where they overlap.
    logo.strokes(chevron({markAt.x, markAt.y + 34.0f}, markSize, 20.0f), 26.0f,
                 [](Vec2) { return Vec3{0.16f, 0.22f, 0.34f}; });
    logo.strokes(chevron(markAt, markSize, 20.0f), 30.0f,
                 [&](Vec2 p) { return gradient(p, markAt.y, markAt.y + markSize); });
    const float lw = 44.0f, lh = 58.0f, gap = 22.0f;
    const std::string word = "VELKO ENGINE";
    drawWord(logo, word, {(960.0f - wordWidth(word, lw, gap)) / 2.0f, 380.0f}, lw, lh, gap, 7.0f, {1.0f, 1.0f, 1.0f});

    // Icon, 64 x 64: the mark on a rounded dark square.
    Canvas icon(64, 64);
    icon.roundedRect(1.0f, 1.0f, 63.0f, 63.0f, 12.0f, {8 / 255.0f, 13 / 255.0f, 22 / 255.0f});
    icon.strokes(chevron({8.0f, 14.0f}, 48.0f, 5.0f), 7.0f, [](Vec2 p) { return gradient(p, 14.0f, 58.0f); });

    const std::string logoPath = folder + "/velko-engine-logo.png";
    const std::string iconPath = folder + "/velko-engine-icon-64.png";
    std::string why;
    // A failed logo skips the icon, so the message describes the first failure; if only the icon
    // fails, the logo has already been written.
    if (!logo.write(logoPath, &why) || !icon.write(iconPath, &why)) {
        std::fprintf(stderr, "velko-brand-art: could not write into %s: %s\n", folder.c_str(), why.c_str());
        return 1;
    }
    std::printf("velko-brand-art: wrote %s and %s\n", logoPath.c_str(), iconPath.c_str());
    return 0;
}
