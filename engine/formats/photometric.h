#pragma once
// A file's lights in their own units (glTF: lux for directional lights, candela for point and
// spot lights) taken onto the engine's lighting, and the finite ranges every imported light
// and emissive value is clamped to.
//
// The exposure model: a physical camera exposed for the file's own lights. The key
// illuminance E (lux) is what the file's lights give at the model: every directional light's
// lux, plus each point and spot light's candela over the square of its distance to the centre
// of the model's bounds, that distance taken as at least the bounds' radius (a lamp's bulbs
// inside its shade light its surroundings, not the bulb glass). The camera's exposure value
// is EV100 = log2(E * 100 / 250) (an incident-light meter at ISO 100, calibration constant
// 250), and a value in the file's units becomes the engine's by the camera's exposure,
//     engine = value * exposure,   exposure = 1 / (1.2 * 2^EV100),
// which takes the key illuminance to 250 / 120, about 2: the strength of the viewer's own sun,
// against the same sky. So a 6,830 lux sun, or a 1,000 cd light a few metres from a floor,
// lights as a plain sun does, and each other light keeps its share of the key. Emissive
// strength is not exposed: a glTF emissive colour is what the surface shows at the exposure
// the file is viewed with (1 is white), so emissive strength multiplies it as it is.
// A file without lights changes nothing; the engine's own lights and levels are in the
// engine's units already.

#include "engine/world/model.h"

#include <string>

namespace velko {

// Every light value of a file and every emissive strength is clamped to these at import: a
// light's radiance, times the steepest lobe the shading has, stays far inside a float.
inline constexpr float kMaxLightIntensity = 1e9f;  // candela or lux
inline constexpr float kMaxLightRange = 1e6f;      // metres in the model's space
inline constexpr float kMaxEmissiveStrength = 1e4f;  // and each channel of the emissive colour it makes

// What the exposure took.
struct LightExposure {
    float keyLux = 0.0f;     // the key illuminance at the model; 0: no light lights it
    float ev100 = 0.0f;      // the camera's exposure value (0 when keyLux is 0)
    float exposure = 1.0f;   // engine units per lux or candela (1 when keyLux is 0)
};

// The exposure for `model`'s lights (Model::Light::intensity as the file gives it), placed
// at their nodes, against the model's bounds.
LightExposure chooseExposure(const Model& model);

// Scales every light's intensity by `e.exposure` and gives each light without a range of its
// own (range 0) the reach where its exposed falloff drops under a hundredth of a unit of
// light (1 to 1000 metres).
void exposeLights(Model& model, const LightExposure& e);

// A file's light value made finite and clamped to its range; `what` names it for the
// warning ("intensity"). Appends "; " (when not first) and "WHAT V taken as W" to `changes`
// when the value changed. NaN becomes `fallback`.
float clampLightValue(float value, float lo, float hi, float fallback, const char* what, std::string& changes);

}  // namespace velko
