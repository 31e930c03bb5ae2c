#pragma once

// Quality detected on the machine at a program's first start: a few frames of the program's
// own view at High, drawn at half the output size per side (the floor dynamic resolution holds
// a frame at), timed by the wall clock with the pipeline drained; each preset's frame is that
// time scaled by the preset's cost beside High's (kPresetFrameCost), and the highest preset
// whose frame meets the program's frame target wins (Low when none does).
//
//     const DetectedQuality q = detectQuality(renderer, [&] {
//         renderer.begin(camera, sun, environment);
//         scene.submit(renderer, kNoEntity);
//         renderer.end(1.0f / 60.0f);
//     }, 33.0f);
//     renderer.applySettings(RendererSettings::forQuality(q.quality));
//     log(LogLevel::Info, "%s", describeDetection(q).c_str());
//
// velko-editor and velko-player detect when no preference holds a quality (and keep the
// choice there), every program that takes "--quality" detects for "--quality auto". Main
// thread, with the renderer's GL context current.

#include "engine/render/settings.h"

#include <functional>
#include <string>

namespace velko {

class Renderer;

// What a detection measured and chose.
struct DetectedQuality {
    int quality = 0;                    // the chosen level (a Quality)
    float targetMs = 0.0f;              // the frame time it had to meet
    float measuredMs = 0.0f;            // High's frame at half size: the median of the measured frames
    float predictedMs[kQualityCount] = {};  // each level's frame at half size, High's times its cost
    int frames = 0;                     // frames measured
    double seconds = 0.0;               // what measuring them took (0 when fed times)
    // The frames before them, which build the view's programs and targets and take the
    // scene's first captures: what the program's first frames at High cost anyway.
    int warmUpFrames = 0;
    double warmUpSeconds = 0.0;
};

// Each preset's frame at half size beside High's (1): the larger of the ratios measured on the
// starter island and the Atelier at 1280 x 720 and scale 0.5 (velko-bench --exact-passes, the
// levels alternated in one run; README, "Quality presets"). Low and Medium are near High's
// price on the island, where what they leave out (reflection steps, contact hardening, fine
// shadows) costs little at half size and the output-size passes cost them all the same.
inline constexpr float kPresetFrameCost[kQualityCount] = {0.74f, 0.96f, 1.0f, 1.31f, 2.17f};

// The frame targets the programs detect for, milliseconds: velko-player and games on the
// application shell, and velko-editor's viewport (its dynamic resolution's own target).
inline constexpr float kGameFrameTargetMs = 33.0f;
inline constexpr float kEditorFrameTargetMs = 40.0f;
// The render scale the frames are measured at: dynamic resolution's floor in the programs
// that detect (ViewOptions::dynamicMinScale).
inline constexpr float kDetectionScale = 0.5f;

// The choice for a measured High frame (ms at half size) and a target: the highest level whose
// predicted frame is at most the target, Low when none is. Deterministic: the same times give
// the same choice on every machine.
DetectedQuality chooseQuality(float highFrameMs, float targetMs);

// Takes measured frame times one by one and says when it has enough: at least kMinFrames and
// kBudgetMs of them, or kMaxFrames, whichever comes first.
class QualityProbe {
public:
    static constexpr int kMinFrames = 3;
    static constexpr int kMaxFrames = 8;
    static constexpr float kBudgetMs = 600.0f;  // measured milliseconds after which kMinFrames do

    explicit QualityProbe(float targetMs) : mTargetMs(targetMs) {}
    // One measured frame (ms; a time that is not a finite number above 0 counts as 0.001).
    void addFrame(float ms);
    bool done() const;
    // The choice from the median of the frames so far (chooseQuality); Low without any.
    DetectedQuality result() const;

private:
    float mTargetMs;
    float mFrames[kMaxFrames] = {};
    int mCount = 0;
    float mSumMs = 0.0f;
};

// Measures and chooses on a running renderer: applies High at kDetectionScale (dynamic
// resolution off, nothing presented), calls `drawFrame` (which must begin, submit and end one
// frame) until the probe is done, after warm-up frames (one, and more while the renderer's
// captures are pending, at most four), then puts the renderer's settings, view options and
// presentation back as they were and drops its history. The caller applies the choice.
DetectedQuality detectQuality(Renderer& renderer, const std::function<void()>& drawFrame, float targetMs);

// --- The choice kept between runs ---

class Preferences;

// The quality a preferences file holds ("quality high": the key kQualityKey, a kQualityWords
// word), or -1 when it holds none (or another word).
inline constexpr const char* kQualityKey = "quality";
// The key of a detected quality's figure: High's frame at half size, milliseconds.
inline constexpr const char* kDetectedFrameKey = "quality.detected_frame_ms";
int storedQuality(const Preferences& prefs);
// Keeps a quality, with the detection's figures when it was detected (kQualityKey and
// kDetectedFrameKey), in `prefs` (the caller saves).
void storeQuality(Preferences& prefs, int quality, const DetectedQuality* detected);

// What a run that asks for the automatic quality takes: the level `prefs` holds (null: no
// preferences in this run), else the one `detect` measures, then kept in `prefs`.
struct AutoQuality {
    int quality = 0;
    bool detected = false;       // measured now (else kept from an earlier run)
    DetectedQuality figures;     // the detection's, when detected
};
AutoQuality resolveAutoQuality(Preferences* prefs, const std::function<DetectedQuality()>& detect);

// One line for the log: "High (High's frame 26.0 ms at half size, target 33 ms; Low 19.2,
// Medium 25.0, High 26.0, Epic 34.1, Cinematic 56.4 ms predicted; 6 frames in 0.41 s after 3
// warm-up frames of 2.10 s)".
std::string describeDetection(const DetectedQuality& detected);

}  // namespace velko
