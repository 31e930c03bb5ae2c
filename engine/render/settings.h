#pragma once

// Quality presets, view modes and the renderer's settings block, and the words the
// programs take for the levels and modes (options, console commands).

#include <string>
#include <string_view>

namespace velko {

class CacheHash;

// The five quality levels; stored and passed as int (RendererSettings::quality).
enum class Quality : int { Low = 0, Medium = 1, High = 2, Epic = 3, Cinematic = 4 };

// What the final image shows: the lit result or one of eleven diagnostic views.
// Stored as int in the renderer's `viewMode`.
enum class ViewMode : int {
    Lit = 0,
    Unlit = 1,
    LightingOnly = 2,
    AmbientOcclusion = 3,
    WorldNormals = 4,
    ShadowCascades = 5,
    BaseColor = 6,
    Roughness = 7,
    Metallic = 8,
    MotionVectors = 9,
    LightComplexity = 10,
    Reflections = 11,
};

// Number of view modes (values 0 .. kViewModeCount - 1).
inline constexpr int kViewModeCount = 12;
// Number of quality levels (values 0 .. kQualityCount - 1).
inline constexpr int kQualityCount = 5;

// The renderer's cost and look; the first member of the renderer. Default-constructed it
// holds the High preset.
struct RendererSettings {
    int quality = 2;               // the Quality the block was made for (start-up log only)
    int shadowMapSize = 2048;      // sun cascade tile size, texels (atlas of 2 x 2 tiles)
    int cascades = 4;              // most sun cascades
    float shadowSoftness = 2.5f;   // uShadowSoftness
    bool shadowCache = true;       // re-render cascades only when their inputs change
    bool contactHardening = true;  // contact-hardening sun shadows
    int localShadowSize = 512;     // tile size of the 8 x 8 local shadow atlas; 0 = none
    int fogSlices = 64;            // froxel depth slices; 0 = no volumetric fog
    int fogTile = 16;              // froxel tile size, pixels
    int ssrSteps = 24;             // screen-space reflection steps; 0 = probes only
    int parallaxSteps = 16;        // parallax-occlusion steps; below 1 no height maps
    int dofTaps = 48;              // depth-of-field taps; 0 = off
    int motionBlurSamples = 10;    // motion-blur samples; 0 = off
    float lodError = 1.0f;         // error allowed for a mesh level of detail, pixels
    bool gi = true;                // global-illumination probe volume on
    int giProbesPerFrame = 64;     // GI probes captured per frame while re-capturing
    bool ao = true;                // screen-space ambient occlusion on
    int aoSamples = 12;            // SSAO samples; 0 = off
    bool taa = true;               // temporal anti-aliasing on
    bool bloom = true;             // bloom on (with the renderer's bloomStrength)
    int maxAnisotropy = 1;         // texture filtering: the most anisotropy a material map is read
                                   // with, 1 (trilinear alone), 2, 4, 8 or 16 (the driver's limit caps it)

    // The preset of a level: the High values with `quality` = level, then the level's
    // column. A level outside 0-4 gives the High values with `quality` set to that number.
    static RendererSettings forQuality(int level);
    static RendererSettings forQuality(Quality level) { return forQuality(static_cast<int>(level)); }
};

// Calls visit(field) for every field of a settings block, in declaration order. What must see
// every setting walks this list (the settings hash, its test): a field added to the block
// belongs here too, which the field count in settings.cpp checks.
template <class Settings, class Visit>
void forEachSetting(Settings& s, Visit&& visit) {
    visit(s.quality), visit(s.shadowMapSize), visit(s.cascades), visit(s.shadowSoftness), visit(s.shadowCache);
    visit(s.contactHardening), visit(s.localShadowSize), visit(s.fogSlices), visit(s.fogTile), visit(s.ssrSteps);
    visit(s.parallaxSteps), visit(s.dofTaps), visit(s.motionBlurSamples), visit(s.lodError), visit(s.gi);
    visit(s.giProbesPerFrame), visit(s.ao), visit(s.aoSamples), visit(s.taa), visit(s.bloom);
    visit(s.maxAnisotropy);
}

// How one view is drawn apart from its quality: the share of the output size the scene is
// drawn at and dynamic resolution. A program sets it through Renderer::setViewOptions, from
// its command line or its viewport's options; quality presets and applySettings leave it as
// it is.
struct ViewOptions {
    // The scene passes (G-buffer to particles) draw renderScale x the output size per side, and
    // the temporal pass resolves their frames to the output size; 0.25-1.
    float renderScale = 1.0f;
    // Dynamic resolution: above 0, the frame time (ms) the renderer holds by moving the scale
    // between dynamicMinScale and 1 from frame to frame (renderScale is then not used).
    float frameTargetMs = 0.0f;
    float dynamicMinScale = 0.25f; // the lowest scale dynamic resolution takes (0.25-1)

