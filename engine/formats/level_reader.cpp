// Level reader: the line loop, the header, imports and the scene-wide settings lines (sun,
// environment, post, atmosphere), and the commit of a complete parse.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_internal.h"
#include "engine/world/assets.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace velko {

namespace {

// --- Scene-wide statements ---

// Post-processing and atmosphere values that every environment line puts back, so that a
// level without post or atmosphere lines looks the same whatever was loaded before.
void resetPostAndAtmosphere(Environment& env) {
    env.dof = false;
    env.focusDistance = 10.0f;
    env.aperture = 2.8f;
    env.sensorWidth = 36.0f;
    env.motionBlur = 0.5f;
    env.whiteTemperature = 6500.0f;
    env.whiteTint = 0.0f;
    env.contrast = 1.0f;
    env.saturation = 1.0f;
    env.lift = Vec3{0.0f, 0.0f, 0.0f};
    env.gamma = Vec3{1.0f, 1.0f, 1.0f};
    env.gain = Vec3{1.0f, 1.0f, 1.0f};
    env.vignette = 0.4f;
    env.aberration = 0.0f;
    env.grain = 0.0f;

    env.atmosphere = false;
    env.rayleigh = 1.0f;
    env.mie = 1.0f;
    env.mieG = 0.8f;
    env.ozone = 1.0f;
    env.groundAlbedo = Vec3{0.3f, 0.3f, 0.3f};
    env.aerial = 1.0f;
    env.sunDisk = 1.0f;
}

bool readImport(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.done()) {
        message = "import needs a file";
        return false;
    }
    const std::string& path = r.word();
    if (!staysInsideFolder(path)) {
        message = "import: '" + path + "' reaches outside its folder through '..'";
        return false;
    }
    std::string err;
    if (path.find('\0') != std::string::npos) {
        // Never read under the name cut at the NUL; kept as written, like a missing file.
        log(LogLevel::Warn, "Level: cannot import \"%s\": a file name cannot hold a NUL byte",
            printableText(path).c_str());
        std::vector<std::string>& kept = p.scene.unresolvedImports;
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
    } else if (importGltf(path, p.assets, &err) == nullptr) {
        log(LogLevel::Warn, "Level: %s", printableText(err).c_str());
        // Kept for the writer: the file may be missing only for a moment.
        std::vector<std::string>& kept = p.scene.unresolvedImports;
        if (std::find(kept.begin(), kept.end(), path) == kept.end()) kept.push_back(path);
    }
    return true;
}

// Fixed order: each field is tried once, in turn; leftovers are ignored.
void readSun(LevelParse& p, LevelReader& r) {
    Sun& s = p.sun;
    s.direction = r.vec3();
    if (r.match("color")) s.color = r.vec3();
    if (r.match("intensity")) s.intensity = r.number();
    if (r.match("shadows")) s.shadowDistance = r.number();
    if (r.match("cascades")) s.cascades = r.integer();
    if (r.match("angle")) s.angle = r.number();
}

bool readEnvironment(LevelParse& p, LevelReader& r, std::string& message) {
    Environment& e = p.env;
    e.volumetricFog = false;
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "zenith") {
            e.zenith = r.vec3();
        } else if (w == "horizon") {
            e.horizon = r.vec3();
        } else if (w == "ground") {
            e.ground = r.vec3();
        } else if (w == "ambient") {
            e.ambient = r.number();
        } else if (w == "fog") {
            e.fogDensity = r.number();
            e.fogFalloff = r.number();
        } else if (w == "clouds") {
            e.clouds = r.number();
        } else if (w == "exposure") {
            e.exposure = r.number();
        } else if (w == "hdri") {
            if (r.done()) {
                message = "hdri needs a file";
                return false;
            }
            const std::string& path = r.word();
            if (!staysInsideFolder(path)) {
                message = "hdri: '" + path + "' reaches outside its folder through '..'";
                return false;
            }
            e.hdri = p.assets.loadSky(path, "Sky/" + stem(path), "Sky");
            e.hdriRotation = r.number();
            e.hdriIntensity = r.number();
        } else if (w == "ao") {
            e.ao = r.flag();
            e.aoRadius = r.number();
            e.aoIntensity = r.number();
        } else if (w == "volumetric") {
            e.volumetricFog = r.flag();
            e.fogAnisotropy = r.number();
            e.fogVolumeDistance = r.number();
        } else if (w == "fogalbedo") {
            e.fogAlbedo = r.vec3();
        } else if (w == "autoexposure") {
            e.autoExposure = r.flag();
            e.exposureMin = r.number();
            e.exposureMax = r.number();
            e.adaptSpeed = r.number();
        } else {
            message = "unknown environment field '" + w + "'";
            return false;
        }
    }
    resetPostAndAtmosphere(e);
    return true;
}

