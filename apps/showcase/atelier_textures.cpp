// The Atelier's procedural textures: recipes, normal maps, registration, materials and the
// box projection.
#include "apps/showcase/atelier_textures.h"

#include "engine/core/jobs.h"
#include "engine/world/assets.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velko {

namespace {

// Computes square RGBA images on the CPU from noise and distance formulas, then uploads them under
// names that materials look up later. A recipe maps a row i and column j to colour, roughness and
// height; the surface generator runs it over the image and derives the normal map from the
// unrounded heights. Rug and embers have their own image pairs without a height. Sets must be
// registered before a material is made from them, since the two sides meet only through the set
// name and its suffix. Box projection supplies uvs in units of one image repeat.
const char* const kTextureGroup = "Atelier/Textures";

float fract(float x) { return x - std::floor(x); }
Vec3 mix(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// A noise F made periodic over the unit square by blending it with its copies one period
// to the left and below.
template <typename F>
float tiled(F f, float a, float b) {
    // At a = 0 this is f(0, b), and at a = 1 it is the copy f(1 - 1, b), again f(0, b), so
    // opposite edges agree. The blend over b does the same for the other axis.
    const float top = lerp(f(a, b), f(a - 1.0f, b), a);
    const float bottom = lerp(f(a, b - 1.0f), f(a - 1.0f, b - 1.0f), a);
    return lerp(top, bottom, b);
}

void writeColor(uint8_t* t, const Vec3& c) {
    t[0] = encodeChannel(c.x);
    t[1] = encodeChannel(c.y);
    t[2] = encodeChannel(c.z);
    t[3] = 255;
}

void writeGrey(uint8_t* t, float h) { writeColor(t, Vec3{h, h, h}); }

// A colour given as bytes, as the recipes state joints and mortar.
Vec3 bytes(int r, int g, int b) { return Vec3{r / 255.0f, g / 255.0f, b / 255.0f}; }

TextureImage makeImage(int size) {
    TextureImage image;
    image.size = std::max(size, 0);
    // The factors are widened before multiplying so that the byte count is not computed in int. A
    // negative size has already become 0 and gives an empty image.
    image.pixels.assign(static_cast<size_t>(image.size) * static_cast<size_t>(image.size) * 4, 255);
    return image;
}

// Runs body(row) for every row of an image of `size` rows on the job pool.
template <typename Body>
void forEachRow(int size, Body body) {
    // Ranges of rows can run at the same time, so a body may write only to its own row and must
    // not depend on another row's result.
    Jobs::instance().parallelFor(static_cast<size_t>(size), 8, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) body(static_cast<int>(i));
    });
}

// A surface set of `size` from a texel recipe, with its normal map.
template <typename Recipe>
TextureSet generateSurface(int size, Recipe recipe, float texelSize, float depth) {
    TextureSet set(size);
    // Heights are also kept as floats because the height image holds only 8 bits per channel, and
    // slopes taken from it would show steps.
    std::vector<float> heights(static_cast<size_t>(size) * static_cast<size_t>(size), 0.0f);
    forEachRow(size, [&](int i) {
        for (int j = 0; j < size; ++j) {
            const SurfaceTexel s = recipe(i, j);
            writeColor(set.color.texel(i, j), s.color);
            uint8_t* r = set.roughness.texel(i, j);
            r[0] = 255;
            // Green carries roughness and blue metallic, the glTF channel layout; blue stays 0
            // because these surfaces are not metal.
            r[1] = encodeChannel(s.roughness);
            r[2] = 0;
            r[3] = 255;
            writeGrey(set.height.texel(i, j), s.height);
            heights[static_cast<size_t>(i) * static_cast<size_t>(size) + static_cast<size_t>(j)] = s.height;
        }
    });
    // This has to follow the row loop: a texel's normal reads the rows above and below it, which
    // another job may have filled.
    heightToNormalMap(heights, texelSize, depth, set.normal);
    return set;
}

// The texel size must match the division by 512 in the wood recipes: 1024 texels at 1/512 m make
// an image 2 m wide.
constexpr float kWoodTexel = 1.0f / 512.0f, kWoodDepth = 0.003f;

}  // namespace

