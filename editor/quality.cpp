// The viewport's quality and texture filtering: the level a run starts at (--quality, the one
// the preferences keep, or one detected on the machine at the first start), the Settings
// menu's choices and Detect again, kept in the preferences file (preferences.h).

#include "editor/editor.h"

#include "engine/game/play.h"
#include "engine/render/quality_detection.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>

namespace velko {

namespace {

// The preferences file's key of a texture filtering the user chose (kept until the next
// quality level chosen); the quality level's and its detection's are kQualityKey and
// kDetectedFrameKey (quality_detection.h).
constexpr const char* kFilteringKey = "quality.texture_filtering";

}  // namespace

void Editor::chooseStartQuality() {
    // A run no one watches (a script, a screenshot, the tests) keeps its explicit quality and
    // its pictures: High unless --quality says otherwise.
    const bool automatic = options.quality == kQualityAuto || (options.quality < 0 && !options.unattended());
    if (!automatic) {
        setQuality(options.quality >= 0 ? options.quality : static_cast<int>(Quality::High), false);
        return;
    }
    Preferences* kept = preferences.path.empty() ? nullptr : &preferences.values;
    if (kept != nullptr && storedQuality(*kept) >= 0) {
        const int level = storedQuality(*kept);
        setQuality(level, false);
        quality.detectedFrameMs = static_cast<float>(kept->getNumber(kDetectedFrameKey, 0.0, 0.0, 1e6));
        quality.detected = quality.detectedFrameMs > 0.0f;
        log(LogLevel::Info, "Quality: %s, kept in %s", qualityName(level), preferences.path.c_str());
        return;
    }
    detectQualityNow();
}

void Editor::detectQualityNow() {
    // The viewport's size as the next frame lays it out; its fog and grid as it shows them.
    const FrameLayout layout = frameLayout(static_cast<float>(window->width()), static_cast<float>(window->height()),
                                           showOutliner, showDetails, rightPanelWidth, outlinerHeight,
                                           drawer != DrawerTab::Closed, drawerHeight);
    (void)renderer.resize(std::max(16, static_cast<int>(layout.viewport.w)),
                          std::max(16, static_cast<int>(layout.viewport.h)));
    const float target = viewportState.frameTargetMs > 0.0f ? viewportState.frameTargetMs : kEditorFrameTargetMs;
    const DetectedQuality found = detectQuality(renderer, [this] {
        Environment frameEnvironment = environment;
        frameEnvironment.time = static_cast<float>(viewportState.skyTime);
        if (!showFog) frameEnvironment.fogDensity = 0.0f;
        renderer.showGrid = showGrid && !playing;
        renderer.begin(frameCamera(), sun, frameEnvironment);
        scene.submit(renderer, selected);
        renderer.end(kPlayFrameStep);
    }, target);
    setQuality(found.quality, false);
    quality.detected = true;
    quality.detectedFrameMs = found.measuredMs;
    log(LogLevel::Info, "Quality: detected %s", describeDetection(found).c_str());
    if (preferences.path.empty()) return;
    preferences.values.erase(kFilteringKey);
    storeQuality(preferences.values, found.quality, &found);
    savePreferences();
}

void Editor::setQuality(int level, bool keep) {
    RendererSettings settings = RendererSettings::forQuality(level);
    const double filtering = preferences.values.getNumber(kFilteringKey, 0.0, 1.0, 16.0);
    if (!keep && filtering > 0.0 && !preferences.path.empty()) settings.maxAnisotropy = static_cast<int>(filtering);
    renderer.applySettings(settings);
    if (!keep) return;
    quality.detected = false;
    quality.detectedFrameMs = 0.0f;
    log(LogLevel::Info, "Scalability: %s", qualityName(level));
    if (preferences.path.empty()) return;
    preferences.values.erase(kFilteringKey);
    preferences.values.erase(kDetectedFrameKey);
    storeQuality(preferences.values, level, nullptr);
    savePreferences();
}

void Editor::setTextureFiltering(int anisotropy, bool keep) {
    RendererSettings settings = renderer.settings;
    settings.maxAnisotropy = anisotropy;
    renderer.applySettings(settings);
    log(LogLevel::Info, "Texture filtering: %dx", anisotropy);
    if (!keep || preferences.path.empty()) return;
    preferences.values.setNumber(kFilteringKey, anisotropy);
    savePreferences();
}

}  // namespace velko
