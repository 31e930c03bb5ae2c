#pragma once
// The renderer's test scene: procedural meshes on a floor, shared by velko-render-test and
// the frame benchmark. Needs a current GL context (meshes upload on construction).
//
// Instanced boxes (one mesh, one material), spheres with several materials, emissive
// props, pillars that cast long sun shadows, a spinning box for motion vectors, one
// selected sphere for the outline, 60 coloured point and spot lights (five of them with
// shadows) and an HDR sky panorama made in code (optionally through a Radiance file).

#include "engine/render/renderer.h"
#include "engine/gpu/mesh.h"
#include "engine/gpu/shapes.h"
#include "engine/world/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace velko::testscene {

struct Item {
    const Mesh* mesh = nullptr;
    Mat4 model;
    Material material;
    bool selected = false;
    uint64_t id = 0;
    bool spins = false;
};

// Linear RGB of a hue (0..1) at full saturation.
inline Vec3 hueColor(float h) {
    const float r = std::clamp(std::fabs(h * 6.0f - 3.0f) - 1.0f, 0.0f, 1.0f);
    const float g = std::clamp(2.0f - std::fabs(h * 6.0f - 2.0f), 0.0f, 1.0f);
    const float b = std::clamp(2.0f - std::fabs(h * 6.0f - 4.0f), 0.0f, 1.0f);
    return {r, g, b};
}

// An equirectangular sky of w x h float RGB texels, top row the zenith: a blue gradient
// over a warm horizon, a dark ground and a bright sun towards -sunDirection.
inline std::vector<float> makeSkyPanorama(int w, int h, Vec3 sunDirection) {
    std::vector<float> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    const Vec3 toSun = normalize(-sunDirection);
    const Vec3 zenith{0.18f, 0.36f, 0.85f}, horizon{1.1f, 0.95f, 0.8f}, ground{0.16f, 0.14f, 0.12f};
    for (int r = 0; r < h; ++r) {
        const float theta = (static_cast<float>(r) + 0.5f) / static_cast<float>(h) * kPi;
        for (int c = 0; c < w; ++c) {
            const float phi = ((static_cast<float>(c) + 0.5f) / static_cast<float>(w) - 0.5f) * 2.0f * kPi;
            const Vec3 d{std::cos(phi) * std::sin(theta), std::cos(theta), std::sin(phi) * std::sin(theta)};
            Vec3 col = d.y >= 0.0f ? lerp(horizon, zenith, std::pow(d.y, 0.5f)) : lerp(horizon * 0.4f, ground, std::min(-d.y * 6.0f, 1.0f));
            const float s = std::max(dot(d, toSun), 0.0f);
            col += Vec3{1.0f, 0.8f, 0.55f} * (0.6f * std::pow(s, 32.0f));
            if (s > 0.9994f) col += Vec3{60.0f, 55.0f, 45.0f};
            float* t = rgb.data() + 3 * (static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c));
            t[0] = col.x;
            t[1] = col.y;
            t[2] = col.z;
        }
    }
    return rgb;
}

// Writes float RGB texels (top row first) as an uncompressed Radiance RGBE file.
[[nodiscard]] inline bool writeRadianceHdr(const std::string& path, int w, int h, const std::vector<float>& rgb) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", h, w);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
    bool ok = true;
    for (int r = 0; r < h && ok; ++r) {
        for (int c = 0; c < w; ++c) {
            const float* t = rgb.data() + 3 * (static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c));
            const float m = std::max({t[0], t[1], t[2]});
            unsigned char* e = row.data() + 4 * c;
            if (m < 1e-32f) {
                e[0] = e[1] = e[2] = e[3] = 0;
                continue;
            }
            int exponent = 0;
            const float scale = std::frexp(m, &exponent) * 256.0f / m;
            for (int k = 0; k < 3; ++k) e[k] = static_cast<unsigned char>(std::min(t[k] * scale, 255.0f));
            e[3] = static_cast<unsigned char>(exponent + 128);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}

