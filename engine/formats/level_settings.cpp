// Level-wide settings lines: sun, environment, post and atmosphere, each a record (the Sun,
// or a part of the Environment) read and written through one field table, as the entity
// statements are.
#include "engine/formats/level_fields.h"
#include "engine/formats/level_internal.h"

#include "engine/world/assets.h"
#include "engine/core/files.h"

#include <iterator>

namespace velko {

namespace {

// --- sun ---

bool readSunHead(LevelParse&, LevelReader& r, Sun& s, std::string&) {
    s.direction = r.vec3();
    return true;
}

void writeSunHead(std::string& out, const Assets&, const Sun& s) { putVec3(out, s.direction); }

const FieldRow<Sun> kSunFields[] = {
    row<&Sun::color>("color"),
    row<&Sun::intensity>("intensity"),
    row<&Sun::shadowDistance>("shadows"),
    row<&Sun::cascades>("cascades"),
    row<&Sun::angle>("angle"),
};
constexpr Format<Sun> kSun = format("sun", readSunHead, writeSunHead, kSunFields, false);

// --- environment ---

// A line without a volumetric field has no froxel fog.
bool readEnvironmentHead(LevelParse&, LevelReader&, Environment& e, std::string&) {
    e.volumetricFog = false;
    return true;
}

bool readHdri(LevelParse& p, LevelReader& r, Environment& e, std::string& message) {
    const std::string* file = readFilePath(r, "hdri", message);
    if (file == nullptr) return false;
    const std::string& path = *file;
    if (p.readsFiles) e.hdri = p.assets.loadSky(path, "Sky/" + stem(path), "Sky");
    e.hdriRotation = r.number();
    e.hdriIntensity = r.number();
    return true;
}

// The sky is saved by its file; when several entries hold it, the last one wins. A sky with
// no file is not written.
void writeHdri(std::string& out, const char* keyword, const Assets& assets, const Environment& e) {
    const std::string* file = nullptr;
    for (const auto& t : assets.textures)
        if (t->texture.get() == e.hdri) file = &t->file;
    if (file == nullptr || file->empty()) return;
    field(out, keyword);
    out += quoteString(*file);
    out += ' ';
    putValues(out, e.hdriRotation, e.hdriIntensity);
}

bool hasSky(const Environment& e) { return e.hdri != nullptr; }
bool hasVolumetricFog(const Environment& e) { return e.volumetricFog; }

const FieldRow<Environment> kEnvironmentFields[] = {
    row<&Environment::zenith>("zenith"),
    row<&Environment::horizon>("horizon"),
    row<&Environment::ground>("ground"),
    row<&Environment::ambient>("ambient"),
    row<&Environment::fogDensity, &Environment::fogFalloff>("fog"),
    row<&Environment::clouds>("clouds"),
    row<&Environment::exposure>("exposure"),
    {"hdri", readHdri, writeHdri, hasSky},
    row<&Environment::ao, &Environment::aoRadius, &Environment::aoIntensity>("ao"),
    row<&Environment::autoExposure, &Environment::exposureMin, &Environment::exposureMax,
        &Environment::adaptSpeed>("autoexposure"),
    row<&Environment::volumetricFog, &Environment::fogAnisotropy, &Environment::fogVolumeDistance>(
        "volumetric", hasVolumetricFog),
    row<&Environment::fogAlbedo>("fogalbedo", hasVolumetricFog),
};
constexpr Format<Environment> kEnvironment = {"environment", readEnvironmentHead, nullptr, kEnvironmentFields,
                                              std::size(kEnvironmentFields), true};

// --- post ---

constexpr FieldRow<Environment> kPostFields[] = {
    row<&Environment::dof, &Environment::focusDistance, &Environment::aperture, &Environment::sensorWidth>("dof"),
    row<&Environment::motionBlur>("motionblur"),
    row<&Environment::whiteTemperature, &Environment::whiteTint>("white"),
    row<&Environment::contrast, &Environment::saturation>("grade"),
    row<&Environment::lift>("lift"),
    row<&Environment::gamma>("gamma"),
    row<&Environment::gain>("gain"),
    row<&Environment::vignette>("vignette"),
    row<&Environment::aberration>("aberration"),
    row<&Environment::grain>("grain"),
};
constexpr Format<Environment> kPost = {"post", nullptr, nullptr, kPostFields, std::size(kPostFields), true};

// --- atmosphere (written only while it is on) ---

bool readAtmosphereHead(LevelParse&, LevelReader&, Environment& e, std::string&) {
    e.atmosphere = true;
    return true;
}

constexpr FieldRow<Environment> kAtmosphereFields[] = {
    row<&Environment::rayleigh>("rayleigh"),
    row<&Environment::mie, &Environment::mieG>("mie"),
    row<&Environment::ozone>("ozone"),
    row<&Environment::groundAlbedo>("ground"),
    row<&Environment::aerial>("aerial"),
    row<&Environment::sunDisk>("sundisk"),
};
constexpr Format<Environment> kAtmosphere = {"atmosphere", readAtmosphereHead, nullptr, kAtmosphereFields,
                                             std::size(kAtmosphereFields), true};

// True when every row of `rows` can copy its fields (as the rows of plain members can).
template <size_t N>
constexpr bool allAssign(const FieldRow<Environment> (&rows)[N]) {
    for (const FieldRow<Environment>& f : rows)
        if (f.assign == nullptr) return false;
    return true;
}
static_assert(allAssign(kPostFields) && allAssign(kAtmosphereFields),
              "an environment line puts every post and atmosphere field back: each row needs assign");

// Post-processing and atmosphere values that every environment line puts back, so that a
// level without post or atmosphere lines looks the same whatever was loaded before: each
// field of both tables takes the default environment's values.
void resetPostAndAtmosphere(Environment& e) {
    const Environment defaults;
    for (const FieldRow<Environment>& f : kPostFields) f.assign(e, defaults);
    for (const FieldRow<Environment>& f : kAtmosphereFields) f.assign(e, defaults);
    e.atmosphere = false;
}

// One settings line: the keyword, a blank and the head when there is one, the fields. With
// no head the first field follows the keyword after one blank ("environment zenith ...").
template <class C>
void writeLine(std::string& out, const Format<C>& F, const Assets& assets, const C& c) {
    out += F.keyword;
    if (F.writeHead != nullptr) {
        out += ' ';
        F.writeHead(out, assets, c);
    }
    const size_t first = out.size();
    writeFields(F, out, assets, c);
    if (F.writeHead == nullptr && out.size() > first) out.erase(first, 1);
    out += '\n';
}

}  // namespace

bool isSettingsKeyword(const std::string& keyword) {
    return keyword == kSun.keyword || keyword == kEnvironment.keyword || keyword == kPost.keyword ||
           keyword == kAtmosphere.keyword;
}

bool readSettings(LevelParse& p, const std::string& keyword, LevelReader& r, std::string& message) {
    if (keyword == kSun.keyword) return readFields(kSun, p, r, p.sun, message);
    if (keyword == kEnvironment.keyword) {
        if (!readFields(kEnvironment, p, r, p.env, message)) return false;
        resetPostAndAtmosphere(p.env);
        return true;
    }
    if (keyword == kPost.keyword) return readFields(kPost, p, r, p.env, message);
    return readFields(kAtmosphere, p, r, p.env, message);
}

void writeSettings(std::string& out, const Assets& assets, const Sun& sun, const Environment& env) {
    writeLine(out, kSun, assets, sun);
    writeLine(out, kEnvironment, assets, env);
    writeLine(out, kPost, assets, env);
    if (env.atmosphere) writeLine(out, kAtmosphere, assets, env);
}

}  // namespace velko
