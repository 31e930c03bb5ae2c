#include "engine/render/settings.h"

#include "engine/core/disk_cache.h"
#include "engine/core/fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace velko {
namespace {

// The preset columns as the quality table lists them, compared field by field.
TEST(RendererSettings, PresetsMatchTheQualityTable) {
    struct Column {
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
    const Column table[] = {
        {1024, 2, 1.5f, true, false, 0, 0, 16, 0, 0, 0, 0, 3.0f, false, 64, false, 0, true, true, 1},
        {1024, 3, 2.0f, true, false, 256, 48, 24, 0, 8, 24, 6, 2.0f, true, 64, true, 8, true, true, 1},
        {2048, 4, 2.5f, true, true, 512, 64, 16, 24, 16, 48, 10, 1.0f, true, 64, true, 12, true, true, 1},
        {2048, 4, 2.5f, false, true, 512, 64, 12, 32, 24, 64, 12, 0.75f, true, 64, true, 16, true, true, 8},
        {3072, 4, 3.0f, false, true, 768, 128, 8, 48, 32, 96, 16, 0.5f, true, 64, true, 16, true, true, 8},
    };
    for (int level = 0; level < 5; ++level) {
        SCOPED_TRACE(qualityName(level));
        const Column& c = table[level];
        const RendererSettings s = RendererSettings::forQuality(level);
        EXPECT_EQ(s.quality, level);
        EXPECT_EQ(s.shadowMapSize, c.shadowMapSize);
        EXPECT_EQ(s.cascades, c.cascades);
        EXPECT_EQ(s.shadowSoftness, c.shadowSoftness);
        EXPECT_EQ(s.shadowCache, c.shadowCache);
        EXPECT_EQ(s.contactHardening, c.contactHardening);
        EXPECT_EQ(s.localShadowSize, c.localShadowSize);
        EXPECT_EQ(s.fogSlices, c.fogSlices);
        EXPECT_EQ(s.fogTile, c.fogTile);
        EXPECT_EQ(s.ssrSteps, c.ssrSteps);
        EXPECT_EQ(s.parallaxSteps, c.parallaxSteps);
        EXPECT_EQ(s.dofTaps, c.dofTaps);
        EXPECT_EQ(s.motionBlurSamples, c.motionBlurSamples);
        EXPECT_EQ(s.lodError, c.lodError);
        EXPECT_EQ(s.gi, c.gi);
        EXPECT_EQ(s.giProbesPerFrame, c.giProbesPerFrame);
        EXPECT_EQ(s.ao, c.ao);
        EXPECT_EQ(s.aoSamples, c.aoSamples);
        EXPECT_EQ(s.taa, c.taa);
        EXPECT_EQ(s.bloom, c.bloom);
        EXPECT_EQ(s.maxAnisotropy, c.maxAnisotropy);
    }
}

// Every field compared, so a field added to the block but forgotten in a preset shows up.
bool sameExceptQuality(RendererSettings a, RendererSettings b) {
    a.quality = 0;
    b.quality = 0;
    return a.shadowMapSize == b.shadowMapSize && a.cascades == b.cascades &&
           a.shadowSoftness == b.shadowSoftness && a.shadowCache == b.shadowCache &&
           a.contactHardening == b.contactHardening && a.localShadowSize == b.localShadowSize &&
           a.fogSlices == b.fogSlices && a.fogTile == b.fogTile && a.ssrSteps == b.ssrSteps &&
           a.parallaxSteps == b.parallaxSteps && a.dofTaps == b.dofTaps &&
           a.motionBlurSamples == b.motionBlurSamples && a.lodError == b.lodError &&
           a.gi == b.gi && a.giProbesPerFrame == b.giProbesPerFrame && a.ao == b.ao &&
           a.aoSamples == b.aoSamples && a.taa == b.taa && a.bloom == b.bloom && a.maxAnisotropy == b.maxAnisotropy;
}

TEST(RendererSettings, DefaultAndUnknownLevelsGiveHigh) {
    const RendererSettings high = RendererSettings::forQuality(Quality::High);
    EXPECT_TRUE(sameExceptQuality(RendererSettings{}, high));
    EXPECT_EQ(RendererSettings{}.quality, 2);
    for (int level : {7, -1, 5, 1000}) {
        SCOPED_TRACE(level);
        const RendererSettings s = RendererSettings::forQuality(level);
        EXPECT_EQ(s.quality, level);  // the number is carried, the values are High's
        EXPECT_TRUE(sameExceptQuality(s, high));
    }
    // Presets differ from one another (a copy-paste of High into a column would not).
    EXPECT_FALSE(sameExceptQuality(RendererSettings::forQuality(Quality::Low), high));
    EXPECT_FALSE(sameExceptQuality(RendererSettings::forQuality(Quality::Epic), high));
}

// --- The settings hash ---------------------------------------------------------------------

// A value other than `field`'s own, of its type.
template <class T>
void changeField(T& field) {
    if constexpr (std::is_same_v<T, bool>) {
        field = !field;
    } else {
        field = field * 2 + 1;
    }
}

// `record` with its field number `k` (in the walk's order) changed; `walk` is forEachSetting or
// forEachViewOption.
template <class Record, class Walk>
Record withFieldChanged(Record record, size_t k, Walk walk) {
    size_t i = 0;
    walk(record, [&](auto& field) {
        if (i++ == k) changeField(field);
    });
    return record;
}

template <class Record, class Hash>
std::pair<uint64_t, uint64_t> digestOf(const Record& record, Hash hash) {
    CacheHash h;
    hash(h, record);
    const CacheDigest d = h.finish();
    return {d.lo, d.hi};
}

// Changing any one field, whatever its type and size, gives a hash of its own: the walk the
// hash takes covers every field of the record (a field it misses would leave the hash as it
// was, whatever its place in the bytes). The thumbnail key and the viewport digest both take
// this hash.
TEST(RendererSettings, EveryFieldOfTheSettingsAndViewOptionsChangesTheirHash) {
    const auto settingsWalk = [](auto& s, auto&& visit) { forEachSetting(s, visit); };
    const auto viewWalk = [](auto& o, auto&& visit) { forEachViewOption(o, visit); };
    const auto check = [](const auto& base, auto walk, auto hash, size_t fields) {
        size_t walked = 0;
        auto copy = base;
        walk(copy, [&walked](auto&) { ++walked; });
        EXPECT_EQ(walked, fields) << "the walk leaves fields out";
        std::set<std::pair<uint64_t, uint64_t>> seen{digestOf(base, hash)};
        for (size_t k = 0; k < walked; ++k)
            EXPECT_TRUE(seen.insert(digestOf(withFieldChanged(base, k, walk), hash)).second) << "field " << k;
    };
    check(RendererSettings{}, settingsWalk, hashSettings, fieldCount<RendererSettings>());
    check(RendererSettings::forQuality(Quality::Low), settingsWalk, hashSettings, fieldCount<RendererSettings>());
    check(ViewOptions{}, viewWalk, hashViewOptions, fieldCount<ViewOptions>());

    // Values, not bytes: blocks whose padding differs hash alike.
    alignas(RendererSettings) unsigned char a[sizeof(RendererSettings)], b[sizeof(RendererSettings)];
    std::memset(a, 0x00, sizeof a);
    std::memset(b, 0xa5, sizeof b);
    const RendererSettings* sa = new (a) RendererSettings(RendererSettings::forQuality(Quality::Epic));
    const RendererSettings* sb = new (b) RendererSettings(RendererSettings::forQuality(Quality::Epic));
    EXPECT_EQ(digestOf(*sa, hashSettings), digestOf(*sb, hashSettings));
}

TEST(RendererSettings, QualityAndViewModeNames) {
    const char* qualities[] = {"Low", "Medium", "High", "Epic", "Cinematic"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(qualityName(i), qualities[i]);
    EXPECT_STREQ(qualityName(Quality::Cinematic), "Cinematic");
    EXPECT_STREQ(qualityName(5), "?");
    EXPECT_STREQ(qualityName(-1), "?");

    const char* modes[] = {"Lit",           "Unlit",          "Lighting Only",
                           "Ambient Occlusion", "World Normals", "Shadow Cascades",
                           "Base Color",    "Roughness",      "Metallic",
                           "Motion Vectors", "Light Complexity", "Reflections"};
    for (int i = 0; i < 12; ++i) EXPECT_STREQ(viewModeName(i), modes[i]);
    EXPECT_STREQ(viewModeName(ViewMode::LightComplexity), "Light Complexity");
    EXPECT_EQ(static_cast<int>(ViewMode::Reflections), 11);
    EXPECT_STREQ(viewModeName(12), "?");
    EXPECT_STREQ(viewModeName(-1), "?");
}

// The words the programs' options and the console take. A quality level only exactly as
// written; a view mode by its short word or its display name, in any case and with spaces,
// hyphens and underscores ignored (the console took only "ao" where velko-island and
// velko-render-test took only "ambientocclusion"). The lists the messages show name the
// short words in order.
TEST(RendererSettings, QualityAndViewModeWords) {
    struct Case {
        const char* word;
        int quality, mode;
    };
    const Case cases[] = {
        {"low", 0, -1},          {"cinematic", 4, -1},         {"Low", -1, -1},
        {"2", -1, -1},           {"", -1, -1},                 {"lit", -1, 0},
        {"lighting", -1, 2},     {"cascades", -1, 5},          {"velocity", -1, 9},
        {"reflections", -1, 11}, {"Shadow Cascades", -1, 5},   {"shadowcascades", -1, 5},
        {"ambient-occlusion", -1, 3}, {"AO", -1, 3},           {"Lighting Only", -1, 2},
        {"light_complexity", -1, 10}, {"motionvectors", -1, 9}, {"worldnormals", -1, 4},
        {"lit ", -1, 0},         {" ", -1, -1},                {"-", -1, -1},
        {"lightingonlyx", -1, -1}, {"shadow", -1, -1},         {"Base.Color", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(qualityFromWord(c.word), c.quality);
        EXPECT_EQ(viewModeFromWord(c.word), c.mode);
    }
    for (int q = 0; q < kQualityCount; ++q) EXPECT_EQ(qualityFromWord(kQualityWords[q]), q);
    for (int v = 0; v < kViewModeCount; ++v) {
        EXPECT_EQ(viewModeFromWord(kViewModes[v].word), v);
        EXPECT_EQ(viewModeFromWord(viewModeName(v)), v);
    }
    EXPECT_EQ(qualityWordList(" or "), "low, medium, high, epic or cinematic");
    // "--quality" takes auto too (a detected level); no other program word names a level.
    EXPECT_EQ(qualityOptionFromWord("auto"), kQualityAuto);
    EXPECT_EQ(qualityOptionFromWord("epic"), 3);
    EXPECT_EQ(qualityOptionFromWord("Auto"), -1);
    EXPECT_EQ(qualityFromWord("auto"), -1);
    EXPECT_EQ(qualityOptionWordList(), "low, medium, high, epic, cinematic or auto");
    EXPECT_EQ(viewModeWordList(", "), "lit, unlit, lighting, ao, normals, cascades, basecolor, roughness, metallic, "
                                      "velocity, lights, reflections");
}

// "--filtering" takes the five values, written plainly, and refuses the rest with one line.
TEST(RendererSettings, FilteringOption) {
    struct Case {
        const char* word;
        int value;  // 0: refused
    };
    const Case cases[] = {{"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"3", 0},  {"32", 0},
                          {"0", 0}, {"08", 0}, {"8x", 0}, {"", 0},  {" 8", 0}, {"-8", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        int value = -1;
        std::string error;
        EXPECT_EQ(parseFilteringOption(c.word, &value, &error), c.value != 0);
        if (c.value != 0) {
            EXPECT_EQ(value, c.value);
        } else {
            EXPECT_EQ(value, -1);
            EXPECT_NE(error.find("must be 1, 2, 4, 8 or 16"), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace velko