TextureSet::TextureSet(int size)
    : color(makeImage(size)), roughness(makeImage(size)), normal(makeImage(size)), height(makeImage(size)) {}

// Over a 2 m image the caller passes u / 2, so the factors 12 and 3 become 6 and 1.5 per metre,
// the same grain scale as in the plank recipe. The streak noise halves 440 and 36 to 220 and 18
// likewise.
float woodRingNoise(float a, float b) {
    return tiled([](float x, float y) { return fbm(12.0f * x, 3.0f * y, 3, 5); }, a, b);
}

float woodStreakNoise(float a, float b) {
    return tiled([](float x, float y) { return fbm(440.0f * x, 36.0f * y, 3, 9); }, a, b);
}

void heightToNormalMap(const std::vector<float>& heights, float texelSize, float depth, TextureImage& out) {
    // The square root may land one off after rounding, so the loops settle n as the largest
    // integer whose square fits. Ten heights give n = 3, and the tenth is not used.
    int n = static_cast<int>(std::sqrt(static_cast<double>(heights.size())));
    while (static_cast<size_t>(n) * static_cast<size_t>(n) > heights.size()) --n;
    while (static_cast<size_t>(n + 1) * static_cast<size_t>(n + 1) <= heights.size()) ++n;
    out = makeImage(n);
    // Central differences span two texels, hence the factor 2. For wood this is 0.003 / (2 / 512)
    // = 0.768, so a height difference of 0.5 becomes a slope of 0.384.
    const float scale = depth / (2.0f * texelSize);
    const auto h = [&](int i, int j) {
        // Indices wrap around, so -1 reads the last row or column and the normals continue across
        // the image's edges. Adding n first keeps the remainder from going negative.
        return heights[static_cast<size_t>((i + n) % n) * static_cast<size_t>(n) + static_cast<size_t>((j + n) % n)];
    };
    // Slopes beyond this are vertical at float precision; NaN and infinities count as flat
    // (they come only from a degenerate texel size or height field).
    const auto tame = [](float s) { return std::isfinite(s) ? std::clamp(s, -1e6f, 1e6f) : 0.0f; };
    forEachRow(n, [&](int i) {
        for (int j = 0; j < n; ++j) {
            const float dx = tame((h(i, j + 1) - h(i, j - 1)) * scale);
            const float dy = tame((h(i + 1, j) - h(i - 1, j)) * scale);
            const float l = std::sqrt(dx * dx + dy * dy + 1.0f);
            // Components from -1..1 are packed into 0..1; a flat texel becomes (0.5, 0.5, 1).
            writeColor(out.texel(i, j), Vec3{-dx / l, -dy / l, 1.0f / l} * 0.5f + Vec3{0.5f, 0.5f, 0.5f});
        }
    });
}

// --- Recipes ---

SurfaceTexel woodTexel(int32_t b, float x, float warp, float streak, float e) {
    // Along x the sine repeats every 2 / 90 m, about 22 mm, with warp bending the lines and the
    // board id b shifting the phase. Cubing the wave below narrows the dark rings: a midway 0.5
    // drops to 0.125.
    const float wave = 0.5f * std::sin(kPi * (12.0f * warp + 90.0f * x + 20.0f * latticeRandom(b, 2, 11))) + 0.5f;
    const float rings = wave * wave * wave;
    const float k = 0.82f + 0.36f * latticeRandom(b, 3, 11);
    const float w = 0.7f * rings + 0.3f * streak;
    SurfaceTexel s;
    s.color = mix(Vec3{0.62f, 0.42f, 0.24f}, Vec3{0.42f, 0.25f, 0.12f}, w) * k;
    s.roughness = 0.32f + 0.12f * rings + 0.1f * streak;
    s.height = 0.55f + 0.45f * e - 0.04f * rings - 0.03f * streak;
    return s;
}

