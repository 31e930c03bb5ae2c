// World Settings: the level's sun and environment (sky, height fog, ambient occlusion, post
// process, lens, colour grading) and the editor's bloom switch, shown in the Details panel
// while nothing is selected. Edits act on the editor's sun and environment directly.

#include "editor/details.h"
#include "editor/editor.h"

#include "engine/core/files.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// Converts the sun's direction vector to an elevation and azimuth and back, and draws the rows
// that edit the level's lighting and picture settings. The panel keeps no state of its own: each
// draw reads the editor's current values, and each row is handed the field it edits, so there is
// no separate apply step. The sun is the exception, since its two angles exist only during the
// draw and are written back as a direction after an edit. Rows that depend on a switch or choice
// are picked after that control has run, so they follow a change in the same draw.
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

}  // namespace

// The direction is the way the light travels, so it is negated before the angles are taken.
// Azimuth is measured from +Z towards +X: direction (-1, 0, 0) puts the sun at +X, elevation 0 and
// azimuth 90.
void sunAngles(Vec3 direction, float& elevationDegrees, float& azimuthDegrees) {
    const double dx = direction.x, dy = direction.y, dz = direction.z;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Written as a negated comparison so that a NaN length also lands here, along with a zero
    // vector that could not be divided by.
    if (!(length > 1e-12)) {
        elevationDegrees = 0.0f;
        azimuthDegrees = 0.0f;
        return;
    }
    // Towards the sun.
    const double nx = -dx / length, ny = -dy / length, nz = -dz / length;
    // Rounding can leave the quotient just beyond 1, where asin would return NaN.
    elevationDegrees = static_cast<float>(std::asin(std::clamp(ny, -1.0, 1.0)) * kDegrees);
    azimuthDegrees = static_cast<float>(std::atan2(nx, nz) * kDegrees);
}

// Inverse of sunAngles, always giving a vector of about unit length whatever length the angles
// were read from. Elevation 30 and azimuth 90 give about (-0.866, -0.5, 0).
Vec3 sunDirection(float elevationDegrees, float azimuthDegrees) {
    const double e = elevationDegrees / kDegrees, a = azimuthDegrees / kDegrees;
    // + 0.0 turns a negative zero into a plain one, so the level file reads 0, not -0.
    return {static_cast<float>(-std::cos(e) * std::sin(a) + 0.0), static_cast<float>(-std::sin(e) + 0.0),
            static_cast<float>(-std::cos(e) * std::cos(a) + 0.0)};
}

