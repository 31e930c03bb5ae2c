// The exposure a file's own lights are taken into the engine's units with: a physical camera
// exposed for the illuminance the lights give at the model (engine/formats/photometric.h).
#include "engine/formats/photometric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velko {
namespace {

// A model of bounds -1..1 (radius about 1.73) with `lights`, each on a node of its own at the
// given place.
Model modelWith(const std::vector<std::pair<Model::Light, Vec3>>& lights) {
    Model m;
    m.boundsMin = {-1.0f, -1.0f, -1.0f};
    m.boundsMax = {1.0f, 1.0f, 1.0f};
    for (const auto& [light, at] : lights) {
        Model::Node n;
        n.position = at;
        n.light = static_cast<int32_t>(m.lights.size());
        m.nodes.push_back(n);
        m.lights.push_back(light);
    }
    return m;
}

Model::Light sun(float lux) {
    Model::Light l;
    l.directional = true;
    l.intensity = lux;
    return l;
}

Model::Light bulb(float candela, float range = 0.0f) {
    Model::Light l;
    l.intensity = candela;
    l.range = range;
    return l;
}

// The key light lands where the viewer's own sun stands (250/120 of the engine's units)
// whatever its size; each other light keeps its share of the key; a point light counts by
// the inverse square of its distance to the model, no nearer than the model's radius; a file
// whose lights give nothing keeps its values.
TEST(Photometric, TheKeyIlluminanceBecomesTheViewersSun) {
    const float key = 250.0f / 120.0f;
    const float radius = std::sqrt(3.0f);
    struct Case {
        const char* what;
        Model model;
        float keyLux;
        float ev100;
    };
    const Case cases[] = {
        {"a 6,830 lux sun", modelWith({{sun(6830.0f), {}}}), 6830.0f, std::log2(6830.0f * 100.0f / 250.0f)},
        {"noon", modelWith({{sun(100000.0f), {}}}), 100000.0f, std::log2(40000.0f)},
        {"1,000 cd 4 m away", modelWith({{bulb(1000.0f), {0.0f, 4.0f, 0.0f}}}), 1000.0f / 16.0f,
         std::log2(1000.0f / 16.0f * 0.4f)},
        {"180 cd inside the model", modelWith({{bulb(180.0f), {0.0f, 0.1f, 0.0f}}}), 180.0f / (radius * radius),
         std::log2(180.0f / 3.0f * 0.4f)},
        {"a sun and a bulb", modelWith({{sun(6830.0f), {}}, {bulb(100.0f), {0.0f, 0.0f, 5.0f}}}), 6830.0f + 4.0f,
         std::log2(6834.0f * 0.4f)},
    };
    for (const Case& c : cases) {
        const LightExposure e = chooseExposure(c.model);
        EXPECT_NEAR(e.keyLux, c.keyLux, c.keyLux * 1e-4f) << c.what;
        EXPECT_NEAR(e.ev100, c.ev100, 1e-3f) << c.what;
        EXPECT_NEAR(e.keyLux * e.exposure, key, 1e-3f) << c.what;
    }

    // Shares and reaches after the exposure: the sun at the key, the bulb at its candela's
    // share, its reach from its exposed strength; a range of its own stays.
    Model both = modelWith({{sun(6830.0f), {}}, {bulb(100.0f), {0.0f, 0.0f, 5.0f}}, {bulb(100.0f, 7.0f), {}}});
    const LightExposure e = chooseExposure(both);
    exposeLights(both, e);
    EXPECT_NEAR(both.lights[0].intensity, 6830.0f * e.exposure, 1e-4f);
    EXPECT_NEAR(both.lights[1].intensity, 100.0f * e.exposure, 1e-6f);
    EXPECT_NEAR(both.lights[1].range, std::fmax(std::sqrt(both.lights[1].intensity * 100.0f), 1.0f), 1e-4f);
    EXPECT_FLOAT_EQ(both.lights[2].range, 7.0f);

    for (const Model& dark : {Model{}, modelWith({{bulb(0.0f), {}}, {sun(0.0f), {}}})}) {
        const LightExposure none = chooseExposure(dark);
        EXPECT_EQ(none.keyLux, 0.0f);
        EXPECT_EQ(none.exposure, 1.0f);
    }
}

// Values out of the lighting's range are clamped, each named once with what it became.
TEST(Photometric, LightValuesAreClampedAndNamed) {
    struct Case {
        float value;
        float kept;
        const char* said;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        {5.0f, 5.0f, ""},
        {3e38f, kMaxLightIntensity, "intensity 3e+38 taken as 1e+09"},
        {inf, kMaxLightIntensity, "intensity inf taken as 1e+09"},
        {-inf, 0.0f, "intensity -inf taken as 0"},
        {-4.0f, 0.0f, "intensity -4 taken as 0"},
        {NAN, 0.0f, "intensity nan taken as 0"},
    };
    for (const Case& c : cases) {
        std::string said;
        EXPECT_EQ(clampLightValue(c.value, 0.0f, kMaxLightIntensity, 0.0f, "intensity", said), c.kept) << c.value;
        EXPECT_EQ(said, c.said);
    }
    std::string both;
    clampLightValue(2.0f, 0.0f, 1.0f, 1.0f, "colour red", both);
    clampLightValue(2e6f, 0.0f, kMaxLightRange, 0.0f, "range", both);
    EXPECT_EQ(both, "colour red 2 taken as 1; range 2e+06 taken as 1e+06");
}

}  // namespace
}  // namespace velko
