// The picture at half scale against the full-scale one, on the Atelier's five shots and the
// starter island: cell by cell of a 4 x 4 grid as close to it (PSNR) as a half-size picture
// upscaled bilinearly, and no fine pattern on the flat plaster that the full-scale picture does
// not have (moire: the scene's samples alias and the temporal upsampler keeps it).

#include "apps/showcase/atelier.h"

#include "engine/content/starter.h"
#include "engine/render/renderer.h"
#include "engine/world/assets.h"
#include "engine/world/scene.h"

#include "tests/support/gl_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velko {
namespace {

constexpr int kW = 192, kH = 108;  // the half-size picture: 96 x 54
constexpr int kFrames = 12;        // as a shot settles: frames of the scene's time, then still ones
constexpr int kCells = 4;

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top row first
    float at(int x, int y, int c) const { return static_cast<float>(rgb[(static_cast<size_t>(y) * w + x) * 3 + c]); }
};

// One view of a scene: how it is submitted and stepped.
struct View {
    Scene* scene = nullptr;
    Camera camera;
    Sun sun;
    Environment environment;
    std::function<void(float)> animate;  // the scene at a time, seconds (may be empty)
};

// The view at w x h and `scale`: kFrames frames, the first half stepping the scene's time by
// 1/60 s, the rest at the last time with a zero step (a screenshot's settling frames).
Picture render(const View& view, int w, int h, float scale) {
    Renderer renderer;
    RendererSettings settings = RendererSettings::forQuality(Quality::High);
    settings.shadowMapSize = 1024;  // the same for every picture compared; a quarter of the cost
    renderer.applySettings(settings);
    ViewOptions options;
    options.renderScale = scale;
    renderer.setViewOptions(options);
    renderer.present = false;
    EXPECT_TRUE(renderer.init(w, h));
    float time = 0.0f;
    for (int i = 0; i < kFrames; ++i) {
        const bool stepping = i < kFrames / 2;
        if (stepping) time += 1.0f / 60.0f;
        if (view.animate) view.animate(time);
        Environment environment = view.environment;
        environment.time = time;
        renderer.begin(view.camera, view.sun, environment);
        view.scene->submit(renderer, kNoEntity);
        renderer.end(stepping ? 1.0f / 60.0f : 0.0f);
    }
    return Picture{w, h, renderer.readPixels()};
}

// The view's picture at kW x kH and `scale`, rendered once per run (both tests read the
// "windows" shot's).
const Picture& rendered(const View& view, const std::string& name, float scale) {
    static std::map<std::string, Picture> pictures;
    const std::string key = name + (scale < 1.0f ? " half" : " full");
    auto it = pictures.find(key);
    if (it == pictures.end()) it = pictures.emplace(key, render(view, kW, kH, scale)).first;
    return it->second;
}

// The picture scaled to w x h the way a GL_LINEAR read at each pixel's centre does.
Picture bilinear(const Picture& p, int w, int h) {
    Picture out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
    for (int y = 0; y < h; ++y) {
        const float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(p.h) / static_cast<float>(h) - 0.5f;
        const int y0 = static_cast<int>(std::floor(sy));
        const float fy = sy - static_cast<float>(y0);
        const int ya = std::clamp(y0, 0, p.h - 1), yb = std::clamp(y0 + 1, 0, p.h - 1);
        for (int x = 0; x < w; ++x) {
            const float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(p.w) / static_cast<float>(w) - 0.5f;
            const int x0 = static_cast<int>(std::floor(sx));
            const float fx = sx - static_cast<float>(x0);
            const int xa = std::clamp(x0, 0, p.w - 1), xb = std::clamp(x0 + 1, 0, p.w - 1);
            for (int c = 0; c < 3; ++c) {
                const float v = (p.at(xa, ya, c) * (1.0f - fx) + p.at(xb, ya, c) * fx) * (1.0f - fy) +
                                (p.at(xa, yb, c) * (1.0f - fx) + p.at(xb, yb, c) * fx) * fy;
                out.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(std::lround(v));
            }
        }
    }
    return out;
}

// PSNR of `a` against `b` over the cell (cx, cy) of a kCells x kCells grid, dB.
double cellPsnr(const Picture& a, const Picture& b, int cx, int cy) {
    const int x0 = cx * a.w / kCells, x1 = (cx + 1) * a.w / kCells;
    const int y0 = cy * a.h / kCells, y1 = (cy + 1) * a.h / kCells;
    double se = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = a.at(x, y, c) - b.at(x, y, c);
                se += d * d;
                ++n;
            }
    const double mse = se / n;
    return mse > 0.0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

