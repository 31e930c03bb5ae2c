#pragma once

// The per-frame view inputs the renderer copies in `Renderer::begin`: where the eye is
// (Camera), the directional light (Sun) and the sky, fog, exposure, atmosphere and
// post-processing look (Environment). Plain copyable records; the field order is the
// order the level format stores them in, so do not reorder.

#include "engine/core/math.h"

namespace velko {

// A GL texture owned by the asset registry; the environment only points at it.
class Texture;

// The eye: a look-at camera with a perspective projection.
struct Camera {
    Vec3 position{0.0f, 2.0f, 5.0f};  // eye position, world units (metres)
    Vec3 target{0.0f, 0.0f, 0.0f};    // point looked at; forward = normalise(target - position)
    Vec3 up{0.0f, 1.0f, 0.0f};        // up hint for the view basis
    float fovY = 1.0471976f;          // vertical field of view, radians (60 degrees)
    float nearPlane = 0.1f;           // near clip distance
    float farPlane = 1000.0f;         // far clip distance
    // Above 0: an orthographic view showing this many world units from bottom to top (the
    // aspect ratio gives its width); fovY then only sizes levels of detail. 0: perspective.
    float orthoHeight = 0.0f;
};

// Forward direction of a heading and elevation in degrees, as the editor camera and the
// play-mode player aim: (sin y cos p, sin p, cos y cos p); heading 0 faces +Z.
Vec3 forwardFromAngles(float yawDegrees, float pitchDegrees);

// The directional light and its shadow cascades.
struct Sun {
    // Direction the light travels (sun into scene); shaders get uSunDir = -direction.
    Vec3 direction{-0.51214749f, -0.76822126f, -0.38411063f};
    Vec3 color{1.0f, 0.95f, 0.85f};  // as authored (sRGB); lighting uses it raised to 2.2
    float intensity = 3.0f;          // uSunIntensity
    float shadowDistance = 250.0f;   // cascades end at min(camera farPlane, this)
    int cascades = 4;                // asked for; the shadow pass clamps with the settings
    float angle = 0.5357f;           // angular diameter of the sun disk, degrees (penumbra)
};

// Sky, ambient, fog, exposure, atmosphere, post-processing, HDR sky, AO and eye adaptation.
struct Environment {
    // --- Sky and ambient (procedural sky) ---
    Vec3 zenith{0.16f, 0.36f, 0.78f};   // sky colour overhead (sRGB)
    Vec3 horizon{0.7f, 0.82f, 0.95f};   // sky colour at the horizon (sRGB)
    Vec3 ground{0.3f, 0.27f, 0.22f};    // colour below the horizon (sRGB)
    float ambient = 0.6f;               // sky-light (image-based lighting) intensity

    // --- Fog ---
    float fogDensity = 0.004f;          // height-fog density; 0 turns fog off
    float fogFalloff = 0.05f;           // height falloff
    bool volumetricFog = false;         // froxel fog on
    Vec3 fogAlbedo{1.0f, 1.0f, 1.0f};   // scattering albedo
    float fogAnisotropy = 0.6f;         // phase-function asymmetry g
    float fogVolumeDistance = 120.0f;   // metres covered by the froxel volume (used as max(1, v))

    // --- Sky animation and exposure ---
    float clouds = 0.5f;                // cloud amount of the procedural sky
    float exposure = 1.0f;              // manual exposure multiplier
    float time = 0.0f;                  // seconds; drives sky and water animation

    // --- Physical atmosphere ---
    bool atmosphere = false;            // physical atmosphere on
    float rayleigh = 1.0f;              // scale of the Rayleigh scattering coefficients
    float mie = 1.0f;                   // scale of Mie scattering and extinction
    float mieG = 0.8f;                  // Mie phase asymmetry
    float ozone = 1.0f;                 // scale of the ozone absorption
    Vec3 groundAlbedo{0.3f, 0.3f, 0.3f};  // planet ground albedo
    float aerial = 1.0f;                // aerial-perspective distance scale
    float sunDisk = 1.0f;               // sun-disk size scale

    // --- Post-processing ---
    bool dof = false;                   // depth of field on
    float focusDistance = 10.0f;        // metres
    float aperture = 2.8f;              // f-number
    float sensorWidth = 36.0f;          // millimetres
    float motionBlur = 0.5f;            // share of the frame the shutter is open; 0 = off
    float whiteTemperature = 6500.0f;   // white balance, kelvin
    float whiteTint = 0.0f;             // white balance tint
    float contrast = 1.0f;
    float saturation = 1.0f;
    Vec3 lift{0.0f, 0.0f, 0.0f};
    Vec3 gamma{1.0f, 1.0f, 1.0f};
    Vec3 gain{1.0f, 1.0f, 1.0f};
    float vignette = 0.4f;              // vignette strength
    float aberration = 0.0f;            // chromatic aberration, 0..1
    float grain = 0.0f;                 // film grain, 0..1

    // --- HDR sky ---
    Texture* hdri = nullptr;            // not owned (the asset registry owns it); null = none
    float hdriRotation = 0.0f;          // about the vertical axis, degrees
    float hdriIntensity = 1.0f;

    // --- Ambient occlusion ---
    bool ao = true;                     // the level's switch; stored and saved, not rendered
    float aoRadius = 1.2f;              // sampling radius, world units
    float aoIntensity = 1.0f;

    // --- Eye adaptation ---
    bool autoExposure = false;          // eye adaptation on
    float exposureMin = 0.3f;           // lower clamp of the automatic exposure multiplier
    float exposureMax = 4.0f;           // upper clamp
    float adaptSpeed = 1.5f;            // adaptation rate per second
};

// The sun as the renderer takes it: direction made unit length, or (0, 0, 0) when its
// length is not above 1e-12. No other field changes.
Sun normalizedSun(const Sun& sun);

}  // namespace velko
