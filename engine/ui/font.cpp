#include "engine/ui/font.h"

#include "engine/platform/gl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

// Sections: outline table, outline parsing, rasterising and packing, font object.

namespace velko {

namespace {

// --- Outline table ---------------------------------------------------------------------------

// One string per character 32..126: "<advance>|<commands>". Commands: "Mx,y" starts a
// polyline, "Lx,y" continues it, "Acx,cy,rx,ry,a0,a1" continues it along an elliptic arc
// (degrees from +x towards +y; a1 may be below a0 or beyond 360). Units: y up, baseline 0,
// capitals 10 tall, x = 0 at the left of the drawn outline.
constexpr const char* kOutlines[kGlyphCount] = {
    "3.2|",  // 32 space
    "0|M0,10 L0,3 M0,0.1 L0,0.6",  // 33 !
    "2.5|M0,10.4 L0,7.6 M2.5,10.4 L2.5,7.6",  // 34 "
    "7.3|M2,0 L3,10 M5,0 L6,10 M0,3.3 L7,3.3 M0.3,6.7 L7.3,6.7",  // 35 #
    "6.5|A3.25,7.3,3,2.3,25,270 A3.25,2.7,3.25,2.4,90,-155 M3.25,-1.2 L3.25,11.2",  // 36 $
    "8|M0,0 L8,10 M3.2,8.2 A1.6,8.2,1.6,1.8,0,360 M8,1.8 A6.4,1.8,1.6,1.8,0,360",  // 37 %
    "7.5|M7.5,0 L1.6,6.4 A3,8.2,1.6,1.8,215,-30 L0.6,3.6 A3.1,2.7,2.9,2.7,160,320 L7.4,4.4",  // 38 &
    "0|M0,10.4 L0,7.6",  // 39 '
    "3.2|A3.6,4,3.6,7,112,248",  // 40 (
    "3.2|A-0.4,4,3.6,7,68,-68",  // 41 )
    "5|M2.5,10.2 L2.5,5.2 M0.3,9 L4.7,6.4 M0.3,6.4 L4.7,9",  // 42 *
    "6.4|M3.2,1.3 L3.2,7.7 M0,4.5 L6.4,4.5",  // 43 +
    "1|M1,0.6 L0,-2",  // 44 ,
    "4|M0,4.2 L4,4.2",  // 45 -
    "0|M0,0.1 L0,0.6",  // 46 .
    "5|M0,-1 L5,11",  // 47 /
    "7|A3.5,5,3.5,5,0,360",  // 48 0
    "4|M0.6,8 L3,10 L3,0",  // 49 1
    "7|A3.5,6.6,3.3,3.3,160,-40 L0,0 L7,0",  // 50 2
    "6.8|A3.4,7.6,3,2.4,150,-90 A3.4,2.6,3.4,2.6,90,-155",  // 51 3
    "7|M5.4,0 L5.4,10 L0,3 L7,3",  // 52 4
    "6.8|M6.4,10 L1.1,10 L0.6,5.7 A3.4,3.3,3.4,3.3,130,-150",  // 53 5
    "7|A3.5,3.3,3.5,3.3,0,360 M0.7,5.2 L4.8,10",  // 54 6
    "7|M0,10 L7,10 L2.4,0",  // 55 7
    "7|A3.5,7.6,3,2.4,0,360 M3.5,5.2 A3.5,2.6,3.5,2.6,90,450",  // 56 8
    "7|A3.5,6.7,3.5,3.3,0,360 M6.3,4.8 L2.2,0",  // 57 9
    "0|M0,0.1 L0,0.6 M0,6.3 L0,6.8",  // 58 :
    "1|M1,0.6 L0,-2 M1,6.3 L1,6.8",  // 59 ;
    "6|M6,8 L0,4.5 L6,1",  // 60 <
    "6.4|M0,3 L6.4,3 M0,6 L6.4,6",  // 61 =
    "6|M0,8 L6,4.5 L0,1",  // 62 >
    "6|A3,7.4,3,2.6,165,-50 L3,3.1 M3,0.1 L3,0.6",  // 63 ?
    "10|M7.2,6.8 L6.8,3.4 A7.9,2.6,1.2,1,180,360 A5,5,5,5,-25,325 M6.9,4.9 A4.9,4.6,2,2.1,0,360",  // 64 @
    "8|M0,0 L4,10 L8,0 M1.4,3.4 L6.6,3.4",  // 65 A
    "7.2|M0,0 L0,10 L4,10 A4,7.5,2.5,2.5,90,-90 L0,5 M4,5 A4,2.5,3,2.5,90,-90 L0,0",  // 66 B
    "8|A4.6,5,4.6,5,48,312",  // 67 C
    "8|M0,0 L0,10 L3,10 A3,5,5,5,90,-90 L0,0",  // 68 D
    "6.5|M6.5,10 L0,10 L0,0 L6.5,0 M0,5 L5.6,5",  // 69 E
    "6.3|M6.3,10 L0,10 L0,0 M0,5 L5.4,5",  // 70 F
    "9|A4.6,5,4.6,5,45,355 L5.2,4.6",  // 71 G
    "7.5|M0,0 L0,10 M7.5,0 L7.5,10 M0,5 L7.5,5",  // 72 H
    "0|M0,0 L0,10",  // 73 I
    "5|M5,10 L5,3 A2.5,3,2.5,3,0,-180",  // 74 J
    "7|M0,0 L0,10 M7,10 L0,3.4 M2.4,5.6 L7,0",  // 75 K
    "6|M0,10 L0,0 L6,0",  // 76 L
    "9|M0,0 L0,10 L4.5,2.4 L9,10 L9,0",  // 77 M
    "7.5|M0,0 L0,10 L7.5,0 L7.5,10",  // 78 N
    "9.2|A4.6,5,4.6,5,0,360",  // 79 O
    "7|M0,0 L0,10 L4.2,10 A4.2,7.3,2.8,2.7,90,-90 L0,4.6",  // 80 P
    "9.2|A4.6,5,4.6,5,0,360 M5.8,2.4 L9.2,-0.6",  // 81 Q
    "7.2|M0,0 L0,10 L4.2,10 A4.2,7.3,2.8,2.7,90,-90 L0,4.6 M3.8,4.6 L7.2,0",  // 82 R
    "7|A3.5,7.5,3.3,2.5,28,270 A3.5,2.5,3.5,2.5,90,-152",  // 83 S
    "8|M0,10 L8,10 M4,10 L4,0",  // 84 T
    "7.6|M0,10 L0,3.6 A3.8,3.6,3.8,3.6,180,360 L7.6,10",  // 85 U
    "8|M0,10 L4,0 L8,10",  // 86 V
    "11|M0,10 L2.6,0 L5.5,8 L8.4,0 L11,10",  // 87 W
    "7.5|M0,0 L7.5,10 M0,10 L7.5,0",  // 88 X
    "8|M0,10 L4,5 L8,10 M4,5 L4,0",  // 89 Y
    "7|M0,10 L7,10 L0,0 L7,0",  // 90 Z
    "3|M3,11 L0,11 L0,-2 L3,-2",  // 91 [
    "5|M0,11 L5,-1",  // 92 backslash
    "3|M0,11 L3,11 L3,-2 L0,-2",  // 93 ]
    "6|M0,6 L3,10 L6,6",  // 94 ^
    "7|M0,-1.6 L7,-1.6",  // 95 _
    "1.5|M0,10.6 L1.5,8.7",  // 96 `
    "6.2|A3.1,3.5,3.1,3.5,0,360 M6.2,7 L6.2,0",  // 97 a
    "6.5|M0,10.5 L0,0 A3.25,3.5,3.25,3.5,180,540",  // 98 b
    "6|A3.3,3.5,3.3,3.5,48,312",  // 99 c
    "6.5|A3.25,3.5,3.25,3.5,0,360 M6.5,10.5 L6.5,0",  // 100 d
    "6.5|M0.15,3.6 L6.45,3.6 A3.25,3.5,3.25,3.5,0,318",  // 101 e
    "4.2|M4.4,10.2 A3.5,8.6,1.8,1.8,62,180 L1.7,0 M0,7 L4.2,7",  // 102 f
    "6.5|A3.25,3.5,3.25,3.5,0,360 M6.5,7 L6.5,-0.6 A3.25,-0.6,3.25,2.4,0,-165",  // 103 g
    "6|M0,10.5 L0,0 M0,4 A3,4,3,3,180,0 L6,0",  // 104 h
    "0|M0,0 L0,7 M0,9.4 L0,9.9",  // 105 i
    "2.6|M2.6,7 L2.6,-0.9 A0.6,-0.9,2,2.1,0,-150 M2.6,9.4 L2.6,9.9",  // 106 j
    "6|M0,10.5 L0,0 M5.8,7 L0,2.6 M2.2,4.3 L6,0",  // 107 k
    "0|M0,10.5 L0,0",  // 108 l
    "10|M0,0 L0,7 M0,4.5 A2.5,4.5,2.5,2.5,180,0 L5,0 M5,4.5 A7.5,4.5,2.5,2.5,180,0 L10,0",  // 109 m
    "6|M0,0 L0,7 M0,4 A3,4,3,3,180,0 L6,0",  // 110 n
    "7|A3.5,3.5,3.5,3.5,0,360",  // 111 o
    "6.5|M0,7 L0,-3 A3.25,3.5,3.25,3.5,180,540",  // 112 p
    "6.5|A3.25,3.5,3.25,3.5,0,360 M6.5,7 L6.5,-3",  // 113 q
    "4.2|M0,0 L0,7 M0,4.2 A3.2,4.2,3.2,2.8,180,72",  // 114 r
    "5.6|A2.8,5.25,2.55,1.75,22,270 A2.8,1.75,2.8,1.75,90,-148",  // 115 s
    "4.6|M1.5,9.6 L1.5,1.6 A3.2,1.6,1.7,1.6,180,300 M0,7 L4.4,7",  // 116 t
    "6|M0,7 L0,3 A3,3,3,3,180,360 M6,7 L6,0",  // 117 u
    "6.5|M0,7 L3.25,0 L6.5,7",  // 118 v
    "9.5|M0,7 L2.3,0 L4.75,6 L7.2,0 L9.5,7",  // 119 w
    "6|M0,0 L6,7 M0,7 L6,0",  // 120 x
    "6.5|M0,7 L3.4,0 M6.5,7 L2,-3",  // 121 y
    "5.6|M0,7 L5.6,7 L0,0 L5.6,0",  // 122 z
    "4|M4,11 A4,9.3,1.8,1.7,90,180 L2.2,5.6 L0.4,4.5 L2.2,3.4 L2.2,-0.3 A4,-0.3,1.8,1.7,180,270",  // 123 {
    "0|M0,11 L0,-2.5",  // 124 |
    "4|M0,11 A0,9.3,1.8,1.7,90,0 L1.8,5.6 L3.6,4.5 L1.8,3.4 L1.8,-0.3 A0,-0.3,1.8,1.7,0,-90",  // 125 }
    "7|M0,4 A1.75,4.4,1.75,1.4,180,0 A5.25,4.4,1.75,1.4,180,360",  // 126 ~
};

// Spacing added to every table advance: 1.1 units on either side of the outline.
constexpr float kSpacing = 2.2f;
constexpr float kHalfSpacing = 1.1f;

// --- Outline parsing -------------------------------------------------------------------------

// Reads a decimal number at text[pos] (leading blanks allowed) and moves pos behind it and
// behind one ',' that follows directly. 0 (pos unmoved past the blanks) when none is there.
float readNumber(std::string_view text, size_t& pos) {
    while (pos < text.size() && text[pos] == ' ') ++pos;
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (ec != std::errc()) return 0.0f;
    pos = static_cast<size_t>(end - text.data());
    if (pos < text.size() && text[pos] == ',') ++pos;
    return value;
}

}  // namespace

GlyphOutline parseGlyphOutline(std::string_view text) {
    GlyphOutline outline;
    size_t bar = text.find('|');
    size_t pos = 0;
    outline.advance = readNumber(text.substr(0, bar), pos) + kSpacing;
    if (bar == std::string_view::npos) return outline;
    std::string_view body = text.substr(bar + 1);
    pos = 0;
    // "L" or "A" before any "M" starts a polyline of its own.
    auto current = [&]() -> std::vector<Vec2>& {
        if (outline.polylines.empty()) outline.polylines.emplace_back();
        return outline.polylines.back();
    };
    while (pos < body.size()) {
        char c = body[pos++];
        if (c == 'M' || c == 'L') {
            float x = readNumber(body, pos);
            float y = readNumber(body, pos);
            if (c == 'M') outline.polylines.emplace_back();
            current().push_back({x, y});
        } else if (c == 'A') {
            float v[6];
            for (float& n : v) n = readNumber(body, pos);
            const float cx = v[0], cy = v[1], rx = v[2], ry = v[3], a0 = v[4], a1 = v[5];
            int n = std::max(4, static_cast<int>(std::fabs(a1 - a0) / 9.0f));
            std::vector<Vec2>& line = current();
            for (int k = 0; k <= n; ++k) {
                float angle = (a0 + (a1 - a0) * static_cast<float>(k) / static_cast<float>(n)) * kDegToRad;
                line.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
            }
        }
        // Anything else (the blanks between commands) is skipped.
    }
    return outline;
}

namespace {

// The parsed table, built on the first request and kept until process exit.
const std::vector<GlyphOutline>& outlineCache() {
    static const std::vector<GlyphOutline> cache = [] {
        std::vector<GlyphOutline> all;
        all.reserve(kGlyphCount);
        for (const char* text : kOutlines) all.push_back(parseGlyphOutline(text));
        return all;
    }();
    return cache;
}

int glyphIndex(unsigned char ch) { return (ch < 32 || ch > 126) ? '?' - 32 : ch - 32; }

// --- Rasterising and packing -----------------------------------------------------------------

// One glyph's coverage bitmap before packing.
struct Bitmap {
    int w = 0, h = 0;
    float x0 = 0.0f, y0 = 0.0f;  // quad offset from the pen, pixels, y down
    std::vector<uint8_t> bytes;  // w x h, top row first
};

// Smallest distance from p to the strokes, outline units.
float strokeDistance(const GlyphOutline& o, Vec2 p) {
    float best = INFINITY;
    for (const std::vector<Vec2>& line : o.polylines) {
        if (line.size() == 1) {
            best = std::min(best, length(p - line[0]));
            continue;
        }
        for (size_t i = 0; i + 1 < line.size(); ++i) {
            Vec2 a = line[i], ab = line[i + 1] - a;
            float len2 = dot(ab, ab);
            float t = len2 > 0.0f ? std::clamp(dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
            best = std::min(best, length(p - (a + ab * t)));
        }
    }
    return best;
}

// Brute force: every pixel against every segment of the glyph (start-up only).
Bitmap rasterise(const GlyphOutline& o, float c, float h) {
    Bitmap bm;
    if (o.polylines.empty()) return bm;
    float minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (const std::vector<Vec2>& line : o.polylines) {
        for (Vec2 p : line) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
    }
    const float m = h + 1.0f;
    const float top = maxY * c + m;
    const float left = (minX + kHalfSpacing) * c - m;
    bm.w = static_cast<int>(std::ceil((maxX - minX) * c + 2.0f * m)) + 1;
    bm.h = static_cast<int>(std::ceil((maxY - minY) * c + 2.0f * m)) + 1;
    bm.x0 = left;
    bm.y0 = -top;
    bm.bytes.resize(static_cast<size_t>(bm.w) * static_cast<size_t>(bm.h));
    for (int j = 0; j < bm.h; ++j) {
        for (int k = 0; k < bm.w; ++k) {
            Vec2 p{(static_cast<float>(k) + left + 0.5f) / c - kHalfSpacing, (top - static_cast<float>(j) - 0.5f) / c};
            float v = h + 0.5f - strokeDistance(o, p) * c;
            uint8_t b = v < 0.0f ? 0 : (v > 1.0f ? 255 : static_cast<uint8_t>(v * 255.0f + 0.5f));
            bm.bytes[static_cast<size_t>(j) * static_cast<size_t>(bm.w) + static_cast<size_t>(k)] = b;
        }
    }
    return bm;
}

}  // namespace

const GlyphOutline& glyphOutline(unsigned char ch) {
    return outlineCache()[static_cast<size_t>(glyphIndex(ch))];
}

// --- Font object -----------------------------------------------------------------------------

Font::Font(Font&& o) noexcept
    : size(o.size), glyphs(std::move(o.glyphs)), atlasWidth(o.atlasWidth), atlasHeight(o.atlasHeight),
      pixels(std::move(o.pixels)), texture(std::exchange(o.texture, 0u)) {}

Font& Font::operator=(Font&& o) noexcept {
    std::swap(size, o.size);
    std::swap(glyphs, o.glyphs);
    std::swap(atlasWidth, o.atlasWidth);
    std::swap(atlasHeight, o.atlasHeight);
    std::swap(pixels, o.pixels);
    std::swap(texture, o.texture);
    return *this;
}

Font::~Font() {
    if (texture != 0 && glDeleteTextures != nullptr) glDeleteTextures(1, &texture);
}

bool Font::build(float newSize, float weight) {
    if (!(newSize > 0.0f) || !std::isfinite(newSize) || !std::isfinite(weight)) return false;
    const float c = 0.07f * newSize;
    const float h = std::max(0.55f, newSize * weight * 0.5f);

    std::vector<Bitmap> bitmaps;
    bitmaps.reserve(kGlyphCount);
    for (int i = 0; i < kGlyphCount; ++i) {
        bitmaps.push_back(rasterise(glyphOutline(static_cast<unsigned char>(32 + i)), c, h));
        // A bitmap must fit between the one-pixel borders of a shelf; larger sizes would
        // write past the atlas rows.
        if (bitmaps.back().w > kFontAtlasWidth - 2) return false;
    }

    // Shelves in character order; one zero pixel between bitmaps and around the atlas.
    struct Place { int x = 0, y = 0; };
    std::vector<Place> places(kGlyphCount);
    int x = 1, y = 1, shelf = 0;
    for (int i = 0; i < kGlyphCount; ++i) {
        const Bitmap& bm = bitmaps[static_cast<size_t>(i)];
        if (bm.w == 0) continue;
        if (!(x + bm.w < kFontAtlasWidth)) {
            y += shelf + 1;
            x = 1;
            shelf = 0;
        }
        places[static_cast<size_t>(i)] = {x, y};
        x += bm.w + 1;
        shelf = std::max(shelf, bm.h);
    }
    const int packed = y + shelf + 1;
    int height = 1;
    while (height <= packed) height *= 2;  // strictly greater than the packed height

    size = newSize;
    atlasWidth = kFontAtlasWidth;
    atlasHeight = height;
    pixels.assign(static_cast<size_t>(atlasWidth) * static_cast<size_t>(atlasHeight), 0);
    glyphs.assign(kGlyphCount, Glyph{});
    const float aw = static_cast<float>(atlasWidth), ah = static_cast<float>(atlasHeight);
    for (int i = 0; i < kGlyphCount; ++i) {
        const Bitmap& bm = bitmaps[static_cast<size_t>(i)];
        Glyph& g = glyphs[static_cast<size_t>(i)];
        g.advance = glyphOutline(static_cast<unsigned char>(32 + i)).advance * c;
        if (bm.w == 0) continue;
        const Place p = places[static_cast<size_t>(i)];
        for (int row = 0; row < bm.h; ++row) {
            std::copy_n(bm.bytes.begin() + static_cast<std::ptrdiff_t>(row) * bm.w, bm.w,
                        pixels.begin() + static_cast<std::ptrdiff_t>(p.y + row) * atlasWidth + p.x);
        }
        g.s0 = static_cast<float>(p.x) / aw;
        g.t0 = static_cast<float>(p.y) / ah;
        g.s1 = static_cast<float>(p.x + bm.w) / aw;
        g.t1 = static_cast<float>(p.y + bm.h) / ah;
        g.x0 = bm.x0;
        g.y0 = bm.y0;
        g.x1 = bm.x0 + static_cast<float>(bm.w);
        g.y1 = bm.y0 + static_cast<float>(bm.h);
    }

    // Upload only once the GL entry points exist; without them the font works for layout.
    if (glTexImage2D != nullptr) {
        if (texture == 0) glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlasWidth, atlasHeight, 0, GL_RED, GL_UNSIGNED_BYTE, pixels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    return true;
}

const Glyph& Font::glyph(unsigned char ch) const {
    static const Glyph kEmpty{};
    if (glyphs.size() != kGlyphCount) return kEmpty;  // not built yet
    return glyphs[static_cast<size_t>(glyphIndex(ch))];
}

float Font::measure(std::string_view text) const {
    float w = 0.0f;
    for (char c : text) w += glyph(static_cast<unsigned char>(c)).advance;
    return w;
}

}  // namespace velko
