#pragma once
// The interface's one typeface: printable ASCII described as strokes (polylines and elliptic
// arcs in a table of short strings built into the program), rasterised at start-up by the
// distance to those strokes into one-channel coverage bitmaps packed into a 512-wide atlas.
//
//     velko::Font regular;
//     regular.build(14.0f, 0.075f);                 // after the GL context exists
//     float w = regular.measure("Details");         // pixels
//     const velko::Glyph& g = regular.glyph('A');   // quad and uv for the draw list
//
// Without loaded GL entry points a build still fills the glyph records and the atlas pixels;
// the texture then stays 0. Bytes outside 32..126 are drawn and measured as '?'.
// Main thread only.

#include "engine/core/math.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace velko {

// The outline of one character in outline units (y up, baseline 0, capitals 10 tall).
struct GlyphOutline {
    float advance = 0.0f;                    // table advance + 2.2 units of spacing
    std::vector<std::vector<Vec2>> polylines;  // connected strokes; one point = a dot
};

// Parses one outline string of the built-in table ("<advance>|<commands>"; commands M x,y,
// L x,y and A cx,cy,rx,ry,a0,a1 in degrees). Exposed for the table's tests.
GlyphOutline parseGlyphOutline(std::string_view text);

// The outline of a byte; bytes outside 32..126 give the outline of '?'. The first call
// parses the whole table into a process-wide cache (main thread only).
const GlyphOutline& glyphOutline(unsigned char ch);

// One character inside a built font.
struct Glyph {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;  // atlas uv: top-left, bottom-right
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bitmap quad relative to the pen, pixels, y down
    float advance = 0;                      // pen movement, pixels
};

// Number of characters of a font: codes 32 to 126.
inline constexpr int kGlyphCount = 95;
// Width of every font atlas, pixels.
inline constexpr int kFontAtlasWidth = 512;

// One size and stroke weight of the typeface with its atlas (and GL texture once uploaded).
class Font {
public:
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    Font(Font&& other) noexcept;
    Font& operator=(Font&& other) noexcept;
    ~Font();

    // Rasterises and packs all 95 glyphs at `size` pixels (capitals are 0.7 x size tall)
    // with stroke half-width max(0.55, size x weight / 2) pixels, then uploads the atlas
    // when GL is loaded (reusing an existing texture name). False, with the font unchanged,
    // only for a size that is not positive and finite or a glyph too wide for the atlas.
    [[nodiscard]] bool build(float size, float weight);

    // The record of a byte; bytes outside 32..126 give the record of '?'.
    const Glyph& glyph(unsigned char ch) const;

    // Width of a byte string in pixels: the sum of its bytes' advances (glyph() rules).
    float measure(std::string_view text) const;

    float size = 0.0f;            // pixel size given to build
    std::vector<Glyph> glyphs;    // 95 records for codes 32..126 after a build, else empty
    int atlasWidth = 0;           // 512 after a build
    int atlasHeight = 0;          // power of two after a build
    std::vector<uint8_t> pixels;  // atlasWidth x atlasHeight coverage bytes, top row first
    unsigned texture = 0;         // GL texture name (GL_R8), 0 while there is none
};

}  // namespace velko
