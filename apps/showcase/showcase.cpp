// velko-showcase's application: options, start-up, shots and controls.
#include "apps/showcase/showcase.h"

#include "apps/showcase/atelier.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/render/settings.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

}  // namespace

// Turns the command line into a running, steerable view of the Atelier. The options are read
// first, init then builds assets and world and settles quality and shot, and update runs for each
// frame after that. The free camera lives in flyPosition, yaw and pitch: applyShot sets them from
// a shot, update changes them from input and derives the renderer's camera from them.
void Showcase::readOptions(int argc, char** argv) {
    // Stops one short of the end because each option here reads the argument after it. Arguments
    // that match none of these names are passed over, as the shell options are parsed elsewhere.
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--shot") {
            shotName = value;
        } else if (option == "--lod-error") {
            double v = 0.0;
            std::string error;
            // A negative number is accepted and means the same as leaving the option out, since
            // applyQuality only uses values from 0 up.
            if (parseFloat(value, -1e6, 1e6, &v, &error))
                lodError = static_cast<float>(v);
            else
                log(LogLevel::Warn, "--lod-error: %s; the presets' values stay", error.c_str());
        } else if (option == "--view") {
            const int mode = viewModeFromWord(value);
            if (mode >= 0)
                viewMode = mode;
            else
                log(LogLevel::Warn, "--view \"%s\" names no view mode (%s); keeping %s", value.c_str(),
                    viewModeWordList(", ").c_str(), kViewModes[viewMode].word);
        } else if (option == "--quality") {
            const int q = qualityOptionFromWord(value);
            // Compares with exactly -1, the unknown word; auto is itself a negative value, as the
            // message below shows, and has to get through.
            if (q != -1)
                quality = q;
            else
                log(LogLevel::Warn, "--quality \"%s\" names no quality (%s); keeping %s", value.c_str(),
                    qualityOptionWordList().c_str(), quality >= 0 ? kQualityWords[quality] : "auto");
        }
    }
}

// Auto stands in as High until init has resolved it. The --lod-error value goes in after the
// preset, so it survives each change of quality.
void Showcase::applyQuality() {
    RendererSettings settings = RendererSettings::forQuality(quality == kQualityAuto ? static_cast<int>(Quality::High) : quality);
    if (lodError >= 0.0f) settings.lodError = lodError;
    renderer.applySettings(settings);
}

// The index must be valid for atelierShots(). Position and angles are stored along with the
// camera, because update rebuilds the camera from them and would otherwise jump back.
void Showcase::applyShot(int i) {
    const ShowcaseShot& shot = atelierShots()[static_cast<size_t>(i)];
    shotIndex = i;
    flyPosition = shot.position;
    const Vec3 d = shot.target - shot.position;
    const float l = length(d);
    if (l > 1e-12f) {
        // The inverse of the forward vector in update: a direction of (1, 0, 0) gives yaw pi/2 and
        // pitch 0. The clamp stops a ratio rounded just past 1 from making asin return NaN.
        yaw = std::atan2(d.x / l, d.z / l);
        pitch = std::asin(std::clamp(d.y / l, -1.0f, 1.0f));
    } else {
        yaw = 0.0f;
        pitch = 0.0f;
    }
    camera.position = shot.position;
    camera.target = shot.target;
    camera.fovY = shot.fovDeg * 0.017453292f;
    // Earlier frames show another viewpoint and would smear into the new one.
    renderer.resetHistory();
    environment.dof = shot.focus > 0.0f;
    environment.focusDistance = shot.focus;
    environment.aperture = 2.0f;
}

bool Showcase::init() {
    // The build takes minutes on a slow machine: a display that went away since the window
    // opened stops it at the next step, instead of the frame loop noticing once it is done.
    const auto displayThere = [this] { return !window->displayLost(); };
    // Assets come before the world, which looks them up by name.
    if (!displayThere() || !buildAtelierAssets(assets, "content/showcase", displayThere) || !displayThere())
        return false;
    buildAtelierWorld(scene, assets, sun, environment);
    applyQuality();
    renderer.viewMode = viewMode;

    const std::vector<ShowcaseShot>& shots = atelierShots();
    for (size_t k = 0; k < shots.size(); ++k)
        if (shotName == shots[k].name) applyShot(static_cast<int>(k));
    if (shotIndex < 0 && !shots.empty()) {
        log(LogLevel::Warn, "--shot \"%s\" names no shot (hall, windows, hearth, chess, floor); starting on \"%s\"",
            shotName.c_str(), shots[0].name);
        applyShot(0);
    }
    camera.farPlane = 2000.0f;
    // auto: the quality kept from the showcase's first run with it, or measured now on the shot.
    if (quality == kQualityAuto) {
        // The qualified name reaches the base class's version, hidden by this class's own; the
        // call after it hands the resolved level to the renderer.
        quality = App::applyQuality(quality, "velko-showcase");
        applyQuality();
    }
    log(LogLevel::Info, "Showcase: %s quality, shot \"%s\"", qualityName(quality),
        shotIndex >= 0 ? shots[static_cast<size_t>(shotIndex)].name : "");
    return true;
}

void Showcase::update(float dt) {
    updateAtelier(scene, static_cast<float>(clock));
    const Input& in = window->input;
    const std::vector<ShowcaseShot>& shots = atelierShots();
    for (int j = 0; j < 5; ++j) {
        // Relies on the number keys having consecutive values from Num1.
        if (in.presses(static_cast<Key>(static_cast<int>(Key::Num1) + j)) > 0 && static_cast<size_t>(j) < shots.size()) {
            applyShot(j);
        }
    }

    // P and V step once per tap, however many taps one (slow) frame saw; the settings of
    // the level reached are applied once.
    const int qualitySteps = in.presses(Key::P);
    for (int n = 0; n < qualitySteps; ++n) {
        quality = (quality + 1) % kQualityCount;
        log(LogLevel::Info, "Quality: %s", qualityName(quality));
    }
    if (qualitySteps > 0) applyQuality();
    renderer.viewMode = (renderer.viewMode + in.presses(Key::V)) % kViewModeCount;

    if (in.mouseDown[2]) {
        yaw -= 0.004f * in.mouseDelta.x;
        // Stopping at 1.45 radians, about 83 degrees, keeps the view off the vertical, where the
        // sideways vector below would vanish.
        pitch = std::clamp(pitch - 0.004f * in.mouseDelta.y, -1.45f, 1.45f);
        // The shot's focus distance no longer fits once the view turns; choosing a shot sets it
        // again.
        environment.dof = false;
    }
    const Vec3 f{std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    // Level and at right angles to the view: looking along +z gives (-1, 0, 0).
    Vec3 r{-f.z, 0.0f, f.x};
    const float rl = length(r);
    r = rl > 1e-12f ? r * (1.0f / rl) : Vec3{0.0f, 0.0f, 0.0f};

    // Scaled by dt, so speed doesn't depend on frame rate: 1.5 units a second, or 4 with Shift.
    const float step = dt * (in.down[static_cast<int>(Key::Shift)] ? 4.0f : 1.5f);
    const auto held = [&](Key k) { return in.down[static_cast<int>(k)]; };
    if (held(Key::W)) flyPosition = flyPosition + f * step;
    if (held(Key::S)) flyPosition = flyPosition - f * step;
    if (held(Key::D)) flyPosition = flyPosition + r * step;
    if (held(Key::A)) flyPosition = flyPosition - r * step;
    if (held(Key::E)) flyPosition.y += step;
    if (held(Key::Q)) flyPosition.y -= step;

    camera.position = flyPosition;
    camera.target = flyPosition + f;
}

}  // namespace velko