void Editor::drawWorldSettings() {
    if (ui.header("Sun", true)) {
        IdScope scope(ui, "sun");
        float elevation = 0.0f, azimuth = 0.0f;
        // atan2 yields -180 to 180, so an azimuth entered as 270 is stored as a direction and
        // reads back as -90 on the next draw.
        sunAngles(sun.direction, elevation, azimuth);
        // The direction is rebuilt only from an edit, and then from both angles.
        bool turned = numberRow(ui, "Elevation", elevation, 0.25f, -10.0f, 90.0f, 1);
        // The row stands left of the || because the other order would skip drawing it whenever the
        // elevation had just changed.
        turned = numberRow(ui, "Azimuth", azimuth, 0.5f, -360.0f, 360.0f, 1) || turned;
        if (turned) {
            // An angle shown out of range (a sun more than 10 degrees below the horizon) is
            // taken into it once the other one is edited.
            sun.direction = sunDirection(std::clamp(elevation, -10.0f, 90.0f), std::clamp(azimuth, -360.0f, 360.0f));
        }
        colorRow(ui, "Color", sun.color);
        numberRow(ui, "Intensity", sun.intensity, 0.02f, 0.0f, 20.0f, 2);
        numberRow(ui, "Shadow Distance", sun.shadowDistance, 0.5f, 10.0f, 2000.0f, 0);
        numberRow(ui, "Source Angle", sun.angle, 0.01f, 0.01f, 10.0f, 2);
        countRow(ui, "Shadow Cascades", sun.cascades, 0.05f, 1.0f, 4.0f, true);
    }

    if (ui.header("Sky", true)) {
        IdScope scope(ui, "sky");
        // Runs parallel to skies: one index serves both lists, so every push must go to both. The
        // first two entries have no texture.
        std::vector<std::string> names = {"Procedural", "Physical Atmosphere"};
        std::vector<Texture*> skies = {nullptr, nullptr};
        int index = environment.atmosphere ? 1 : 0;
        for (const auto& entry : assets.textures) {
            Texture* texture = entry->texture.get();
            if (texture == nullptr || !texture->hdr) continue;
            // Taken before the push, so it is the index this texture is about to get: 2 for the
            // first HDR one. It overrides the atmosphere's index, as a set texture takes
            // precedence over both built-in skies.
            if (texture == environment.hdri) index = static_cast<int>(names.size());  // the last one wins
            names.push_back(stem(entry->file.empty() ? entry->name : entry->file));
            skies.push_back(texture);
        }
        if (choiceRow("Sky", &index, names)) {
            // Both fields are written on every choice, so picking one kind of sky clears the
            // other: index 0 leaves null and false, 1 null and true, 2 and up a texture and false.
            environment.hdri = skies[static_cast<size_t>(index)];
            environment.atmosphere = index == 1;
        }
        if (environment.hdri != nullptr) {
            numberRow(ui, "Sky Rotation", environment.hdriRotation, 0.5f, -360.0f, 360.0f, 1);
            numberRow(ui, "Sky Intensity", environment.hdriIntensity, 0.01f, 0.0f, 20.0f, 2);
        } else {
            if (environment.atmosphere) {
                numberRow(ui, "Air Density", environment.rayleigh, 0.01f, 0.0f, 10.0f, 2);
                numberRow(ui, "Haze", environment.mie, 0.01f, 0.0f, 20.0f, 2);
                numberRow(ui, "Haze Anisotropy", environment.mieG, 0.005f, 0.0f, 0.99f, 3);
                numberRow(ui, "Ozone", environment.ozone, 0.01f, 0.0f, 10.0f, 2);
                colorRow(ui, "Ground Albedo", environment.groundAlbedo);
                numberRow(ui, "Aerial Scale", environment.aerial, 0.05f, 0.0f, 100.0f, 2);
                numberRow(ui, "Sun Disk Size", environment.sunDisk, 0.01f, 0.0f, 20.0f, 2);
            } else {
                colorRow(ui, "Zenith", environment.zenith);
                colorRow(ui, "Horizon", environment.horizon);
                colorRow(ui, "Ground", environment.ground);
            }
            ui.sliderRow("Clouds", environment.clouds, 0.0f, 1.0f);
        }
        // Outside the branches above, so it applies to all three kinds of sky.
        numberRow(ui, "Sky Light", environment.ambient, 0.01f, 0.0f, 4.0f, 2);
    }

    if (ui.header("Exponential Height Fog", true)) {
        IdScope scope(ui, "fog");
        numberRow(ui, "Density", environment.fogDensity, 0.00005f, 0.0f, 0.05f, 4);
        numberRow(ui, "Height Falloff", environment.fogFalloff, 0.0005f, 0.001f, 1.0f, 3);
        ui.checkboxRow("Volumetric Fog", environment.volumetricFog);
        if (environment.volumetricFog) {
            colorRow(ui, "Scattering Color", environment.fogAlbedo);
            numberRow(ui, "Anisotropy", environment.fogAnisotropy, 0.005f, -0.9f, 0.95f, 2);
            numberRow(ui, "View Distance", environment.fogVolumeDistance, 0.5f, 10.0f, 1000.0f, 0);
        }
    }

    if (ui.header("Ambient Occlusion", true)) {
        IdScope scope(ui, "ao");
        ui.checkboxRow("Enabled", environment.ao);
        numberRow(ui, "Radius", environment.aoRadius, 0.01f, 0.1f, 10.0f, 2);
        numberRow(ui, "Intensity", environment.aoIntensity, 0.01f, 0.0f, 4.0f, 2);
    }

    if (ui.header("Post Process", true)) {
        IdScope scope(ui, "post");
        // Both labels edit the same value, so switching Auto Exposure keeps the number and changes
        // only what it is called.
        numberRow(ui, environment.autoExposure ? "Exposure Comp." : "Exposure", environment.exposure, 0.01f, 0.05f,
                  8.0f, 2);
        ui.checkboxRow("Auto Exposure", environment.autoExposure);
        if (environment.autoExposure) {
            numberRow(ui, "Min Exposure", environment.exposureMin, 0.01f, 0.01f, 10.0f, 2);
            numberRow(ui, "Max Exposure", environment.exposureMax, 0.01f, 0.01f, 20.0f, 2);
            numberRow(ui, "Adapt Speed", environment.adaptSpeed, 0.01f, 0.05f, 10.0f, 2);
        }
        // An editor member rather than part of the environment, and the same flag the viewport's
        // Show menu toggles.
        ui.checkboxRow("Bloom", bloom);
    }

    if (ui.header("Lens", true)) {
        IdScope scope(ui, "lens");
        ui.checkboxRow("Depth of Field", environment.dof);
        // Hiding these rows leaves their values untouched, so switching the effect back on
        // restores the earlier setup.
        if (environment.dof) {
            numberRow(ui, "Focus Distance", environment.focusDistance, 0.05f, 0.1f, 10000.0f, 2);
            numberRow(ui, "Aperture (f-stop)", environment.aperture, 0.01f, 0.7f, 32.0f, 1);
            numberRow(ui, "Sensor Width (mm)", environment.sensorWidth, 0.1f, 4.0f, 70.0f, 1);
        }
        numberRow(ui, "Motion Blur", environment.motionBlur, 0.005f, 0.0f, 2.0f, 2);
        ui.sliderRow("Vignette", environment.vignette, 0.0f, 1.0f);
        ui.sliderRow("Chromatic Aberration", environment.aberration, 0.0f, 1.0f);
        ui.sliderRow("Film Grain", environment.grain, 0.0f, 1.0f);
    }

    if (ui.header("Color Grading", true)) {
        IdScope scope(ui, "grading");
        numberRow(ui, "Temperature", environment.whiteTemperature, 10.0f, 1500.0f, 15000.0f, 0);
        numberRow(ui, "Tint", environment.whiteTint, 0.005f, -1.0f, 1.0f, 2);
        numberRow(ui, "Contrast", environment.contrast, 0.005f, 0.1f, 4.0f, 2);
        numberRow(ui, "Saturation", environment.saturation, 0.005f, 0.0f, 4.0f, 2);
        // Unlike the number rows, the three vector rows pass only a drag step and a digit count,
        // with no range.
        vectorRow(ui, "Lift", environment.lift, 0.002f, 3);
        vectorRow(ui, "Gamma", environment.gamma, 0.005f, 2);
        vectorRow(ui, "Gain", environment.gain, 0.005f, 2);
    }
}

}  // namespace velko
