/*
 * Turns a quality level, a view-mode word or an option's text into values the renderer can use,
 * and turns settings into cache keys. Presets start from the default settings block and overwrite
 * it from a constant table, while the hash functions feed a block's fields one after another into
 * a key the caller owns. The word functions search the tables in settings.h and report failure by
 * a negative number. The option parsers instead return false and write an error line when given
 * somewhere to put it. Nothing here keeps state between calls, so the functions can be called in
 * any order.
 */
#include "engine/render/settings.h"

#include "engine/core/disk_cache.h"
#include "engine/core/fields.h"
#include "engine/core/parse.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace velko {

namespace {

// One column of the preset table; High is the default member values of RendererSettings.
struct Preset {
    // The rows of kPresets fill these members by position. Moving or inserting one means changing
    // all five rows, and since int and float constants convert to each other here, the compiler
    // may not notice a slip.
    int shadowMapSize, cascades;
    float shadowSoftness;
    bool shadowCache, contactHardening;
    int localShadowSize, fogSlices, fogTile, ssrSteps, parallaxSteps, dofTaps, motionBlurSamples;
    float lodError;
    bool gi;
    int giProbesPerFrame;
    bool ao;
    int aoSamples;
    bool taa, bloom;
    int maxAnisotropy;
};

// Low, Medium, High, Epic, Cinematic.
constexpr Preset kPresets[kQualityCount] = {
    {1024, 2, 1.5f, true, false, 0, 0, 16, 0, 0, 0, 0, 3.0f, false, 64, false, 0, true, true, 1},
    {1024, 3, 2.0f, true, false, 256, 48, 24, 0, 8, 24, 6, 2.0f, true, 64, true, 8, true, true, 1},
    {2048, 4, 2.5f, true, true, 512, 64, 16, 24, 16, 48, 10, 1.0f, true, 64, true, 12, true, true, 1},
    {2048, 4, 2.5f, false, true, 512, 64, 12, 32, 24, 64, 12, 0.75f, true, 64, true, 16, true, true, 8},
    {3072, 4, 3.0f, false, true, 768, 128, 8, 48, 32, 96, 16, 0.5f, true, 64, true, 16, true, true, 8},
};

constexpr const char* kQualityNames[kQualityCount] = {"Low", "Medium", "High", "Epic", "Cinematic"};

}  // namespace

RendererSettings RendererSettings::forQuality(int level) {
    RendererSettings s;  // the High column
    s.quality = level;
    // Checked before the table is indexed, but after the level is stored: forQuality(7) returns
    // the High values with quality 7.
    if (level < 0 || level >= kQualityCount) return s;
    // Every setting but quality has a column. One added to RendererSettings alone would keep its
    // High default at all levels, as the field count below doesn't look at Preset.
    const Preset& p = kPresets[level];
    s.shadowMapSize = p.shadowMapSize;
    s.cascades = p.cascades;
    s.shadowSoftness = p.shadowSoftness;
    s.shadowCache = p.shadowCache;
    s.contactHardening = p.contactHardening;
    s.localShadowSize = p.localShadowSize;
    s.fogSlices = p.fogSlices;
    s.fogTile = p.fogTile;
    s.ssrSteps = p.ssrSteps;
    s.parallaxSteps = p.parallaxSteps;
    s.dofTaps = p.dofTaps;
    s.motionBlurSamples = p.motionBlurSamples;
    s.lodError = p.lodError;
    s.gi = p.gi;
    s.giProbesPerFrame = p.giProbesPerFrame;
    s.ao = p.ao;
    s.aoSamples = p.aoSamples;
    s.taa = p.taa;
    s.bloom = p.bloom;
    s.maxAnisotropy = p.maxAnisotropy;
    return s;
}

// --- Hashes --------------------------------------------------------------------------------

// A field added to either record and not to its walk (settings.h) fails here.
static_assert(fieldCount<RendererSettings>() == 21, "a new setting belongs in forEachSetting");
static_assert(fieldCount<ViewOptions>() == 3, "a new view option belongs in forEachViewOption");

namespace {

// One field's value as a word of the key: a float by its bits, a bool as 0 or 1.
void hashField(CacheHash& h, const auto& field) {
    using T = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<T, bool>) {
        h.addWord(field ? 1u : 0u);
    } else if constexpr (std::is_same_v<T, float>) {
        uint32_t bits = 0;
        // Equality is by bits: 0.0f and -0.0f compare equal but give different keys.
        std::memcpy(&bits, &field, sizeof bits);
        h.addWord(bits);
    } else {
        static_assert(std::is_same_v<T, int>, "hashField takes int, float and bool fields");
        // A negative number wraps, so -2 is added as 4294967294 and stays distinct from the other
        // ints.
        h.addWord(static_cast<uint32_t>(field));
    }
}

}  // namespace

// The key holds values without field names, so the order of the walk is part of it. Quality counts
// too: blocks that differ only in their level add different words.
void hashSettings(CacheHash& h, const RendererSettings& settings) {
    forEachSetting(settings, [&h](const auto& field) { hashField(h, field); });
}