bool readPost(LevelParse& p, LevelReader& r, std::string& message) {
    Environment& e = p.env;
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "dof") {
            e.dof = r.flag();
            e.focusDistance = r.number();
            e.aperture = r.number();
            e.sensorWidth = r.number();
        } else if (w == "motionblur") {
            e.motionBlur = r.number();
        } else if (w == "white") {
            e.whiteTemperature = r.number();
            e.whiteTint = r.number();
        } else if (w == "grade") {
            e.contrast = r.number();
            e.saturation = r.number();
        } else if (w == "lift") {
            e.lift = r.vec3();
        } else if (w == "gamma") {
            e.gamma = r.vec3();
        } else if (w == "gain") {
            e.gain = r.vec3();
        } else if (w == "vignette") {
            e.vignette = r.number();
        } else if (w == "aberration") {
            e.aberration = r.number();
        } else if (w == "grain") {
            e.grain = r.number();
        } else {
            message = "unknown post field '" + w + "'";
            return false;
        }
    }
    return true;
}

bool readAtmosphere(LevelParse& p, LevelReader& r, std::string& message) {
    Environment& e = p.env;
    e.atmosphere = true;
    while (!r.done() && r.ok) {
        const std::string& w = r.word();
        if (w == "rayleigh") {
            e.rayleigh = r.number();
        } else if (w == "mie") {
            e.mie = r.number();
            e.mieG = r.number();
        } else if (w == "ozone") {
            e.ozone = r.number();
        } else if (w == "ground") {
            e.groundAlbedo = r.vec3();
        } else if (w == "aerial") {
            e.aerial = r.number();
        } else if (w == "sundisk") {
            e.sunDisk = r.number();
        } else {
            message = "unknown atmosphere field '" + w + "'";
            return false;
        }
    }
    return true;
}

bool readEntity(LevelParse& p, LevelReader& r, std::string& message) {
    if (r.done()) {
        message = "entity needs a name";
        return false;
    }
    const Entity e = p.scene.create(r.word(), Transform{});
    if (e == kNoEntity) {
        message = "too many entities";
        return false;
    }
    p.entities.push_back(e);
    p.current = e;
    return true;
}

// Runs the statement of `tokens` (token 0 is the keyword). False with `message` set.
bool readStatement(LevelParse& p, const std::vector<std::string>& tokens, std::string& message) {
    const std::string& keyword = tokens[0];
    LevelReader r;
    r.tokens = &tokens;
    bool fine = true;
    if (keyword == "import") {
        fine = readImport(p, r, message);
    } else if (keyword == "sun") {
        readSun(p, r);
    } else if (keyword == "environment") {
        fine = readEnvironment(p, r, message);
    } else if (keyword == "post") {
        fine = readPost(p, r, message);
    } else if (keyword == "atmosphere") {
        fine = readAtmosphere(p, r, message);
    } else if (keyword == "entity") {
        fine = readEntity(p, r, message);
    } else if (keyword == "end") {
        p.current = kNoEntity;
    } else if (p.current == kNoEntity) {
        message = "'" + keyword + "' outside an entity";
        return false;
    } else if (isComponentKeyword(keyword)) {
        fine = readComponent(p, keyword, r, message);
    } else {
        message = "unknown keyword '" + keyword + "'";
        return false;
    }
    if (!fine) return false;
    if (!r.ok) {
        message = "expected a number";
        return false;
    }
    return true;
}

}  // namespace

// --- Entry points ---

bool parseLevel(Scene& scene, Assets& assets, const std::string& text, Sun& sun, Environment& env,
                std::string* error) {
    LevelParse p{assets, Scene{}, sun, env, {}, kNoEntity};
    std::vector<std::string> tokens;
    std::string message;
    bool header = false;
    int line = 0;
    const std::string_view all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view content = all.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        splitLevelLine(content, tokens);
        if (tokens.empty()) continue;
        if (tokens[0] == "velko-level") {
            header = true;
            continue;
        }
        if (!header) return levelError(error, line, "not a Velko level (missing 'velko-level')");
        if (!readStatement(p, tokens, message)) return levelError(error, line, message);
    }
    if (!header) return levelError(error, line, "empty level");

    // Commit: the caller's previous world goes away with all its entities.
    scene.world = std::move(p.scene.world);
    scene.unresolvedImports = std::move(p.scene.unresolvedImports);
    scene.bobRests.clear();
    scene.time = 0.0;
    scene.particleLimitReported = false;
    sun = p.sun;
    env = p.env;
    return true;
}

bool loadLevel(const std::string& path, Scene& scene, Assets& assets, Sun& sun, Environment& env,
               std::string* error) {
    // A level is text: a file far larger than any level is refused before it is read.
    constexpr uint64_t kMaxLevelBytes = uint64_t(256) << 20;
    std::string why;
    const std::optional<std::string> text = readTextFile(path, kMaxLevelBytes, &why);
    if (!text) {
        if (why == "cannot open the file") why = openFailureReason(path);
        if (error != nullptr) *error = "cannot read " + printableText(path) + ": " + why;
        return false;
    }
    return parseLevel(scene, assets, *text, sun, env, error);
}

}  // namespace velko
