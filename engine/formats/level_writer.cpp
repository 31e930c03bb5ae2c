// Level writer: header, imports, settings lines and entity blocks, parents first.
#include "engine/formats/level.h"

#include "engine/formats/level_internal.h"
#include "engine/world/assets.h"
#include "engine/core/files.h"

#include <algorithm>
#include <map>
#include <set>

namespace velko {

namespace {

// The distinct glTF files of the meshes in use, in order of first use, then the imports the
// level named that could not be read (kept, so that a model missing for a moment survives).
std::vector<std::string> importPaths(Scene& scene, const Assets& assets) {
    std::vector<std::string> paths;
    auto add = [&paths](const std::string& path) {
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    };
    scene.world.each<MeshRenderer>([&](Entity, const MeshRenderer& mr) {
        const MeshAsset* entry = assets.meshEntryOf(mr.mesh);
        if (entry != nullptr && !entry->modelFile.empty()) add(entry->modelFile);
    });
    for (const std::string& path : scene.unresolvedImports) add(path);
    return paths;
}

void writeSun(std::string& out, const Sun& s) {
    out += "sun ";
    putVec3(out, s.direction);
    field(out, "color");
    putVec3(out, s.color);
    field(out, "intensity");
    putFloat(out, s.intensity);
    field(out, "shadows");
    putFloat(out, s.shadowDistance);
    field(out, "cascades");
    out += std::to_string(s.cascades);
    field(out, "angle");
    putFloat(out, s.angle);
    out += '\n';
}

void writeEnvironment(std::string& out, const Assets& assets, const Environment& e) {
    out += "environment zenith ";
    putVec3(out, e.zenith);
    field(out, "horizon");
    putVec3(out, e.horizon);
    field(out, "ground");
    putVec3(out, e.ground);
    field(out, "ambient");
    putFloat(out, e.ambient);
    field(out, "fog");
    putFloat(out, e.fogDensity);
    out += ' ';
    putFloat(out, e.fogFalloff);
    field(out, "clouds");
    putFloat(out, e.clouds);
    field(out, "exposure");
    putFloat(out, e.exposure);
    if (e.hdri != nullptr) {
        // The sky is saved by its file; when several entries hold it, the last one wins.
        const std::string* file = nullptr;
        for (const auto& t : assets.textures)
            if (t->texture.get() == e.hdri) file = &t->file;
        if (file != nullptr && !file->empty()) {
            field(out, "hdri");
            out += quoteString(*file);
            out += ' ';
            putFloat(out, e.hdriRotation);
            out += ' ';
            putFloat(out, e.hdriIntensity);
        }
    }
    field(out, "ao");
    putFlag(out, e.ao);
    out += ' ';
    putFloat(out, e.aoRadius);
    out += ' ';
    putFloat(out, e.aoIntensity);
    field(out, "autoexposure");
    putFlag(out, e.autoExposure);
    out += ' ';
    putFloat(out, e.exposureMin);
    out += ' ';
    putFloat(out, e.exposureMax);
    out += ' ';
    putFloat(out, e.adaptSpeed);
    if (e.volumetricFog) {
        out += "  volumetric 1 ";
        putFloat(out, e.fogAnisotropy);
        out += ' ';
        putFloat(out, e.fogVolumeDistance);
        field(out, "fogalbedo");
        putVec3(out, e.fogAlbedo);
    }
    out += '\n';
}

void writePost(std::string& out, const Environment& e) {
    out += "post dof ";
    putFlag(out, e.dof);
    out += ' ';
    putFloat(out, e.focusDistance);
    out += ' ';
    putFloat(out, e.aperture);
    out += ' ';
    putFloat(out, e.sensorWidth);
    field(out, "motionblur");
    putFloat(out, e.motionBlur);
    field(out, "white");
    putFloat(out, e.whiteTemperature);
    out += ' ';
    putFloat(out, e.whiteTint);
    field(out, "grade");
    putFloat(out, e.contrast);
    out += ' ';
    putFloat(out, e.saturation);
    field(out, "lift");
    putVec3(out, e.lift);
    field(out, "gamma");
    putVec3(out, e.gamma);
    field(out, "gain");
    putVec3(out, e.gain);
    field(out, "vignette");
    putFloat(out, e.vignette);
    field(out, "aberration");
    putFloat(out, e.aberration);
    field(out, "grain");
    putFloat(out, e.grain);
    out += '\n';
}

void writeAtmosphere(std::string& out, const Environment& e) {
    out += "atmosphere rayleigh ";
    putFloat(out, e.rayleigh);
    field(out, "mie");
    putFloat(out, e.mie);
    out += ' ';
    putFloat(out, e.mieG);
    field(out, "ozone");
    putFloat(out, e.ozone);
    field(out, "ground");
    putVec3(out, e.groundAlbedo);
    field(out, "aerial");
    putFloat(out, e.aerial);
    field(out, "sundisk");
    putFloat(out, e.sunDisk);
    out += '\n';
}

// Numbers every named entity so that each parent comes before its children: an entity's
// unnumbered ancestors are numbered first, root-most first. Iterative, so a deep chain
// cannot overflow the stack; a parent cycle (which the scene never makes) is cut where the
// walk meets itself.
void orderEntities(Scene& scene, std::map<Entity, uint32_t>& index, std::vector<Entity>& order) {
    const World& w = scene.world;
    std::vector<Entity> chain;
    std::set<Entity> inChain;
    w.each<Name>([&](Entity e, const Name&) {
        chain.clear();
        inChain.clear();
        Entity at = e;
        while (index.find(at) == index.end() && inChain.insert(at).second) {
            chain.push_back(at);
            const Transform* t = w.get<Transform>(at);
            if (t == nullptr || t->parent == kNoEntity || !w.alive(t->parent)) break;
            at = t->parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            index.emplace(*it, static_cast<uint32_t>(order.size()));
            order.push_back(*it);
        }
    });
}

}  // namespace

std::vector<Entity> levelEntityOrder(Scene& scene) {
    std::map<Entity, uint32_t> index;
    std::vector<Entity> order;
    orderEntities(scene, index, order);
    return order;
}

std::string serializeLevel(Scene& scene, const Assets& assets, const Sun& sun,
                           const Environment& env) {
    std::string out;
    out += "# Velko Engine level\n";
    out += "velko-level 1\n";
    for (const std::string& path : importPaths(scene, assets)) {
        out += "import ";
        out += quoteString(path);
        out += '\n';
    }
    writeSun(out, sun);
    writeEnvironment(out, assets, env);
    writePost(out, env);
    if (env.atmosphere) writeAtmosphere(out, env);

    std::map<Entity, uint32_t> index;
    std::vector<Entity> order;
    orderEntities(scene, index, order);
    for (const Entity e : order) {
        const Name* name = scene.world.get<Name>(e);
        out += "\nentity ";
        out += quoteString(name != nullptr ? name->value : std::string());
        out += '\n';
        writeComponents(out, scene, assets, e, index);
        out += "end\n";
    }
    return out;
}

std::string serializeRootEntity(Scene& scene, const Assets& assets, Entity e) {
    const Name* name = scene.world.get<Name>(e);
    if (name == nullptr) return {};
    const Transform* t = scene.world.get<Transform>(e);
    if (t != nullptr && t->parent != kNoEntity && scene.world.alive(t->parent)) return {};
    std::string out = "\nentity ";
    out += quoteString(name->value);
    out += '\n';
    writeComponents(out, scene, assets, e, {});  // no parent to number
    out += "end\n";
    return out;
}

bool saveLevel(const std::string& path, Scene& scene, const Assets& assets, const Sun& sun,
               const Environment& env) {
    const std::string text = serializeLevel(scene, assets, sun, env);
    return writeFile(path, text.data(), text.size());
}

}  // namespace velko