struct Scene {
    std::vector<std::unique_ptr<Mesh>> meshes;
    std::vector<Item> items;
    std::vector<Light> lights;
    Camera camera;
    Sun sun;
    Environment environment;
    Texture sky;  // the HDR panorama, once useHdrSky ran

    Mesh* addMesh(const MeshData& data) {
        meshes.push_back(std::make_unique<Mesh>());
        meshes.back()->upload(data, true);
        return meshes.back().get();
    }

    Scene() {
        camera.position = {0.0f, 4.0f, 9.0f};
        camera.target = {0.0f, 0.6f, 0.0f};
        const Vec3 white{1.0f, 1.0f, 1.0f};
        Mesh* floor = addMesh(makePlane(20.0f, 20.0f, 4, 4, white));
        Mesh* box = addMesh(makeBox({1.0f, 1.0f, 1.0f}, white));
        Mesh* sphere = addMesh(makeSphere(0.6f, 48, 24, white));

        Material grey;
        grey.baseColor = {0.6f, 0.6f, 0.6f};
        grey.roughness = 0.9f;
        items.push_back({floor, Mat4::identity(), grey, false, 1, false});

        Material red;
        red.baseColor = {0.8f, 0.15f, 0.1f};
        for (int i = 0; i < 5; ++i)  // one instanced run
            items.push_back({box, Mat4::translation({-4.0f + 2.0f * static_cast<float>(i), 0.5f, -2.5f}), red,
                             false, static_cast<uint64_t>(10 + i), false});

        Material blue;
        blue.baseColor = {0.15f, 0.3f, 0.85f};
        blue.metallic = 0.3f;
        blue.roughness = 0.4f;
        Material gold = blue;
        gold.baseColor = {1.0f, 0.8f, 0.3f};
        gold.metallic = 1.0f;
        items.push_back({sphere, Mat4::translation({-2.5f, 0.6f, 0.5f}), blue, false, 20, false});
        items.push_back({sphere, Mat4::translation({0.0f, 0.6f, 0.5f}), gold, true, 21, false});
        items.push_back({sphere, Mat4::translation({2.5f, 0.6f, 0.5f}), blue, false, 22, false});

        Material glow;
        glow.baseColor = {1.0f, 1.0f, 1.0f};
        glow.emissive = {4.0f, 1.8f, 0.4f};
        items.push_back({sphere, Mat4::compose({-1.2f, 0.35f, 2.4f}, Quat{}, {0.5f, 0.5f, 0.5f}), glow, false, 30,
                         false});
        Material cyan;
        cyan.baseColor = {0.2f, 0.9f, 0.9f};
        cyan.emissive = {0.3f, 2.0f, 2.2f};
        items.push_back({box, Mat4::compose({4.5f, 0.75f, -0.5f}, Quat{}, {0.2f, 1.5f, 3.0f}), cyan, false, 31,
                         false});
        Material green;
        green.baseColor = {0.2f, 0.75f, 0.25f};
        green.emissive = {0.05f, 0.4f, 0.08f};
        items.push_back({box, Mat4::translation({1.4f, 0.5f, 2.6f}), green, false, 32, true});

        // Pillars and a lintel: long sun shadows across the floor.
        Material stone;
        stone.baseColor = {0.75f, 0.72f, 0.66f};
        stone.roughness = 0.8f;
        const Vec3 pillars[4] = {{-6.0f, 1.5f, -5.0f}, {6.0f, 1.5f, -5.0f}, {-6.0f, 1.5f, 3.0f}, {6.0f, 1.5f, 3.0f}};
        for (int i = 0; i < 4; ++i)
            items.push_back({box, Mat4::compose(pillars[i], Quat{}, {0.6f, 3.0f, 0.6f}), stone, false,
                             static_cast<uint64_t>(40 + i), false});
        items.push_back({box, Mat4::compose({0.0f, 3.2f, -5.0f}, Quat{}, {12.6f, 0.4f, 0.8f}), stone, false, 44, false});

        // 48 small coloured point lights in a grid over the floor.
        for (int i = 0; i < 48; ++i) {
            Light l;
            l.position = {-7.5f + 15.0f * static_cast<float>(i % 8) / 7.0f, 0.35f,
                          -7.0f + 12.0f * static_cast<float>(i / 8) / 5.0f};
            l.color = hueColor(static_cast<float>(i) / 48.0f);
            l.intensity = 4.0f;
            l.range = 1.8f;
            lights.push_back(l);
        }
        // 12 spot lights on a ring, aimed down and inwards; three cast shadows.
        for (int i = 0; i < 12; ++i) {
            const float a = static_cast<float>(i) / 12.0f * 2.0f * kPi;
            Light l;
            l.position = {6.5f * std::cos(a), 3.5f, -1.0f + 5.0f * std::sin(a)};
            l.direction = normalize(Vec3{4.0f * std::cos(a), 0.0f, -1.0f + 3.0f * std::sin(a)} - l.position);
            l.color = hueColor(std::fmod(static_cast<float>(i) / 12.0f + 0.5f, 1.0f));
            l.intensity = 40.0f;
            l.range = 6.0f;
            l.spotAngle = 40.0f;
            l.spotSoftness = 0.3f;
            l.castShadows = i % 4 == 0;
            lights.push_back(l);
        }
        // Two warm shadowed point lights among the spheres.
        Light warm;
        warm.color = {1.0f, 0.75f, 0.45f};
        warm.intensity = 8.0f;
        warm.range = 5.0f;
        warm.castShadows = true;
        warm.position = {-1.2f, 1.7f, 1.6f};
        lights.push_back(warm);
        warm.position = {2.6f, 1.9f, -1.0f};
        lights.push_back(warm);

        sun.direction = normalize(Vec3{-0.55f, -0.5f, -0.65f});
        sun.intensity = 2.5f;
    }