SurfaceTexel oakTexel(int i, int j) {
    // Texel centres are used, so u and v stay strictly between 0 and 2 m and the plank index p
    // stays within 0..9.
    const float u = (static_cast<float>(j) + 0.5f) / 512.0f, v = (static_cast<float>(i) + 0.5f) / 512.0f;
    // Ten planks of 0.2 m side by side, each column of boards starting at its own offset.
    const int32_t p = static_cast<int32_t>(std::floor(u / 0.2f));
    // The image's left and right edges fall on a joint between planks, so the grain need not match
    // across them.
    const float x = u - 0.2f * static_cast<float>(p), xr = 0.2f - x;
    // The image repeats every 2 m along v too, so a column holds two boards of 1 m: the
    // board ids alternate, and the grain follows the position t along its own board, so the
    // board that runs over the image's last row goes on unchanged in its first.
    const float s = latticeRandom(p, 1, 11) + v;
    const float t = fract(s);
    // Two metres further along v the floor grows by 2 and its parity is unchanged, which gives the
    // same board again. The offset 31 exceeds the highest p, so ids cannot collide: column 3 has
    // boards 3 and 34.
    const int32_t b = p + 31 * (static_cast<int32_t>(std::floor(s)) & 1);
    const float edge = std::min({x, xr, t, 1.0f - t});
    const float e = std::clamp(edge / 0.004f, 0.0f, 1.0f);
    // Both neighbours contribute 1.75 mm, making a 3.5 mm gap. That is wider than a texel of about
    // 1.95 mm, so a joint cannot slip between texel centres.
    if (x < 0.00175f || xr < 0.00175f || t < 0.00175f || 1.0f - t < 0.00175f)
        return SurfaceTexel{bytes(20, 13, 8), 0.95f, 0.0f};
    const float fb = static_cast<float>(b);
    const float warp = fbm(6.0f * u + fb, 1.5f * t, 3, 5);
    const float streak = fbm(220.0f * u, 18.0f * t + fb, 3, 9);
    return woodTexel(b, x, warp, streak, e);
}

SurfaceTexel oakGrainTexel(int i, int j) {
    const float u = (static_cast<float>(j) + 0.5f) / 512.0f, v = (static_cast<float>(i) + 0.5f) / 512.0f;
    // One unbroken board: the id is fixed and e = 1 means no edge. Over 2 m the ring sine
    // completes 90 whole cycles and both noises are periodic, so the image repeats without a seam.
    return woodTexel(0, u, woodRingNoise(u / 2.0f, v / 2.0f), woodStreakNoise(u / 2.0f, v / 2.0f), 1.0f);
}

SurfaceTexel plasterTexel(int i, int j) {
    const float a = static_cast<float>(i) / 512.0f, c = static_cast<float>(j) / 512.0f;
    // The coarse noise h only tints the colour; relief comes from the two finer ones, so broad
    // patches do not read as bumps.
    const float h = tiled([](float x, float y) { return fbm(6.0f * x, 6.0f * y, 4, 3); }, c, a);
    const float t = tiled([](float x, float y) { return fbm(24.0f * x, 24.0f * y, 3, 7); }, c, a);
    const float g = tiled([](float x, float y) { return fbm(120.0f * x, 120.0f * y, 2, 13); }, c, a);
    SurfaceTexel s;
    s.color = mix(Vec3{0.8f, 0.75f, 0.66f}, Vec3{0.9f, 0.86f, 0.78f}, h) * (0.94f + 0.08f * g);
    s.roughness = 0.78f + 0.15f * g;
    s.height = 0.3f * g + 0.7f * t;
    return s;
}

SurfaceTexel stoneTexel(int i, int j) {
    const float u = (static_cast<float>(j) + 0.5f) / 512.0f, v = (static_cast<float>(i) + 0.5f) / 512.0f;
    // Eight courses of 0.125 m, four stones of 0.25 m each, odd courses half a stone over.
    const int32_t c = static_cast<int32_t>(std::floor(8.0f * v));
    const float y = v - 0.125f * static_cast<float>(c);
    const float shift = (c & 1) != 0 ? 0.125f : 0.0f;
    // In odd courses the stone cut by the right edge continues at the left with the same k: u =
    // 0.99 and u = 0.01 give f = 0.115 and 0.135, both stone 0.
    const float f = fract(u + shift + 1.0f);
    const int32_t k = static_cast<int32_t>(std::floor(4.0f * f));
    const float x = f - 0.25f * static_cast<float>(k);
    // With k in 0..3, a step of 17 keeps ids distinct: course 3, stone 2 is 53.
    const int32_t id = 17 * c + k;
    const float d = std::min({x, 0.25f - x, y, 0.125f - y});
    if (d < 0.004f) return SurfaceTexel{bytes(168, 158, 140), 0.95f, 0.05f};
    const float n = fbm(static_cast<float>(id) + 60.0f * u, 60.0f * v, 3, 21);
    const float brightness = 0.75f + 0.4f * latticeRandom(id, 5, 21);
    // The root makes a rounded shoulder that is steep at the joint and levels off 12 mm further
    // in. At d = 0.007 the ramp is 0.25 and the bevel already 0.5.
    const float bevel = std::sqrt(std::clamp((d - 0.004f) / 0.012f, 0.0f, 1.0f));
    SurfaceTexel s;
    s.color = Vec3{0.46f + 0.16f * n, 0.42f + 0.16f * n, 0.37f + 0.13f * n} * brightness;
    s.height = 0.35f + 0.55f * bevel + 0.1f * n;
    s.roughness = 0.72f + 0.2f * n;
    return s;
}

