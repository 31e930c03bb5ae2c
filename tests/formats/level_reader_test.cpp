// Level reader: the header, statement dispatch and its messages, the scene-wide settings
// lines, and the transactional commit.
#include "engine/formats/level.h"

#include "engine/formats/level_syntax.h"
#include "engine/world/components.h"
#include "engine/core/files.h"
#include "tests/formats/level_test_support.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velko {
namespace {

using test::level;
using test::LevelDoc;
using test::WarnWatch;

TEST(LevelReader, ReportsTheFirstErrorWithItsLine) {
    struct Case {
        std::string text;
        const char* error;  // "" = parses
    };
    const Case cases[] = {
        {"", "line 0: empty level"},
        {"# Velko Engine level\n\n  \t\n", "line 3: empty level"},
        {"sun 0 -1 0\nvelko-level 1\n", "line 1: not a Velko level (missing 'velko-level')"},
        {"# comment\n\nvelko-level 2\n", ""},
        {"velko-level\nvelko-level 1", ""},
        {level("entiti rock\n"), "line 2: 'entiti' outside an entity"},
        {level("light 1 1 1\n"), "line 2: 'light' outside an entity"},
        {level("entity a\nentiti\n"), "line 3: unknown keyword 'entiti'"},
        {level("entity a\nend\nend\nend extra\n"), ""},  // a stray end is accepted
        {level("import\n"), "line 2: import needs a file"},
        {level("sun 0 -1\n"), "line 2: expected a number"},
        {level("sun x 0 0\n"), "line 2: expected a number"},
        {level("environment zenit 1 1 1\n"), "line 2: unknown environment field 'zenit'"},
        {level("environment zenith 1 1\n"), "line 2: expected a number"},
        // The loop stops at the failed number instead of taking "1" as a field name.
        {level("environment zenith 1 x 1 horizon 1 1 1\n"), "line 2: expected a number"},
        {level("environment hdri\n"), "line 2: hdri needs a file"},
        {level("environment ao 1 2\n"), "line 2: expected a number"},
        {level("post dof 1 2 3 4 blur 1\n"), "line 2: unknown post field 'blur'"},
        {level("atmosphere haze 1\n"), "line 2: unknown atmosphere field 'haze'"},
        {level("atmosphere mie 1\n"), "line 2: expected a number"},
        {level("\n# c\nimport \"../models/duck.gltf\"\n"),
         "line 4: import: '../models/duck.gltf' reaches outside its folder through '..'"},
        {level("environment hdri \"content/hdri/../../../sky.hdr\" 0 1\n"),
         "line 2: hdri: 'content/hdri/../../../sky.hdr' reaches outside its folder through '..'"},
    };
    for (const Case& c : cases) {
        // Names the failing text in the output, since the same EXPECT_EQ serves the whole table.
        SCOPED_TRACE(c.text);
        Assets assets;
        LevelDoc doc;
        EXPECT_EQ(doc.parse(assets, c.text), c.error);
    }
}

// Lines are split at the newline alone, so a CRLF file keeps "\r" as part of its last token. A
// number survives this because conversion stops at the first byte that does not fit; a keyword
// does not, because it is compared whole.
TEST(LevelReader, CrlfLeavesACarriageReturnOnTheLastToken) {
    Assets assets;
    LevelDoc doc;
    EXPECT_EQ(doc.parse(assets, "velko-level 1\r\nsun 0 -1 0  intensity 0.5\r\n"), "");
    // The token read is "0.5\r", which still converts to 0.5. The header's "1\r" does no harm
    // either.
    EXPECT_EQ(doc.sun.intensity, 0.5f);
    // "end\r" is not the keyword end; the message shows the carriage return written out.
    EXPECT_EQ(doc.parse(assets, "velko-level 1\r\nentity a\r\nend\r\n"),
              "line 3: unknown keyword 'end\\x0D'");
}

// Unlike the environment line, which loops over its fields in any order, the sun line tries color,
// intensity, shadows, cascades and angle once each. A field out of that order is left unread
// without an error.
TEST(LevelReader, SunFieldsAreTriedOnceInOrder) {
    Assets assets;
    LevelDoc doc;
    // Copied before parsing, because a color that was not read must equal what the caller's sun
    // held, not some fixed default.
    const Sun before = doc.sun;
    // color comes before intensity in the order, so after intensity it is not tried.
    ASSERT_EQ(doc.parse(assets, level("sun 0 -1 0  intensity 2  color 1 1 1\n")), "");
    EXPECT_EQ(doc.sun.direction.y, -1.0f);
    EXPECT_EQ(doc.sun.intensity, 2.0f);
    EXPECT_EQ(doc.sun.color.x, before.color.x);
    EXPECT_EQ(doc.sun.color.y, before.color.y);

    // With the fields in order all five are read, and the words left over at the end are ignored.
    ASSERT_EQ(doc.parse(assets, level("sun 1 2 3  color 0.1 0.2 0.3  intensity 4  shadows 80  "
                                      "cascades 2.9  angle 0.7 trailing words\n")),
              "");
    EXPECT_EQ(doc.sun.direction.z, 3.0f);
    EXPECT_EQ(doc.sun.color.z, 0.3f);
    EXPECT_EQ(doc.sun.intensity, 4.0f);
    EXPECT_EQ(doc.sun.shadowDistance, 80.0f);
    // Integers are read as floats and cut toward zero, so 2.9 gives 2 rather than 3.
    EXPECT_EQ(doc.sun.cascades, 2);
    EXPECT_EQ(doc.sun.angle, 0.7f);

    // 1e20 does not fit an int32. It is clamped before the conversion, which would otherwise be
    // undefined behaviour, so the result is exactly INT32_MAX.
    ASSERT_EQ(doc.parse(assets, level("sun 0 -1 0  cascades 1e20\n")), "");
    EXPECT_EQ(doc.sun.cascades, INT32_MAX);
}

TEST(LevelReader, EnvironmentPostAndAtmosphereFieldsLandInTheirMembers) {
    Assets assets;
    LevelDoc doc;
    // The values differ within each multi-number field, so a swapped pair shows up. Several fields
    // start with a switch: "autoexposure 1 0.5 6 2" is on, minimum 0.5, maximum 6, speed 2, and
    // "volumetric 1 0.4 90" is on, anisotropy 0.4, distance 90.
    const std::string text = level(
        "environment zenith 0.1 0.2 0.3  horizon 0.4 0.5 0.6  ground 0.7 0.8 0.9  ambient 1.5  "
        "fog 0.01 0.2  clouds 0.3  exposure 1.25  ao 0 2 3  autoexposure 1 0.5 6 2  "
        "volumetric 1 0.4 90  fogalbedo 0.9 0.8 0.7  exposure 1.5\n"
        "post dof 1 12 4 24  motionblur 0.25  white 5000 0.1  grade 1.1 0.9  lift 0.01 0.02 0.03  "
        "gamma 1.1 1.2 1.3  gain 0.9 0.8 0.7  vignette 0.3  aberration 0.2  grain 0.1\n"
        "atmosphere rayleigh 1.1  mie 1.2 0.7  ozone 0.9  ground 0.2 0.25 0.3  aerial 2  "
        "sundisk 3\n");
    ASSERT_EQ(doc.parse(assets, text), "");
    const Environment& e = doc.env;
    EXPECT_EQ(e.zenith.z, 0.3f);
    EXPECT_EQ(e.horizon.x, 0.4f);
    EXPECT_EQ(e.ground.y, 0.8f);
    EXPECT_EQ(e.ambient, 1.5f);
    EXPECT_EQ(e.fogDensity, 0.01f);
    EXPECT_EQ(e.fogFalloff, 0.2f);
    EXPECT_EQ(e.clouds, 0.3f);
    EXPECT_EQ(e.exposure, 1.5f);  // a repeated field: the last one wins
    // The leading 0 turns ao off, yet the radius 2 and intensity 3 after it are still stored.
    EXPECT_FALSE(e.ao);
    EXPECT_EQ(e.aoRadius, 2.0f);
    EXPECT_EQ(e.aoIntensity, 3.0f);
    EXPECT_TRUE(e.autoExposure);
    EXPECT_EQ(e.exposureMin, 0.5f);
    EXPECT_EQ(e.exposureMax, 6.0f);
    EXPECT_EQ(e.adaptSpeed, 2.0f);
    EXPECT_TRUE(e.volumetricFog);
    EXPECT_EQ(e.fogAnisotropy, 0.4f);
    EXPECT_EQ(e.fogVolumeDistance, 90.0f);
    EXPECT_EQ(e.fogAlbedo.z, 0.7f);

    // "dof 1 12 4 24" reads as on, focus distance 12, aperture 4, sensor width 24.
    EXPECT_TRUE(e.dof);
    EXPECT_EQ(e.focusDistance, 12.0f);
    EXPECT_EQ(e.aperture, 4.0f);
    EXPECT_EQ(e.sensorWidth, 24.0f);
    EXPECT_EQ(e.motionBlur, 0.25f);
    EXPECT_EQ(e.whiteTemperature, 5000.0f);
    EXPECT_EQ(e.whiteTint, 0.1f);
    EXPECT_EQ(e.contrast, 1.1f);
    EXPECT_EQ(e.saturation, 0.9f);
    EXPECT_EQ(e.lift.z, 0.03f);
    EXPECT_EQ(e.gamma.y, 1.2f);
    EXPECT_EQ(e.gain.x, 0.9f);
    EXPECT_EQ(e.vignette, 0.3f);
    EXPECT_EQ(e.aberration, 0.2f);
    EXPECT_EQ(e.grain, 0.1f);

    // No field sets this switch; the presence of the atmosphere line does.
    EXPECT_TRUE(e.atmosphere);
    EXPECT_EQ(e.rayleigh, 1.1f);
    EXPECT_EQ(e.mie, 1.2f);
    EXPECT_EQ(e.mieG, 0.7f);
    EXPECT_EQ(e.ozone, 0.9f);
    EXPECT_EQ(e.groundAlbedo.y, 0.25f);
    EXPECT_EQ(e.aerial, 2.0f);
    EXPECT_EQ(e.sunDisk, 3.0f);
}

// Statements take effect in file order, so a level that wants post or atmosphere settings must
// give them after its environment line.
TEST(LevelReader, EachEnvironmentLineResetsPostAndAtmosphere) {
    Assets assets;
    LevelDoc doc;
    // Seeds values that differ from the reset values checked below, so that a reset can be told
    // apart from a field that was simply left alone.
    doc.env.volumetricFog = true;
    doc.env.fogAnisotropy = 0.1f;
    doc.env.atmosphere = true;
    doc.env.rayleigh = 5.0f;
    doc.env.dof = true;
    doc.env.vignette = 0.9f;
    doc.env.whiteTemperature = 3000.0f;
    doc.env.exposure = 2.0f;

    // Without an environment line nothing is reset.
    ASSERT_EQ(doc.parse(assets, level("")), "");
    EXPECT_TRUE(doc.env.atmosphere);
    EXPECT_EQ(doc.env.vignette, 0.9f);

    // A post line before the environment line is undone by it; fields the line does not
    // give keep the caller's values, except the volumetric switch.
    ASSERT_EQ(doc.parse(assets, level("post vignette 0.7  grain 0.5\nenvironment ambient 0.2\n")), "");
    EXPECT_EQ(doc.env.ambient, 0.2f);
    // Exposure is not on the line, so the caller's 2 stays, while the vignette checked below goes
    // from 0.9 to 0.7 by the post line and then to the reset value 0.4.
    EXPECT_EQ(doc.env.exposure, 2.0f);
    EXPECT_FALSE(doc.env.volumetricFog);
    // Only the volumetric switch is cleared; the anisotropy that belongs to it keeps the caller's
    // 0.1.
    EXPECT_EQ(doc.env.fogAnisotropy, 0.1f);
    EXPECT_FALSE(doc.env.atmosphere);
    EXPECT_EQ(doc.env.rayleigh, 1.0f);
    EXPECT_FALSE(doc.env.dof);
    EXPECT_EQ(doc.env.focusDistance, 10.0f);
    EXPECT_EQ(doc.env.aperture, 2.8f);
    EXPECT_EQ(doc.env.sensorWidth, 36.0f);
    EXPECT_EQ(doc.env.motionBlur, 0.5f);
    EXPECT_EQ(doc.env.whiteTemperature, 6500.0f);
    EXPECT_EQ(doc.env.whiteTint, 0.0f);
    EXPECT_EQ(doc.env.vignette, 0.4f);
    EXPECT_EQ(doc.env.grain, 0.0f);
    EXPECT_EQ(doc.env.mieG, 0.8f);
    EXPECT_EQ(doc.env.groundAlbedo.x, 0.3f);

    // An atmosphere line without fields still turns it on.
    ASSERT_EQ(doc.parse(assets, level("environment\natmosphere\n")), "");
    EXPECT_TRUE(doc.env.atmosphere);
}

// A model that cannot be imported must not cost the user the rest of the level, so parse still
// returns no error and the entity after the import exists.
TEST(LevelReader, FailedImportIsAWarningAndReadingGoesOn) {
    Assets assets;
    LevelDoc doc;
    WarnWatch watch;
    // The extra word after the file name is skipped without a message of its own, which the count
    // of one warning confirms.
    ASSERT_EQ(doc.parse(assets, level("import \"content/models/no such model.gltf\" ignored\n"
                                      "entity after\nend\n")),
              "");
    EXPECT_NE(doc["after"], kNoEntity);
    const std::vector<std::string> warnings = watch.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(warnings[0].rfind("Level: ", 0), 0u) << warnings[0];

    // A name with a NUL is never read under the part before it: the warning says why, and the
    // line is kept as it was written.
    WarnWatch nul;
    // The level text holds the four characters \x00, which the tokenizer turns into a real NUL
    // byte inside the name.
    ASSERT_EQ(doc.parse(assets, level("import \"content/models/Fox.glb\\x00.txt\"\n")), "");
    ASSERT_EQ(nul.warnings().size(), 1u);
    EXPECT_EQ(nul.warnings()[0],
              "Level: cannot import \"content/models/Fox.glb\\x00.txt\": a file name cannot hold a NUL byte");
    // Had the name been cut at the NUL, Fox.glb could have been loaded and registered here.
    EXPECT_TRUE(assets.models.empty());
    EXPECT_NE(doc.write(assets).find("import \"content/models/Fox.glb\\x00.txt\"\n"), std::string::npos);
}

// The failing text changes the sun, the environment and many entities before its bad line, so
// anything applied while reading instead of at the end would show in the checks.
TEST(LevelReader, AFailedParseChangesNothing) {
    Assets assets;
    LevelDoc doc;
    ASSERT_EQ(doc.parse(assets, level("sun 0 -1 0  intensity 7\nentity kept\n  bob 1 2 3\nend\n")), "");
    const Entity kept = doc["kept"];
    // Time and the bob rests get their own checks after the failure, next to the comparison of the
    // written text.
    doc.scene.time = 12.5;
    doc.scene.bobRests.push_back(BobRest{kept, {}, {}});
    doc.env.exposure = 3.0f;
    const std::string before = doc.write(assets);

    // 60 lines; line 40 is bad.
    std::string text = "velko-level 1\nsun 1 0 0  intensity 1\nenvironment exposure 9\n";
    int lines = 3;
    while (lines < 39) {
        text += "entity e" + std::to_string(lines) + "\n";
        ++lines;
    }
    text += "  light 1 1\n";
    ++lines;
    while (lines < 60) {
        text += "# filler\n";
        ++lines;
    }
    std::string err;
    EXPECT_FALSE(parseLevel(doc.scene, assets, text, doc.sun, doc.env, &err));
    EXPECT_EQ(err, "line 40: expected a number");
    // The error pointer may be null; the parse must then fail just the same, without a message.
    EXPECT_FALSE(parseLevel(doc.scene, assets, text, doc.sun, doc.env, nullptr));

    // Comparing the written text covers all that the writer saves in one step, including the sun
    // and the entity's components.
    EXPECT_EQ(doc.write(assets), before);
    EXPECT_EQ(doc.scene.time, 12.5);
    EXPECT_EQ(doc.scene.bobRests.size(), 1u);
    EXPECT_TRUE(doc.scene.world.alive(kept));
    // None of the 36 entities read before the bad line may remain in the world.
    EXPECT_EQ(doc.scene.world.liveCount, 1u);
    EXPECT_EQ(doc.sun.intensity, 7.0f);
    EXPECT_EQ(doc.env.exposure, 3.0f);
}

// Success swaps in a new world instead of adding to the old one, so Entity values taken before a
// parse must not be used after it.
TEST(LevelReader, ASuccessfulParseReplacesTheSceneWhole) {
    Assets assets;
    LevelDoc doc;
    const Entity old1 = doc.scene.create("old 1");
    const Entity old2 = doc.scene.create("old 2");
    doc.scene.world.pool<Bob>().add(old2, Bob{1.0f, 1.0f, 0.0f});
    doc.scene.bobRests.push_back(BobRest{old2, {}, {}});
    doc.scene.time = 4.0;
    // Leaves the old world with one destroyed and one live entity, so reused storage would be
    // likely to give the new entities other indices than 0 and 1.
    doc.scene.destroy(old1);

    ASSERT_EQ(doc.parse(assets, level("entity first\nend\nentity second\nend\n")), "");
    EXPECT_EQ(doc.scene.world.liveCount, 2u);
    EXPECT_EQ(entityIndex(doc["first"]), 0u);  // ids of the fresh world
    EXPECT_EQ(entityIndex(doc["second"]), 1u);
    EXPECT_EQ(doc.scene.find("old 2"), kNoEntity);
    EXPECT_TRUE(doc.scene.bobRests.empty());
    EXPECT_EQ(doc.scene.time, 0.0);

    // Only a header: an empty scene, sun and environment as they were.
    doc.sun.intensity = 9.0f;
    ASSERT_EQ(doc.parse(assets, level("")), "");
    EXPECT_EQ(doc.scene.world.liveCount, 0u);
    EXPECT_EQ(doc.sun.intensity, 9.0f);
}

// Loading has two ways to fail, an unreadable file and a text that does not parse. The first names
// the path, the second gives the line, and both leave the caller's scene alone.
TEST(LevelReader, LoadLevelReadsFilesAndNamesUnreadableOnes) {
    testutil::ScratchDir dir;
    Assets assets;
    LevelDoc doc;
    doc.scene.create("untouched");
    std::string err;
    const std::string missing = dir.file("missing.vlevel");
    const std::string plain = dir.file("plain.txt");
    ASSERT_TRUE(writeFile(plain, "x", 1));
    // Each says why it cannot be read, with control bytes of the name written out.
    const struct {
        std::string path, expected;
    } unreadable[] = {
        {missing, "cannot read " + missing + ": no such file"},
        {plain + "/inside.vlevel", "cannot read " + plain + "/inside.vlevel: no such file"},
        {dir.file(""), "cannot read " + dir.file("") + ": not a regular file"},
        {dir.file("a\rb\x1b[2J.vlevel"), "cannot read " + dir.file("a\\x0Db\\x1B[2J.vlevel") + ": no such file"},
        {dir.file(std::string("nul\0.vlevel", 11)), "cannot read " + dir.file("nul\\x00.vlevel") + ": the name holds a NUL byte"},
    };
    for (const auto& c : unreadable) {
        EXPECT_FALSE(loadLevel(c.path, doc.scene, assets, doc.sun, doc.env, &err));
        EXPECT_EQ(err, c.expected);
    }
    // After all the failed loads the entity made at the start must still be there.
    EXPECT_NE(doc["untouched"], kNoEntity);
    EXPECT_FALSE(loadLevel(missing, doc.scene, assets, doc.sun, doc.env, nullptr));

    const std::string path = dir.file("two.vlevel");
    // Entity b has no end line; the end of the text closes it, and both entities count.
    const std::string text = level("entity a\nend\nentity b\n");
    ASSERT_TRUE(writeFile(path, text.data(), text.size()));
    ASSERT_TRUE(loadLevel(path, doc.scene, assets, doc.sun, doc.env, &err)) << err;
    EXPECT_EQ(doc.scene.world.liveCount, 2u);

    const std::string bad = dir.file("bad.vlevel");
    // 18 is the full byte count: 14 for the header line with its newline and 4 for "bob\n".
    ASSERT_TRUE(writeFile(bad, "velko-level 1\nbob\n", 18));
    EXPECT_FALSE(loadLevel(bad, doc.scene, assets, doc.sun, doc.env, &err));
    EXPECT_EQ(err, "line 2: 'bob' outside an entity");
}

// --- HDR skies (uploads a texture, so a GL context is needed) ---

class LevelSkyGl : public GlFixture {};

// Loading a sky registers a texture in Assets at once, while the environment is handed over only
// when the whole text has parsed. The two therefore differ after a failure.
TEST_F(LevelSkyGl, HdriLoadsTheSkyAndKeepsItWhenALaterLineFails) {
    testutil::ScratchDir dir;
    const std::string sky = dir.file("dusk.hdr");
    // Four by two pixels with three floats each, so 24 values.
    ASSERT_TRUE(testutil::writeHdr(sky, 4, 2, std::vector<float>(4 * 2 * 3, 0.5f)));

    Assets assets;
    LevelDoc doc;
    const std::string line = "environment hdri " + quoteString(sky) + " 90 1.5\n";
    ASSERT_EQ(doc.parse(assets, level(line)), "");
    ASSERT_NE(doc.env.hdri, nullptr);
    // The texture is registered under "Sky/" plus the file name without folder or extension.
    EXPECT_EQ(doc.env.hdri, assets.texture("Sky/dusk"));
    EXPECT_EQ(assets.textures.back()->source, "Sky");
    EXPECT_EQ(doc.env.hdriRotation, 90.0f);
    EXPECT_EQ(doc.env.hdriIntensity, 1.5f);
    // The writer saves the sky by its file.
    EXPECT_NE(doc.write(assets).find("  hdri " + quoteString(sky) + " 90 1.5  ao "), std::string::npos);

    // A sky loaded by a text that fails later stays registered; the environment keeps its own.
    const std::string other = dir.file("noon.hdr");
    ASSERT_TRUE(testutil::writeHdr(other, 2, 2, std::vector<float>(2 * 2 * 3, 2.0f)));
    const std::string failing = level("environment hdri " + quoteString(other) + " 0 1\nbroken\n");
    EXPECT_EQ(doc.parse(assets, failing), "line 3: 'broken' outside an entity");
    EXPECT_NE(assets.texture("Sky/noon"), nullptr);
    EXPECT_EQ(doc.env.hdri, assets.texture("Sky/dusk"));
}

// The numbers after the file name are still read when the file cannot be loaded, so the rotation
// is 45 although there is no texture. The writer then leaves out the whole hdri field.
TEST_F(LevelSkyGl, AnUnloadableHdriIsDroppedAndTheLevelStillLoads) {
    Assets assets;
    LevelDoc doc;
    ASSERT_EQ(doc.parse(assets, level("environment hdri \"content/hdri/missing.hdr\" 45 2\n")), "");
    EXPECT_EQ(doc.env.hdri, nullptr);
    EXPECT_EQ(doc.env.hdriRotation, 45.0f);
    EXPECT_EQ(doc.write(assets).find("hdri"), std::string::npos);
}

}  // namespace
}  // namespace velko