void hashViewOptions(CacheHash& h, const ViewOptions& options) {
    forEachViewOption(options, [&h](const auto& field) { hashField(h, field); });
}

const char* qualityName(int level) {
    // Blocks made for other numbers carry them into the start-up log line; name them "?".
    return level >= 0 && level < kQualityCount ? kQualityNames[level] : "?";
}

namespace {

// The separator goes before each word but the first, so a single word gets none. With " or " as
// `last`, three words a, b, c give "a, b or c".
template <int N>
std::string wordList(const char* (&words)[N], const char* last) {
    std::string out;
    for (int i = 0; i < N; ++i) {
        if (i > 0) out += i == N - 1 ? last : ", ";
        out += words[i];
    }
    return out;
}

// True when `typed` spells `text` in any case, spaces, hyphens and underscores left out of
// both ("Lighting Only", "lighting-only" and "LIGHTINGONLY" spell "Lighting Only").
bool spells(std::string_view typed, std::string_view text) {
    auto skip = [](char c) { return c == ' ' || c == '-' || c == '_'; };
    // Folds A to Z only, whatever the locale; other bytes must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    size_t i = 0, j = 0;
    for (;;) {
        while (i < typed.size() && skip(typed[i])) ++i;
        while (j < text.size() && skip(text[j])) ++j;
        // Both must run out together, after trailing separators are skipped: "ao-" spells "ao",
        // but "light" doesn't spell "lighting", and an empty word spells neither.
        if (i == typed.size() || j == text.size()) return i == typed.size() && j == text.size();
        if (lower(typed[i++]) != lower(text[j++])) return false;
    }
}

}  // namespace

int qualityFromWord(std::string_view word) {
    for (int q = 0; q < kQualityCount; ++q)
        if (word == kQualityWords[q]) return q;
    return -1;
}

// kQualityAuto is -2, apart from the -1 of an unknown word. It must be resolved to a level before
// forQuality, which would take it as out of range.
int qualityOptionFromWord(std::string_view word) { return word == "auto" ? kQualityAuto : qualityFromWord(word); }

std::string qualityOptionWordList() { return qualityWordList(", ") + " or auto"; }

int viewModeFromWord(std::string_view word) {
    for (int v = 0; v < kViewModeCount; ++v)
        if (spells(word, kViewModes[v].word) || spells(word, kViewModes[v].name)) return v;
    return -1;
}

std::string qualityWordList(const char* last) {
    const char* words[kQualityCount];
    // Copied because wordList takes an array of non-const pointers, which the constexpr table
    // can't bind to.
    for (int q = 0; q < kQualityCount; ++q) words[q] = kQualityWords[q];
    return wordList(words, last);
}

std::string viewModeWordList(const char* last) {
    const char* words[kViewModeCount];
    for (int v = 0; v < kViewModeCount; ++v) words[v] = kViewModes[v].word;
    return wordList(words, last);
}

const char* viewModeName(int mode) { return mode >= 0 && mode < kViewModeCount ? kViewModes[mode].name : "?"; }

namespace {

// The number in `word` when it is one from min to max; else false with the option's line.
[[nodiscard]] bool parseRangeOption(const char* option, std::string_view word, float min, float max, const char* unit,
                      float* value, std::string* error) {
    double v = 0.0;
    // On failure *value keeps what it held, so a caller's default survives.
    if (parseFloat(word, min, max, &v, nullptr)) {
        *value = static_cast<float>(v);
        return true;
    }
    if (error != nullptr) {
        // Only the range and unit go through the fixed buffer; the typed word, which can be any
        // length, is joined as a string.
        char range[96];
        std::snprintf(range, sizeof range, ": must be a number from %g to %g%s", static_cast<double>(min),
                      static_cast<double>(max), unit);
        *error = std::string(option) + " " + quotedWord(word) + range;
    }
    return false;
}

}  // namespace

bool parseRenderScaleOption(std::string_view word, float* scale, std::string* error) {
    return parseRangeOption("--scale", word, kMinRenderScale, kMaxRenderScale, " (the share of the output size)",
                            scale, error);
}

bool parseFilteringOption(std::string_view word, int* anisotropy, std::string* error) {
    for (const int level : kFilteringLevels) {
        // Compared as text, so "08" and "8.0" are refused, as is 3, which a range check would let
        // through.
        if (word == std::to_string(level)) {
            *anisotropy = level;
            return true;
        }
    }
    if (error != nullptr) *error = "--filtering " + quotedWord(word) + ": must be 1, 2, 4, 8 or 16 (the most anisotropy a map is read with)";
    return false;
}

bool parseFrameTargetOption(std::string_view word, float* ms, std::string* error) {
    return parseRangeOption("--target-ms", word, kMinFrameTargetMs, kMaxFrameTargetMs, " milliseconds", ms, error);
}

}  // namespace velko