    bool operator==(const ViewOptions&) const = default;
};

// The same walk over the view options.
template <class Options, class Visit>
void forEachViewOption(Options& o, Visit&& visit) {
    visit(o.renderScale), visit(o.frameTargetMs), visit(o.dynamicMinScale);
}

// Adds every field of the block, value by value (never padding), to a cache key: the editor's
// thumbnail key and its viewport's digest.
void hashSettings(CacheHash& h, const RendererSettings& settings);
void hashViewOptions(CacheHash& h, const ViewOptions& options);

// Frames the temporal history takes to forget what it held: it keeps 0.9 of itself a frame,
// and 0.9^24 is under a tenth. A program that renders only when its picture changes renders
// this many more after a change (and the renderer says its captures are pending for as long
// after dynamic resolution comes back to scale 1).
inline constexpr int kHistorySettleFrames = 24;

// "Low", "Medium", "High", "Epic", "Cinematic" for 0-4; "?" for any other value.
const char* qualityName(int level);
inline const char* qualityName(Quality level) { return qualityName(static_cast<int>(level)); }

// The words for the quality levels, in Quality order: "low", "medium", "high", "epic",
// "cinematic" (velko-showcase and velko-bench "--quality", the console's "quality").
inline constexpr const char* kQualityWords[kQualityCount] = {"low", "medium", "high", "epic", "cinematic"};
// The view modes, in ViewMode order: the word every program takes for a mode (velko-showcase,
// velko-island and velko-render-test "--view", the console's "viewmode", velko-editor
// "--viewmode") and the display name the interface shows, which they take too.
struct ViewModeWords {
    const char* word;  // short, lower case: "ao"
    const char* name;  // as shown: "Ambient Occlusion"
};
inline constexpr ViewModeWords kViewModes[kViewModeCount] = {
    {"lit", "Lit"},
    {"unlit", "Unlit"},
    {"lighting", "Lighting Only"},
    {"ao", "Ambient Occlusion"},
    {"normals", "World Normals"},
    {"cascades", "Shadow Cascades"},
    {"basecolor", "Base Color"},
    {"roughness", "Roughness"},
    {"metallic", "Metallic"},
    {"velocity", "Motion Vectors"},
    {"lights", "Light Complexity"},
    {"reflections", "Reflections"},
};
// The level a word names (exactly, lower case), or -1.
int qualityFromWord(std::string_view word);
// "--quality auto" (every program that takes "--quality"): the quality kept from an earlier
// detection on this machine, else the one detected now (engine/render/quality_detection.h).
inline constexpr int kQualityAuto = -2;
// A "--quality" word: the level it names, kQualityAuto for "auto", or -1.
int qualityOptionFromWord(std::string_view word);
// "low, medium, high, epic, cinematic or auto": the words "--quality" takes.
std::string qualityOptionWordList();
// The mode a word names, or -1: its short word or its display name, in any case and with
// spaces, hyphens and underscores ignored ("ao", "AO", "Ambient Occlusion",
// "ambient-occlusion" and "ambientocclusion" all name AmbientOcclusion).
int viewModeFromWord(std::string_view word);
// The words joined by ", ", the last two by `last` (", " gives a plain list; " or " a choice).
std::string qualityWordList(const char* last);
std::string viewModeWordList(const char* last);

// The texture filterings the programs offer (RendererSettings::maxAnisotropy): "--filtering",
// the editor's Settings menu and its console's r.filtering.
inline constexpr int kFilteringLevels[] = {1, 2, 4, 8, 16};
// "--filtering N": the value when `word` is one of kFilteringLevels; else false with one line
// in *error naming the option, the word and the values taken.
[[nodiscard]] bool parseFilteringOption(std::string_view word, int* anisotropy, std::string* error);

// The render scales the programs and the editor offer ("--scale", Screen Percentage).
inline constexpr float kMinRenderScale = 0.25f;
inline constexpr float kMaxRenderScale = 1.0f;
// The frame-time targets "--target-ms" takes, ms.
inline constexpr float kMinFrameTargetMs = 1.0f;
inline constexpr float kMaxFrameTargetMs = 1000.0f;
// "--scale S" and "--target-ms T": the number when `word` is one in range; else false with
// one line in *error that names the option, the word and the range.
[[nodiscard]] bool parseRenderScaleOption(std::string_view word, float* scale, std::string* error);
[[nodiscard]] bool parseFrameTargetOption(std::string_view word, float* ms, std::string* error);

// The display name of a view mode ("Lit", "Lighting Only", ...); "?" outside 0-11.
const char* viewModeName(int mode);
inline const char* viewModeName(ViewMode mode) { return viewModeName(static_cast<int>(mode)); }

}  // namespace velko
