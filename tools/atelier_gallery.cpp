// velko-atelier-gallery: the Atelier's generated textures and meshes, to be looked at. Writes
// every generated image as a PNG ("oak_color.png", "oak_normal.png", ..., "embers_glow.png")
// and renders each of the 17 Atelier meshes, lit and textured, into one tile of a contact
// sheet ("atelier_meshes.png", six tiles a row, in registration order).
//
// Usage: velko-atelier-gallery [--out folder] [--tile N]
//   --out   folder for the PNGs (default "."; must exist)
//   --tile  tile size of the mesh sheet in pixels, 16..1024 (default 256)
// Exit status 0 when every file was written, 1 otherwise (the reason on standard error).

#include "apps/showcase/atelier_meshes.h"
#include "apps/showcase/atelier_textures.h"

#include "tools/tool_picture.h"

#include "engine/gpu/shader.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/core/png.h"
#include "engine/gpu/mesh.h"
#include "engine/platform/window.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velko;

// Returns 1 so that a caller can print the message and leave main in one statement, as the option
// checks and the failed renderer start do.
int usage(const std::string& message) {
    std::fprintf(stderr, "velko-atelier-gallery: %s\nusage: velko-atelier-gallery [--out folder] [--tile N]\n",
                 message.c_str());
    return 1;
}

