#pragma once
// The Atelier's procedural textures: square RGBA8 images generated on the CPU at start-up
// (wood planks, plain wood, plaster, stone, a rug and an ember bed), normal maps derived from
// their height fields, their registration in the asset registry, the material that uses a
// registered set, and the box projection that gives box-built meshes uvs in metres.
//
// Every recipe is a pure function of the texel's row i and column j (the *Texel functions
// below); the generate* functions run them over whole images on the job pool, and the
// register*/build* functions upload the results (OpenGL context current, main thread).
// All randomness comes from latticeRandom and the value noise built on it, so every run
// and every program makes byte-identical images.

#include "engine/core/math.h"
#include "engine/gpu/mesh_data.h"
#include "engine/world/material.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velko {

class Assets;
class Texture;

// One square image of 8-bit RGBA texels, row 0 first; texel (row, column) starts at byte
// 4 * (column + row * size).
struct TextureImage {
    int32_t size = 0;             // texels per side
    std::vector<uint8_t> pixels;  // size * size * 4 bytes

    uint8_t* texel(int row, int column) {
        return pixels.data() + 4 * (static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(size));
    }
    const uint8_t* texel(int row, int column) const {
        return pixels.data() + 4 * (static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(size));
    }
};

// The four images of a surface, registered as name + " Color" (sRGB), " Roughness" (red 255,
// green = roughness, blue = metallic 0), " Normal" (tangent space) and " Height" (grey).
struct TextureSet {
    TextureImage color;
    TextureImage roughness;
    TextureImage normal;
    TextureImage height;

    // All four images size x size with every byte 255 (opaque white); a negative size is 0.
    explicit TextureSet(int size);
};

// A generated value x as a byte: 0 below 0 (and for NaN), 255 above 1, else floor(255x + 0.5).
inline uint8_t encodeChannel(float x) {
    if (!(x >= 0.0f)) return 0;
    if (x > 1.0f) return 255;
    return static_cast<uint8_t>(255.0f * x + 0.5f);
}

// Tileable noises over the unit square (period 1 in a and in b): the warp of the wood rings
// and the fine streaks along the grain.
float woodRingNoise(float a, float b);
float woodStreakNoise(float a, float b);

// Fills `out` (made heights' side x heights' side; the side is the whole square root of the
// count) with the tangent-space normals of the height field, which wraps at its edges.
// texelSize is the width of one texel in metres, depth the height in metres between height
// values 0 and 1. Every output texel is a valid normal, whatever the inputs: slopes that are
// not finite count as flat, and steeper slopes than 1e6 as 1e6.
void heightToNormalMap(const std::vector<float>& heights, float texelSize, float depth, TextureImage& out);

// --- Recipes, texel by texel ---

// What a texel of a surface set holds before encoding.
struct SurfaceTexel {
    Vec3 color;
    float roughness = 0.0f;
    float height = 0.0f;
};

// The wood shared by "Oak" and "Oak Grain": board id b, position x across the plank in
// metres, the warp and streak noise values and the bevel factor e in [0, 1].
SurfaceTexel woodTexel(int32_t b, float x, float warp, float streak, float e);
// "Oak" (1024, floor planks over 2 m x 2 m, repeating without a seam either way: a plank
// side runs along the image's edge, and each column holds two boards that wrap round),
// "Oak Grain" (1024, seamless plain wood),
// "Plaster" (512), "Stone" (512, ashlar courses over 1 m x 1 m).
SurfaceTexel oakTexel(int i, int j);
SurfaceTexel oakGrainTexel(int i, int j);
SurfaceTexel plasterTexel(int i, int j);
SurfaceTexel stoneTexel(int i, int j);
// "Rug Color" (1024, before encoding); every "Rug Roughness" texel is (255, 242, 0, 255).
Vec3 rugColor(int i, int j);
// "Embers Color" and "Embers Glow" (256).
void emberTexel(int i, int j, Vec3& color, Vec3& glow);

// --- Whole images (CPU only; rows on the job pool) ---

TextureSet generateOakSet();
TextureSet generateOakGrainSet();
TextureSet generatePlasterSet();
TextureSet generateStoneSet();
void generateRugImages(TextureImage& color, TextureImage& roughness);
void generateEmberImages(TextureImage& color, TextureImage& glow);

// --- Registration (OpenGL context current) ---

// Uploads the image (mipmapped, sRGB or linear) and adds it under `name` to the group
// "Atelier/Textures" with no source file; an existing texture of that name takes it over.
// Null when the upload fails (the texture logs why); nothing is registered then.
Texture* registerTexture(Assets& assets, const std::string& name, const TextureImage& image, bool srgb);
// The four images as setName + " Color", " Roughness", " Normal" and " Height", in that order.
void registerTextureSet(Assets& assets, const std::string& setName, const TextureSet& set);
// Generates and registers "Plaster".
void buildPlasterSet(Assets& assets);

// The default material with the set's colour, roughness and normal maps (each null when not
// registered) and roughness 1; with parallaxDepth > 0 also its height map at that depth.
Material materialFromTextureSet(const Assets& assets, const std::string& setName, float parallaxDepth);

// Texture coordinates in metres for meshes built from boxes: each vertex projects along the
// dominant axis of its normal (ties go to y, then x), one texture repeat every tileSize
// metres; the tangents are then rebuilt.
void boxProjectUVs(MeshData& mesh, float tileSize);

}  // namespace velko