    // Makes the HDR panorama and sets it as the sky. With a path, the panorama goes through
    // a Radiance file written there and read back the way content skies are; false when the
    // sky cannot be made, or that file cannot be written or read.
    [[nodiscard]] bool useHdrSky(const std::string& path) {
        constexpr int kW = 256, kH = 128;
        const std::vector<float> rgb = makeSkyPanorama(kW, kH, sun.direction);
        if (path.empty()) {
            if (!sky.createHdr(kW, kH, rgb.data())) return false;
        } else if (!writeRadianceHdr(path, kW, kH, rgb) || !sky.loadHdr(path)) {
            return false;
        }
        environment.hdri = &sky;
        return true;
    }

    // Hands the scene to the renderer; spinning items turn with `time` (seconds).
    void submit(Renderer& r, float time) const {
        for (const Item& it : items) {
            Mat4 model = it.model;
            if (it.spins) model = it.model * Mat4::rotation(Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, time * 1.5f));
            r.submit(it.mesh, model, it.material, it.selected, it.id, nullptr);
        }
        for (const Light& l : lights) r.addLight(l);
    }

    // The fog view: a low sun just behind the lintel, shining towards the camera: forward
    // scattering lights the haze around the gate, and the pillars' and props' long shadows
    // cut dark streaks through it.
    void useFogView() {
        sun.direction = normalize(Vec3{0.08f, -0.098f, 0.99f});
        camera.position = {1.5f, 1.8f, 9.0f};
        camera.target = {0.0f, 1.8f, -5.0f};
        sun.intensity = 3.0f;
        environment.ambient = 0.3f;
        environment.volumetricFog = true;
        environment.fogDensity = 0.07f;
        environment.fogFalloff = 0.4f;
        environment.fogAnisotropy = 0.65f;
        environment.fogVolumeDistance = 40.0f;
    }
};

}  // namespace velko::testscene