// "Oak Grain Normal" -> "oak_grain_normal".
std::string fileStem(const std::string& name) {
    std::string out;
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 can be. Only spaces become underscores; other
    // punctuation passes through.
    for (char c : name) out += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Collects the result of the whole run. A failed write doesn't stop the later ones: it only clears
// ok, which nothing sets back to true, and main turns it into the exit status.
struct Output {
    std::string folder;
    bool ok = true;

    void write(const std::string& name, int width, int height, int channels, const uint8_t* pixels) {
        const std::string path = folder + "/" + name;
        std::string why;
        if (tools::writePicture(path, width, height, channels, pixels, why)) {
            std::printf("velko-atelier-gallery: wrote %s\n", path.c_str());
        } else {
            std::fprintf(stderr, "velko-atelier-gallery: could not write %s: %s\n", path.c_str(), why.c_str());
            ok = false;
        }
    }
    // The file gets the stem, but the texture is registered under the unchanged name, which
    // galleryMaterial later looks up. Registration doesn't depend on the write, so a failed PNG
    // still leaves the mesh sheet textured.
    void image(Assets& assets, const std::string& name, const TextureImage& image, bool srgb) {
        write(fileStem(name) + ".png", image.size, image.size, 4, image.pixels.data());
        registerTexture(assets, name, image, srgb);
    }
    // Writes the four maps as separate files, then registers them together under the one name that
    // materialFromTextureSet is given.
    void set(Assets& assets, const std::string& name, const TextureSet& set) {
        write(fileStem(name) + "_color.png", set.color.size, set.color.size, 4, set.color.pixels.data());
        write(fileStem(name) + "_roughness.png", set.roughness.size, set.roughness.size, 4, set.roughness.pixels.data());
        write(fileStem(name) + "_normal.png", set.normal.size, set.normal.size, 4, set.normal.pixels.data());
        write(fileStem(name) + "_height.png", set.height.size, set.height.size, 4, set.height.pixels.data());
        registerTextureSet(assets, name, set);
    }
};

// The look each mesh is shown with: a texture set where the Atelier gives it one.
Material galleryMaterial(const Assets& assets, const std::string& mesh) {
    // Matching is by exact mesh name, and the set names must equal those main registers. "Oak" and
    // "Oak Grain" are different sets. A mesh that no test names gets a default Material without
    // maps.
    if (mesh == "Atelier Floor") return materialFromTextureSet(assets, "Oak", 0.01f);
    if (mesh == "Atelier Walls") return materialFromTextureSet(assets, "Plaster", 0.0f);
    if (mesh == "Hearth" || mesh == "Plinth") return materialFromTextureSet(assets, "Stone", 0.03f);
    if (mesh == "Atelier Woodwork" || mesh == "Mantel" || mesh == "Table" || mesh == "Shelves" || mesh == "Logs")
        return materialFromTextureSet(assets, "Oak Grain", 0.0f);
    Material m;
    if (mesh == "Rug") {
        m.baseColorMap = assets.texture("Rug Color");
        m.metallicRoughnessMap = assets.texture("Rug Roughness");
        m.roughness = 1.0f;
    } else if (mesh == "Embers") {
        m.baseColorMap = assets.texture("Embers Color");
        m.emissiveMap = assets.texture("Embers Glow");
        m.emissive = Vec3{14.0f, 9.0f, 7.0f};
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    Output out{".", true};
    int tile = 256;
    // An option that comes last gets an empty value instead of reading past argv. When an option
    // is repeated, the later value wins.
    for (int i = 1; i < argc; i += 2) {  // every option takes a value
        const std::string arg = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        std::string err;
        if (arg == "--out") {
            if (value.empty()) return usage("--out needs a folder");
            out.folder = value;
        } else if (arg == "--tile") {
            if (!parseInt(value, 16, 1024, &tile, &err)) return usage("--tile: " + err);
        } else {
            return usage("unknown option " + arg);
        }
    }

    WindowDesc desc;
    desc.title = "velko-atelier-gallery";
    desc.width = tile;
    desc.height = tile;
    desc.headless = true;
    std::unique_ptr<Window> window = Window::create(desc);
    if (!window) return 1;
    {
        // The assets and the renderer live in this inner block, so both are destroyed while the
        // window still exists.
        Assets assets;
        out.set(assets, "Oak", generateOakSet());
        out.set(assets, "Oak Grain", generateOakGrainSet());
        out.set(assets, "Plaster", generatePlasterSet());
        out.set(assets, "Stone", generateStoneSet());
        TextureImage a, b;
        generateRugImages(a, b);
        out.image(assets, "Rug Color", a, true);
        out.image(assets, "Rug Roughness", b, false);
        // Reuses a and b, so the rug pair has to be written and registered before this call.
        generateEmberImages(a, b);
        out.image(assets, "Embers Color", a, true);
        out.image(assets, "Embers Glow", b, true);
        buildAtelierMeshes(assets);

        // Medium quality without temporal AA: every tile is finished in two frames.
        Renderer renderer;
        RendererSettings settings = RendererSettings::forQuality(Quality::Medium);
        settings.taa = false;
        renderer.applySettings(settings);
        renderer.present = false;
        if (!renderer.init(tile, tile)) return usage("the renderer could not start");
        Sun sun;
        sun.direction = normalize(Vec3{-0.4f, -0.8f, -0.45f});
        Environment environment;
        // The camera distance grows with the mesh, so fog would tint large meshes more than small
        // ones.
        environment.fogDensity = 0.0f;

        const int columns = 6;
        // Rounds up, so a partly filled last row still counts: 17 meshes give (17 + 5) / 6 = 3
        // rows.
        const int rows = (static_cast<int>(assets.meshes.size()) + columns - 1) / columns;
        // Three bytes per pixel, all starting at 24, a dark grey that stays visible in cells no
        // mesh fills.
        std::vector<uint8_t> sheet(static_cast<size_t>(columns * tile) * static_cast<size_t>(rows * tile) * 3, 24);
        int index = 0;
        for (const auto& entry : assets.meshes) {
            const Mesh& mesh = *entry->mesh;
            const Material material = galleryMaterial(assets, entry->name);
            // Frame the bounds from the front right, a little above.
            const Vec3 centre = (mesh.boundsMin + mesh.boundsMax) * 0.5f;
            // Half the diagonal of the bounds is the radius of a sphere around the whole mesh. The
            // minimum of 0.01 keeps the distance and both clip planes above zero when the bounds
            // are a single point.
            const float radius = std::max(length(mesh.boundsMax - mesh.boundsMin) * 0.5f, 0.01f);
            Camera camera;
            camera.fovY = 0.7f;
            // A sphere just touches the edges of the view at radius / sin(fovY / 2), and the
            // factor 1.05 leaves a small margin. With fovY 0.7 the distance is about 3.06 radii.
            // The tile is square, so the fit holds across as well as up and down.
            const float distance = radius / std::sin(camera.fovY * 0.5f) * 1.05f;
            camera.position = centre + normalize(Vec3{0.8f, 0.55f, 1.0f}) * distance;
            camera.target = centre;
            // Both planes scale with the distance, so meshes of any size get the same depth ratio.
            // The sphere spans about 2.06 to 4.06 radii from the camera, well inside the range of
            // about 0.03 to 12.2.
            camera.nearPlane = distance * 0.01f;
            camera.farPlane = distance * 4.0f;
            for (int f = 0; f < 2; ++f) {
                renderer.begin(camera, sun, environment);
                // Drawn with the identity matrix because the camera was placed from the mesh's own
                // untransformed bounds.
                renderer.submit(&mesh, Mat4::identity(), material, false, 1, nullptr);
                renderer.end(1.0f / 60.0f);
            }
            const std::vector<uint8_t> rgb = renderer.readPixels();
            // Index 8 with 256 pixel tiles lands in column 2, row 1, so x0 = 512 and y0 = 256.
            const int x0 = (index % columns) * tile, y0 = (index / columns) * tile;
            // Copies row by row because the strides differ: a source row is tile pixels wide, a
            // sheet row columns * tile. For index 8 at tile 256 the first row starts at byte (256
            // * 1536 + 512) * 3 = 1181184.
            for (int y = 0; y < tile; ++y)
                std::copy_n(rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(tile) * 3,
                            static_cast<size_t>(tile) * 3,
                            sheet.data() + (static_cast<size_t>(y0 + y) * static_cast<size_t>(columns * tile) +
                                            static_cast<size_t>(x0)) * 3);
            ++index;
        }
        out.write("atelier_meshes.png", columns * tile, rows * tile, 3, sheet.data());
    }
    return out.ok ? 0 : 1;
}
