/*
 * Turns shapes, images and text into quads, groups them into batches and redraws only the parts of
 * the frame that changed. Between begin and end, shape calls append six vertices per quad to one
 * pending run, and flush closes that run as a batch before the clip, texture or layer changes. end
 * lines up the base batches ahead of the overlay ones, lets UiDamage choose the rectangles to
 * redraw, then uploads and draws the quads that reach them. When there is no shader program, the
 * same path records vertices and draw calls and issues no drawing commands.
 */
#include "engine/ui/ui_renderer.h"

#include "engine/ui/font.h"
#include "engine/render/shader_library.h"
#include "engine/platform/gl.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

// Sections: set-up, frame and batches, damage and drawing, clipping and layers, shapes, text.

namespace velko {

namespace {

// Attribute locations of the canvas program (ui_canvas.vert).
constexpr GLuint kPosLocation = 0;
constexpr GLuint kUvLocation = 1;
constexpr GLuint kColorLocation = 2;
constexpr GLuint kLocalLocation = 3;
constexpr GLuint kParamsLocation = 4;
constexpr GLuint kExtraLocation = 5;

// Whether any part of the box (x0, y0)-(x1, y1) can show inside clip c.
bool touchesClip(const UiRect& c, float x0, float y0, float x1, float y1) {
    if (c.w <= 0.0f || c.h <= 0.0f) return false;
    // Written as a negation so that a NaN coordinate, which fails every comparison, counts as
    // touching; quadPixels then takes such a quad as covering the whole frame. Boxes that only
    // share an edge with the clip pass too.
    return !(x1 < c.x || y1 < c.y || x0 > c.x + c.w || y0 > c.y + c.h);
}

// The pixels GL's scissor keeps for clip c (top-left origin): its corner and size truncated,
// as the draw hands them to glScissor.
PixelRect scissorOf(const UiRect& c) {
    const int x = static_cast<int>(c.x), w = static_cast<int>(c.w), h = static_cast<int>(c.h);
    // The bottom edge is truncated and the height subtracted from it, so the top can differ from a
    // truncated c.y: y 10.5 and h 20.7 give bottom 31, height 20 and top 11. Damage and drawing
    // both go through here, which keeps them agreed on the pixels.
    const int bottom = static_cast<int>(c.y + c.h);
    return {x, bottom - h, w, h};
}

PixelRect intersectPixels(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

// A coordinate kept within a range where whole pixels stay exact integers.
float pixelBound(float v) { return std::isfinite(v) ? std::clamp(v, -1.0e6f, 1.0e6f) : (v > 0.0f ? 1.0e6f : -1.0e6f); }

// The pixels a quad (six vertices, two triangles) may touch: its corners' box, rounded out.
// A corner that is not a number stands for the whole frame.
PixelRect quadPixels(const UiVertex* q) {
    float x0 = q[0].pos.x, y0 = q[0].pos.y, x1 = x0, y1 = y0;
    bool finite = true;
    // Vertices 3 and 4 repeat corners 0 and 2, so these four indices visit each corner once.
    // Whatever appends quads must keep that vertex order.
    for (int i : {0, 1, 2, 5}) {
        const Vec2 p = q[i].pos;
        // Tracked separately because std::min and std::max, called this way round, drop a NaN and
        // would leave a box that looks valid.
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    if (!finite) return {-1000000, -1000000, 2000000, 2000000};
    const int ix0 = static_cast<int>(std::floor(pixelBound(x0))), iy0 = static_cast<int>(std::floor(pixelBound(y0)));
    const int ix1 = static_cast<int>(std::ceil(pixelBound(x1))), iy1 = static_cast<int>(std::ceil(pixelBound(y1)));
    // One pixel is added past the rounded-up edge: x from 10.2 to 20.0 gives start 10 and width
    // 11, so pixel 20 is included.
    return {ix0, iy0, ix1 - ix0 + 1, iy1 - iy0 + 1};
}

constexpr size_t kQuadVertices = 6;

}  // namespace

UiRect intersectRects(const UiRect& a, const UiRect& b) {
    float x = std::max(a.x, b.x);
    float y = std::max(a.y, b.y);
    float w = std::min(a.x + a.w, b.x + b.w) - x;
    float h = std::min(a.y + a.h, b.y + b.h) - y;
    return {x, y, std::max(w, 0.0f), std::max(h, 0.0f)};
}

// --- Set-up ----------------------------------------------------------------------------------

UiRenderer::~UiRenderer() {
    if (vertexBuffer != 0) glDeleteBuffers(1, &vertexBuffer);
    if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
    if (whiteTexture != 0) glDeleteTextures(1, &whiteTexture);
    // The Shader member deletes the program.
}

bool UiRenderer::init() {
    ShaderLibrary& library = ShaderLibrary::instance();
    ShaderOrigins origins;
    std::string vs = library.load("ui_canvas.vert", &origins.vertex);
    std::string fs = library.load("ui_canvas.frag", &origins.fragment);
    // Returns before any GL object is made, so a failed load or build leaves no buffers or texture
    // behind.
    if (vs.empty() || fs.empty() || !shader.build("canvas", vs, fs, origins)) return false;

    glGenVertexArrays(1, &vertexArray);
    glGenBuffers(1, &vertexBuffer);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    struct Attribute { GLuint location; GLint size; size_t offset; };
    const Attribute attributes[] = {
        {kPosLocation, 2, offsetof(UiVertex, pos)},       {kUvLocation, 2, offsetof(UiVertex, uv)},
        {kColorLocation, 4, offsetof(UiVertex, color)},   {kLocalLocation, 2, offsetof(UiVertex, local)},
        {kParamsLocation, 4, offsetof(UiVertex, params)}, {kExtraLocation, 3, offsetof(UiVertex, extra)},
    };
    for (const Attribute& a : attributes) {
        glEnableVertexAttribArray(a.location);
        glVertexAttribPointer(a.location, a.size, GL_FLOAT, GL_FALSE, sizeof(UiVertex),
                              reinterpret_cast<const void*>(a.offset));
    }
    glBindVertexArray(0);
    // The vertex array has already recorded this buffer for each attribute, so unbinding it here
    // loses nothing.
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    // The default minifying filter expects mipmaps, and this texture has a single level; without
    // this setting it would be incomplete and not sample as white.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}

// --- Frame and batches -----------------------------------------------------------------------

void UiRenderer::begin(int width, int height) {
    screenWidth = width;
    screenHeight = height;
    vertices.clear();
    mBase.clear();
    mBaseVertices.clear();
    // The clear colour lasts one frame: clearTo has to be called again after each begin, otherwise
    // findDamage has the frame drawn whole and uncleared.
    mClears = false;
    clips.clear();
    // The whole frame is the bottom clip. popClip never removes it, so clips.back() and
    // clips.front() are valid throughout the frame.
    clips.push_back({0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
    texture = 0;
    // end already empties the overlay, so this finds batches only when a frame was begun and not
    // ended. Their vectors go to mSpare to keep their capacity.
    for (UiOverlayBatch& b : overlay) {
        b.vertices.clear();
        mSpare.push_back(std::move(b.vertices));
    }
    overlay.clear();
    layer = 0;
    drawCalls.clear();
    recorded.clear();
}

void UiRenderer::clearTo(Vec4 color) {
    mClears = true;
    mClearColor = color;
}

// Closes the pending vertices under the clip, texture and layer in force now, so callers must
// flush before changing any of the three. An empty run makes no batch.
void UiRenderer::flush() {
    if (vertices.empty()) return;
    // Overlay batches are held back until end, which puts them over the base layer however the two
    // were interleaved.
    if (layer == 1) {
        UiOverlayBatch b;
        b.clip = clips.back();
        b.texture = texture;
        b.vertices = std::move(vertices);
        overlay.push_back(std::move(b));
        if (!mSpare.empty()) {
            vertices = std::move(mSpare.back());
            mSpare.pop_back();
        }
        // A moved-from vector has unspecified contents, so it is cleared whether or not a spare
        // replaced it.
        vertices.clear();
        return;
    }
    drawCalls.push_back({clips.back(), texture, static_cast<int>(vertices.size())});
    if (shader.program == 0) recorded.insert(recorded.end(), vertices.begin(), vertices.end());  // record only
    // Stores an offset, not a pointer, because mBaseVertices may reallocate as later flushes
    // append to it.
    mBase.push_back({clips.back(), texture, mBaseVertices.size(), vertices.size()});
    mBaseVertices.insert(mBaseVertices.end(), vertices.begin(), vertices.end());
    vertices.clear();
}

void UiRenderer::end() {
    // The last run must be flushed before collectBatches, which takes pointers into mBaseVertices
    // and the overlay vectors. Those stay good only while nothing is appended, and the overlay may
    // be emptied only after the drawing below.
    flush();
    for (const UiOverlayBatch& b : overlay) drawCalls.push_back({b.clip, b.texture, static_cast<int>(b.vertices.size())});
    collectBatches();
    findDamage();
    if (shader.program == 0) {  // never initialised: record only (the base layer's as it was flushed)
        for (const UiOverlayBatch& b : overlay) recorded.insert(recorded.end(), b.vertices.begin(), b.vertices.end());
    } else {
        drawDamage();
    }
    for (UiOverlayBatch& b : overlay) {
        b.vertices.clear();
        mSpare.push_back(std::move(b.vertices));
    }
    overlay.clear();
    layer = 0;
}

// --- Damage and drawing ----------------------------------------------------------------------

void UiRenderer::textureChanged(unsigned tex) {
    // Pixels replaced in place keep the same texture name, so the quads sampling them would hash
    // as unchanged without this number. One counter serves all textures, so each change gets a
    // number of its own.
    if (tex != 0) mTextureVersions[tex] = ++mLastTextureVersion;
}

void UiRenderer::collectBatches() {
    mBatches.clear();
    for (const BaseBatch& b : mBase) mBatches.push_back({b.clip, b.texture, mBaseVertices.data() + b.first, b.count});
    // Overlay batches keep their own clip and texture, in the order recorded.
    for (const UiOverlayBatch& b : overlay) mBatches.push_back({b.clip, b.texture, b.vertices.data(), b.vertices.size()});
}

void UiRenderer::findDamage() {
    mDrawn.clear();
    // Invalidating also makes the next tracked frame whole, since the hashes kept by then describe
    // an older picture than the one on screen.
    if (!damageTracking || !mClears) {
        // Drawn whole: without tracking, or over a picture that is not the last frame's.
        mDamage.invalidate();
        if (screenWidth > 0 && screenHeight > 0) mDrawn.push_back({0, 0, screenWidth, screenHeight});
        return;
    }
    mDamage.beginFrame(screenWidth, screenHeight, hashUiBytes(&mClearColor, sizeof mClearColor, 0));
    for (const Batch& b : mBatches) {
        // What a quad writes besides its vertices: its clip (the scissor), the texture it
        // samples and that texture's pixels.
        struct State {
            UiRect clip;
            uint32_t texture = 0;
            // The struct is hashed as raw bytes. This named field fills the gap before the 64-bit
            // version, which the compiler would otherwise leave with indeterminate bytes that
            // could differ between equal states.
            uint32_t padding = 0;
            uint64_t version = 0;
        } state{b.clip, b.texture, 0, 0};
        // A texture never passed to textureChanged keeps version 0.
        const auto known = mTextureVersions.find(b.texture);
        if (known != mTextureVersions.end()) state.version = known->second;
        const uint64_t key = hashUiBytes(&state, sizeof state, 1);
        const PixelRect scissor = scissorOf(b.clip);
        for (size_t i = 0; i + kQuadVertices <= b.count; i += kQuadVertices) {
            const UiVertex* q = b.vertices + i;
            const PixelRect r = intersectPixels(quadPixels(q), scissor);
            // A quad wholly outside its scissor writes nothing, so its changes there cause no
            // damage.
            if (r.w <= 0 || r.h <= 0) continue;
            // Seeding with key ties the quad's hash to its batch state: the same vertices under
            // another clip or texture damage their tiles.
            mDamage.add(r.x, r.y, r.x + r.w, r.y + r.h, hashUiBytes(q, kQuadVertices * sizeof(UiVertex), key));
        }
    }
    mDrawn = mDamage.endFrame();
}

void UiRenderer::drawDamage() {
    // Each rectangle cleared (when the frame has a clear colour), then drawn over by every
    // batch clipped to it with the quads that reach it: the same pixels there as drawing the
    // whole frame.
    mSteps.clear();
    mUpload.clear();
    // Each region is cleared and finished before the next. Where two overlap, the shared pixels
    // start again from the clear colour, so translucent quads are not blended twice. Without a
    // clear colour findDamage gives at most one region.
    for (const PixelRect& region : mDrawn) {
        if (mClears) mSteps.push_back({region, 0, true, 0, 0});
        for (const Batch& b : mBatches) {
            const PixelRect scissor = intersectPixels(scissorOf(b.clip), region);
            if (scissor.w <= 0 || scissor.h <= 0) continue;
            const size_t first = mUpload.size();
            for (size_t i = 0; i + kQuadVertices <= b.count; i += kQuadVertices) {
                const PixelRect r = intersectPixels(quadPixels(b.vertices + i), scissor);
                // A quad that reaches two regions is uploaded twice, once in each region's steps,
                // which keeps every step one contiguous run of vertices in drawing order.
                if (r.w > 0 && r.h > 0) mUpload.insert(mUpload.end(), b.vertices + i, b.vertices + i + kQuadVertices);
            }
            if (mUpload.size() > first) {
                mSteps.push_back({scissor, b.texture, false, static_cast<uint32_t>(first),
                                  static_cast<uint32_t>(mUpload.size() - first)});
            }
        }
    }
    // An unchanged frame ends here without touching GL state.
    if (mSteps.empty()) return;

    glEnable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    shader.use();
    shader.setVec2("uScreen", {static_cast<float>(screenWidth), static_cast<float>(screenHeight)});
    shader.setInt("uTex", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mUpload.size() * sizeof(UiVertex)), mUpload.data(),
                 GL_STREAM_DRAW);
    glClearColor(mClearColor.x, mClearColor.y, mClearColor.z, mClearColor.w);
    // For the flip, in a frame 600 high, a scissor at y 10 and 20 high starts 600 - 30 = 570 rows
    // from the bottom.
    for (const DrawStep& step : mSteps) {
        // GL's rows start at the bottom.
        glScissor(step.scissor.x, screenHeight - (step.scissor.y + step.scissor.h), step.scissor.w, step.scissor.h);
        if (step.clear) {
            // glClear obeys the scissor, so only this region is wiped.
            glClear(GL_COLOR_BUFFER_BIT);
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, step.texture != 0 ? step.texture : whiteTexture);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(step.first), static_cast<GLsizei>(step.count));
    }
    // Scissor and blending are switched off again, but depth testing and face culling stay
    // disabled, so code that draws afterwards must enable them itself if it needs them.
    glBindVertexArray(0);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
}

// --- Clipping and layers ---------------------------------------------------------------------

void UiRenderer::setLayer(int newLayer) {
    if (newLayer == layer) return;
    // Flushed while the old layer still holds, so that pending quads stay in the layer they were
    // drawn for. Only layer 1 is treated as the overlay.
    flush();
    layer = newLayer;
}

void UiRenderer::pushClip(const UiRect& r) {
    flush();
    // Intersecting with the current clip means a nested clip can only shrink the visible area. The
    // flush comes first because it reads clips.back().
    clips.push_back(intersectRects(r, clips.back()));
}

void UiRenderer::pushFrameClip(const UiRect& r) {
    flush();
    // Starts from the whole frame instead of the current clip, so the content can leave the clips
    // it is nested in. popClip undoes this one as well.
    clips.push_back(intersectRects(r, clips.front()));
}

void UiRenderer::popClip() {
    flush();
    if (clips.size() > 1) clips.pop_back();
}

// --- Shapes ----------------------------------------------------------------------------------

void UiRenderer::addQuad(float x0, float y0, float x1, float y1, Vec2 uv0, Vec2 uv1, Vec4 color, Vec2 local0,
                         Vec2 local1, Vec4 params, Vec2 extra, UiShape kind, unsigned tex) {
    // Texture 0 marks a shape that samples nothing: it joins the open batch whatever its texture,
    // so a box between two texts of one font need not split them.
    if (tex != 0 && tex != texture) {
        flush();
        texture = tex;
    }
    if (!touchesClip(clips.back(), x0, y0, x1, y1)) return;
    const Vec3 e{extra.x, extra.y, static_cast<float>(kind)};
    const UiVertex v00{{x0, y0}, {uv0.x, uv0.y}, color, {local0.x, local0.y}, params, e};
    const UiVertex v10{{x1, y0}, {uv1.x, uv0.y}, color, {local1.x, local0.y}, params, e};
    const UiVertex v11{{x1, y1}, {uv1.x, uv1.y}, color, {local1.x, local1.y}, params, e};
    const UiVertex v01{{x0, y1}, {uv0.x, uv1.y}, color, {local0.x, local1.y}, params, e};
    // Two triangles sharing the diagonal v00 to v11. quadPixels relies on this order to find the
    // four corners.
    vertices.insert(vertices.end(), {v00, v10, v11, v00, v11, v01});
}

void UiRenderer::rect(const UiRect& r, Vec4 color, float radius) { rectOutline(r, color, 0.0f, radius); }

void UiRenderer::rectOutline(const UiRect& r, Vec4 color, float width, float radius) {
    if (r.w <= 0.0f || r.h <= 0.0f) return;
    const float hw = r.w * 0.5f, hh = r.h * 0.5f;
    // Limits the corner radius to half the shorter side: a 100 x 20 box asked for radius 30 gets
    // 10.
    radius = std::min({radius, hw, hh});
    // The quad is a pixel larger than the box on each side, and the local coordinates, measured
    // from the box's centre, grow with it: a 100 x 20 box spans (-51, -11) to (51, 11).
    addQuad(r.x - 1.0f, r.y - 1.0f, r.x + r.w + 1.0f, r.y + r.h + 1.0f, {}, {}, color, {-hw - 1.0f, -hh - 1.0f},
            {hw + 1.0f, hh + 1.0f}, {hw, hh, radius, width}, {}, UiShape::Box, 0);
}

void UiRenderer::circle(Vec2 c, float radius, Vec4 color) { ring(c, radius, 0.0f, color); }

void UiRenderer::ring(Vec2 c, float radius, float width, Vec4 color) {
    // Negated so that a NaN radius is rejected along with zero and negative ones.
    if (!(2.0f * radius > 0.0f)) return;
    const float e = radius + 1.0f;
    // A ring is a box whose half sizes and corner radius are all the same, so it shares the Box
    // shape; circle passes width 0 just as rect does.
    addQuad(c.x - e, c.y - e, c.x + e, c.y + e, {}, {}, color, {-e, -e}, {e, e}, {radius, radius, radius, width}, {},
            UiShape::Box, 0);
}

void UiRenderer::line(Vec2 from, Vec2 to, Vec4 color, float width) {
    const Vec2 d = to - from;
    const float len = length(d);
    // Checked before the division below: a line this short has no usable direction. The negated
    // form stops a NaN length too.
    if (!(len >= 0.0001f)) return;
    const Vec2 dir = d / len;
    const Vec2 n{-dir.y, dir.x};
    const Vec2 m = (from + to) * 0.5f;
    const float hw = width * 0.5f;
    const float across = hw + 1.0f;
    // The quad runs past both ends by half the width plus a pixel: length 10 and width 2 give
    // across 2 and along 7, a quad of 14 x 4.
    const float along = len * 0.5f + across;
    const Vec2 p[4] = {m - dir * along - n * across, m + dir * along - n * across, m + dir * along + n * across,
                       m - dir * along + n * across};
    // Local coordinates lie along the line's own axes with its middle at the origin, so they do
    // not depend on its angle.
    const Vec2 l[4] = {{-along, -across}, {along, -across}, {along, across}, {-along, across}};
    float x0 = p[0].x, y0 = p[0].y, x1 = p[0].x, y1 = p[0].y;
    for (const Vec2& q : p) {
        x0 = std::min(x0, q.x);
        y0 = std::min(y0, q.y);
        x1 = std::max(x1, q.x);
        y1 = std::max(y1, q.y);
    }
    if (!touchesClip(clips.back(), x0, y0, x1, y1)) return;
    const Vec4 params{len * 0.5f, hw, 0.0f, 0.0f};
    const Vec3 e{0.0f, 0.0f, static_cast<float>(UiShape::Line)};
    UiVertex v[4];
    for (int i = 0; i < 4; ++i) v[i] = {p[i], {}, color, l[i], params, e};
    // Appended directly because addQuad builds only upright boxes. The order matches the one
    // there, and no texture switch is needed.
    vertices.insert(vertices.end(), {v[0], v[1], v[2], v[0], v[2], v[3]});
}

void UiRenderer::triangle(Vec2 p0, Vec2 p1, Vec2 p2, Vec4 color) {
    const float x0 = std::min({p0.x, p1.x, p2.x}) - 1.0f, y0 = std::min({p0.y, p1.y, p2.y}) - 1.0f;
    const float x1 = std::max({p0.x, p1.x, p2.x}) + 1.0f, y1 = std::max({p0.y, p1.y, p2.y}) + 1.0f;
    // Here the local coordinates are plain frame positions, the same space as the three corners;
    // the third corner travels in extra because params is full.
    addQuad(x0, y0, x1, y1, {}, {}, color, {x0, y0}, {x1, y1}, {p0.x, p0.y, p1.x, p1.y}, p2, UiShape::Triangle, 0);
}

void UiRenderer::image(const UiRect& r, unsigned tex, Vec4 tint, bool flipY) {
    // An image samples: texture 0 means the white texture here (a plain tinted box), never
    // whatever atlas the batch happens to hold.
    if (tex == 0 && texture != 0) {
        flush();
        texture = 0;
    }
    // flipY swaps the top and bottom texture coordinates, for textures whose first row is the
    // bottom of the picture.
    const Vec2 uv0{0.0f, flipY ? 1.0f : 0.0f}, uv1{1.0f, flipY ? 0.0f : 1.0f};
    addQuad(r.x, r.y, r.x + r.w, r.y + r.h, uv0, uv1, tint, {}, {}, {}, {}, UiShape::Image, tex);
}

// --- Text ------------------------------------------------------------------------------------

Vec2 UiRenderer::textAt(const Font& font, Vec2 pen, std::string_view s, Vec4 color) {
    // Only the starting point is rounded; a font with fractional advances still places later
    // glyphs between pixels.
    pen = {std::round(pen.x), std::round(pen.y)};  // halves away from zero
    for (char c : s) {
        // The cast keeps bytes above 127 from turning negative where char is signed. Text is read
        // one byte per glyph, so multi-byte characters are not joined.
        const Glyph& g = font.glyph(static_cast<unsigned char>(c));
        // Glyphs without width, such as a space may be, add no quad but still move the pen.
        if (g.x1 > g.x0) {
            addQuad(pen.x + g.x0, pen.y + g.y0, pen.x + g.x1, pen.y + g.y1, {g.s0, g.t0}, {g.s1, g.t1}, color, {}, {},
                    {}, {}, UiShape::Text, font.texture);
        }
        pen.x += g.advance;
    }
    return pen;
}

Vec2 UiRenderer::text(const Font& font, const UiRect& r, std::string_view s, Vec4 color, float align) {
    const float width = font.measure(s);
    // align 0 puts the text at the left, 0.5 in the centre and 1 at the right: width 40 in a box
    // at x 10 and 100 wide starts at 10 + 60 * 0.5 = 40. The baseline sits 0.35 of the font size
    // below the middle. Nothing clips to r, so wider text runs over its edges.
    return textAt(font, {r.x + (r.w - width) * align, r.y + r.h * 0.5f + 0.35f * font.size}, s, color);
}

}  // namespace velko