Vec3 rugColor(int i, int j) {
    const Vec3 navy{0.08f, 0.12f, 0.28f}, cream{0.86f, 0.78f, 0.6f}, gold{0.8f, 0.55f, 0.18f};
    // Pale is cream at nine tenths of its brightness.
    const Vec3 red{0.55f, 0.1f, 0.08f}, pale{0.774f, 0.702f, 0.54f};
    const float u = (static_cast<float>(j) + 0.5f) / 1024.0f, v = (static_cast<float>(i) + 0.5f) / 1024.0f;
    // Distances in metres to the nearest side (3 m long) and end (2 m wide).
    const float du = 3.0f * std::min(u, 1.0f - u), dv = 2.0f * std::min(v, 1.0f - v);
    // d is the distance to the nearest edge and t the position in metres along that edge, so the
    // border turns the corners on their diagonals.
    float d, t;
    if (dv < du) {
        d = dv;
        t = 3.0f * u;
    } else {
        d = du;
        t = du < dv ? 2.0f * v : 3.0f * u;
    }
    Vec3 c;
    if (d < 0.06f) {
        c = navy;
    } else if (d < 0.09f) {
        c = cream;
    } else if (d < 0.22f) {
        // A chain of diamonds along the border band, six per metre.
        c = std::fabs(d - 0.155f) * 6.0f + std::fabs(fract(6.0f * t) - 0.5f) < 0.4f ? gold : navy;
    } else if (d < 0.25f) {
        c = cream;
    } else {
        // From here on x and z are metres from the rug's centre; the medallion reaches 0.9 m along
        // x and 0.55 m along z.
        const float x = 3.0f * (u - 0.5f), z = 2.0f * (v - 0.5f);
        const float m = std::fabs(x) / 0.9f + std::fabs(z) / 0.55f;  // rhombic medallion
        if (m < 0.25f) {
            c = gold;
        } else if (m < 0.55f) {
            c = cream;
        } else if (m < 1.0f) {
            c = navy;
        } else {
            // Dots sit 0.2 m apart, and the added half centres the grid on the rug's middle.
            const float dots = std::fabs(fract(5.0f * x + 100.5f) - 0.5f) + std::fabs(fract(5.0f * z + 100.5f) - 0.5f);
            c = dots < 0.22f ? pale : red;
        }
    }
    return c * (0.86f + 0.2f * fbm(600.0f * u, 400.0f * v, 2, 31));  // wool
}

void emberTexel(int i, int j, Vec3& color, Vec3& glow) {
    const float x = 8.0f * static_cast<float>(j) / 256.0f, y = 8.0f * static_cast<float>(i) / 256.0f;
    const float coarse = fbm(x, y, 4, 41), fine = fbm(3.0f * x, 3.0f * y, 2, 43);
    color = Vec3{0.05f, 0.045f, 0.04f} * (0.7f + 0.6f * coarse);  // charcoal
    // Cracks glow along the contour coarse = 0.5.
    const float a = 9.0f * std::fabs(coarse - 0.5f);
    // The crack fades to nothing once coarse is 1/9 away from 0.5. At coarse = 0.55, a is 0.45 and
    // crack 0.55, which is squared to about 0.3 for a tighter bright core.
    const float crack = a > 1.0f ? 0.0f : 1.0f - a;
    const float g = (0.6f + 0.4f * fine) * crack * crack;
    glow = Vec3{0.25f, 0.06f, 0.01f} * (0.4f * (1.0f - crack)) + Vec3{1.0f, 0.42f, 0.12f} * g;
}

