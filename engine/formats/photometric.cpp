/*
 * Sums the light a model's own lights deliver at the centre of its bounds, turns that sum into one
 * exposure factor and scales the lights by it. chooseExposure leaves the model unchanged and needs
 * the intensities as the file gave them, so it comes before exposeLights, which overwrites them; a
 * second exposeLights would scale them again. clampLightValue works on single values and shares no
 * state with the other two.
 */
#include "engine/formats/photometric.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace velko {

namespace {

// The brightest channel of an sRGB colour, linear (as the lighting takes it).
double brightestChannel(const Vec3& srgb) {
    // The 0 keeps a negative channel out of pow, which gives NaN for a negative base and a
    // fractional exponent.
    const float c = std::max({srgb.x, srgb.y, srgb.z, 0.0f});
    return std::pow(static_cast<double>(c), 2.2);
}

}  // namespace

LightExposure chooseExposure(const Model& model) {
    LightExposure e;
    if (model.lights.empty()) return e;
    const Vec3 centre = (model.boundsMin + model.boundsMax) * 0.5f;
    // The 0.01 keeps the distance below from reaching 0 when the bounds are a single point.
    const float radius = std::max(0.5f * length(model.boundsMax - model.boundsMin), 0.01f);
    const std::vector<Mat4> placed = nodeMatrices(model);
    double lux = 0.0;
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const Model::Node& n = model.nodes[i];
        if (n.light < 0 || static_cast<size_t>(n.light) >= model.lights.size()) continue;
        const Model::Light& l = model.lights[static_cast<size_t>(n.light)];
        const double brightest = static_cast<double>(l.intensity) * brightestChannel(l.color);
        // Negated so that a NaN product is skipped too.
        if (!(brightest > 0.0)) continue;
        if (l.directional) {
            lux += brightest;
        } else {
            const Vec3 at = transformPoint(placed[i], Vec3{0.0f, 0.0f, 0.0f});
            const double d = std::max(static_cast<double>(length(at - centre)), static_cast<double>(radius));
            lux += brightest / (d * d);
        }
    }
    if (!(lux > 0.0) || !std::isfinite(lux)) return e;
    e.keyLux = static_cast<float>(lux);
    const double ev100 = std::log2(lux * 100.0 / 250.0);
    e.ev100 = static_cast<float>(ev100);
    e.exposure = static_cast<float>(1.0 / (1.2 * std::exp2(ev100)));
    return e;
}

void exposeLights(Model& model, const LightExposure& e) {
    for (Model::Light& l : model.lights) {
        l.intensity *= e.exposure;
        if (l.range > 0.0f || l.directional) continue;
        const float brightest = l.intensity * static_cast<float>(brightestChannel(l.color));
        // Solves brightest / r^2 = 1/100 for r: a brightest of 4 reaches sqrt(400) = 20 metres.
        l.range = std::clamp(std::sqrt(std::max(brightest, 0.0f) * 100.0f), 1.0f, 1000.0f);
    }
}

float clampLightValue(float value, float lo, float hi, float fallback, const char* what, std::string& changes) {
    const float kept = std::isnan(value) ? fallback : std::clamp(value, lo, hi);
    // NaN equals nothing, so a replaced NaN is always reported.
    if (kept == value) return kept;
    char line[96];
    std::snprintf(line, sizeof line, "%s%s %g taken as %g", changes.empty() ? "" : "; ", what,
                  static_cast<double>(value), static_cast<double>(kept));
    changes += line;
    return kept;
}

}  // namespace velko