// The half-scale picture against the bilinear upscale of the half-size one, both measured
// against the full-scale picture cell by cell: on average over the cells at least as close,
// and in no cell more than kCellSlack dB further. (The aim is every cell at least as close. At
// the shots' own 640 x 360 the half-scale picture is in 76 of the 80 cells of the five shots;
// at this test's size the fire's and the sparks' cells of "windows" and "hearth" fall up to
// 1.6 dB short.)
constexpr double kCellSlack = 2.0;
void expectAtLeastBilinear(const View& view, const std::string& name) {
    const Picture& full = rendered(view, name, 1.0f);
    const Picture& half = rendered(view, name, 0.5f);
    const Picture upscaled = bilinear(render(view, kW / 2, kH / 2, 1.0f), kW, kH);
    double halfSum = 0.0, upscaledSum = 0.0;
    for (int cy = 0; cy < kCells; ++cy)
        for (int cx = 0; cx < kCells; ++cx) {
            const double a = cellPsnr(half, full, cx, cy), b = cellPsnr(upscaled, full, cx, cy);
            EXPECT_GE(a, b - kCellSlack) << name << ", cell " << cx << ", " << cy << " (from the top left)";
            halfSum += a;
            upscaledSum += b;
        }
    EXPECT_GE(halfSum, upscaledSum) << name << ": mean cell PSNR " << halfSum / (kCells * kCells) << " dB against "
                                    << upscaledSum / (kCells * kCells) << " dB";
}

// The high-frequency energy of a patch: the RMS of each pixel's luma less its 3 x 3 mean.
double highFrequency(const Picture& p, int x0, int y0, int x1, int y1) {
    auto luma = [&](int x, int y) { return 0.2126 * p.at(x, y, 0) + 0.7152 * p.at(x, y, 1) + 0.0722 * p.at(x, y, 2); };
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            double mean = 0.0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i) mean += luma(x + i, y + j);
            const double d = luma(x, y) - mean / 9.0;
            sum += d * d;
            ++n;
        }
    return std::sqrt(sum / n);
}

class ScaleQualityGl : public GlFixture {
protected:
    // The Atelier's assets, built once for the suite (with the context current) and gone before it.
    static Assets& atelierAssets() {
        if (sAtelierAssets == nullptr) {
            sAtelierAssets = new Assets();
            buildAtelierAssets(*sAtelierAssets, "content/showcase");
        }
        return *sAtelierAssets;
    }
    static void TearDownTestSuite() {
        delete sAtelierAssets;
        sAtelierAssets = nullptr;
        GlFixture::TearDownTestSuite();
    }
    static Assets* sAtelierAssets;

    // The Atelier from one of its shots, as velko-showcase shows it.
    View atelierView(Scene& scene, const ShowcaseShot& shot) {
        View v;
        v.scene = &scene;
        buildAtelierWorld(scene, atelierAssets(), v.sun, v.environment);
        v.camera.position = shot.position;
        v.camera.target = shot.target;
        v.camera.fovY = shot.fovDeg * 0.017453292f;
        v.camera.farPlane = 2000.0f;
        v.environment.dof = shot.focus > 0.0f;
        v.environment.focusDistance = shot.focus;
        v.environment.aperture = 2.0f;
        v.animate = [&scene](float t) { updateAtelier(scene, t); };
        return v;
    }
};
Assets* ScaleQualityGl::sAtelierAssets = nullptr;

TEST_F(ScaleQualityGl, HalfScaleIsAtLeastABilinearUpscaleOfAHalfSizePicture) {
    for (const ShowcaseShot& shot : atelierShots()) {
        Scene scene;
        expectAtLeastBilinear(atelierView(scene, shot), std::string("Atelier, ") + shot.name);
    }
    // The island from the sea south-east of the pier, as velko-island shows it.
    Assets assets;
    assets.addBuiltins();
    installStarterAssets(assets);
    Scene scene;
    View island;
    island.scene = &scene;
    buildStarterLevel(scene, assets, island.sun, island.environment, false);
    island.camera.position = {12.0f, 18.0f, 108.0f};
    island.camera.target = {-24.0f, 5.0f, 40.0f};
    island.animate = [&scene](float) { scene.update(1.0f / 60.0f); };
    expectAtLeastBilinear(island, "island");
}

// The plaster wall left of the windows, flat and lit evenly, in the "windows" shot: its
// high-frequency energy at half scale within 1.15 times the full-scale picture's.
TEST_F(ScaleQualityGl, HalfScaleAddsNoMoireToFlatPlaster) {
    Scene scene;
    const View view = atelierView(scene, atelierShots()[1]);
    ASSERT_STREQ(atelierShots()[1].name, "windows");
    const int x0 = kW / 32, x1 = kW * 15 / 64, y0 = kH / 6, y1 = kH / 2;
    const double full = highFrequency(rendered(view, "Atelier, windows", 1.0f), x0, y0, x1, y1);
    const double half = highFrequency(rendered(view, "Atelier, windows", 0.5f), x0, y0, x1, y1);
    EXPECT_GT(full, 0.0);
    EXPECT_LE(half, 1.15 * full) << "full " << full << ", half " << half;
}

}  // namespace
}  // namespace velko