// --- Whole images ---

TextureSet generateOakSet() { return generateSurface(1024, oakTexel, kWoodTexel, kWoodDepth); }
TextureSet generateOakGrainSet() { return generateSurface(1024, oakGrainTexel, kWoodTexel, kWoodDepth); }
TextureSet generatePlasterSet() { return generateSurface(512, plasterTexel, 1.0f / 256.0f, 0.0025f); }
// The stone image covers 512 / 512 = 1 m, while plaster at 1/256 m per texel covers 2 m. Changing
// a texel size without its recipe would make the slopes too steep or too shallow.
TextureSet generateStoneSet() { return generateSurface(512, stoneTexel, 1.0f / 512.0f, 0.012f); }

void generateRugImages(TextureImage& color, TextureImage& roughness) {
    color = makeImage(1024);
    roughness = makeImage(1024);
    forEachRow(1024, [&](int i) {
        for (int j = 0; j < 1024; ++j) {
            writeColor(color.texel(i, j), rugColor(i, j));
            uint8_t* r = roughness.texel(i, j);
            r[0] = 255;
            r[1] = 242;  // roughness 0.95
            r[2] = 0;    // metallic 0
            r[3] = 255;
        }
    });
}

void generateEmberImages(TextureImage& color, TextureImage& glow) {
    color = makeImage(256);
    glow = makeImage(256);
    forEachRow(256, [&](int i) {
        for (int j = 0; j < 256; ++j) {
            Vec3 c, g;
            emberTexel(i, j, c, g);
            writeColor(color.texel(i, j), c);
            writeColor(glow.texel(i, j), g);
        }
    });
}

// --- Registration and materials ---

Texture* registerTexture(Assets& assets, const std::string& name, const TextureImage& image, bool srgb) {
    Texture texture;
    // If creation fails, nothing is registered under the name and the caller gets null.
    if (!texture.create(image.size, image.size, image.pixels.data(), srgb, true)) return nullptr;
    return assets.addTexture(name, std::move(texture), kTextureGroup, std::string());
}

void registerTextureSet(Assets& assets, const std::string& setName, const TextureSet& set) {
    // Only the colour image is sRGB; the other three hold measurements that must reach the shader
    // undecoded.
    registerTexture(assets, setName + " Color", set.color, true);
    registerTexture(assets, setName + " Roughness", set.roughness, false);
    registerTexture(assets, setName + " Normal", set.normal, false);
    registerTexture(assets, setName + " Height", set.height, false);
}

void buildPlasterSet(Assets& assets) { registerTextureSet(assets, "Plaster", generatePlasterSet()); }

Material materialFromTextureSet(const Assets& assets, const std::string& setName, float parallaxDepth) {
    Material m;
    m.baseColorMap = assets.texture(setName + " Color");
    m.metallicRoughnessMap = assets.texture(setName + " Roughness");
    m.normalMap = assets.texture(setName + " Normal");
    // Without a positive depth the height map is left unset along with its scale.
    if (parallaxDepth > 0.0f) {
        m.heightMap = assets.texture(setName + " Height");
        m.heightScale = parallaxDepth;
    }
    m.roughness = 1.0f;  // the roughness image carries the value
    return m;
}

void boxProjectUVs(MeshData& mesh, float tileSize) {
    for (Vertex& v : mesh.vertices) {
        // Projecting from mesh positions rather than from each box's corner lets the pattern run
        // on across adjoining boxes.
        const Vec3 p = v.position, n = v.normal;
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        // On a tie the horizontal projection wins, then the one for faces along x. On upright
        // faces v is -y, so with a 2 m tile a point 1 m up gets v = -0.5.
        if (ay >= ax && ay >= az)
            v.uv = Vec2{p.x / tileSize, p.z / tileSize};
        else
            v.uv = Vec2{ax >= az ? p.z / tileSize : p.x / tileSize, -p.y / tileSize};
        // Old tangents belong to the previous uvs, so they are cleared before being computed
        // again.
        v.tangent = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    mesh.computeTangents();
}

}  // namespace velko
