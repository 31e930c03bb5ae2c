// Level writer: header, imports, settings lines and entity blocks, parents first.
#include "engine/formats/level.h"

#include "engine/formats/gltf.h"
#include "engine/formats/level_files.h"
#include "engine/formats/level_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/core/files.h"

#include <algorithm>
#include <filesystem>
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

// One entity's block, from the blank line before "entity" to "end".
void writeEntityBlock(std::string& out, Scene& scene, const Assets& assets, Entity e, const std::string& name,
                      const std::map<Entity, uint32_t>& index) {
    out += "\nentity ";
    out += quoteString(name);
    out += '\n';
    writeComponents(out, scene, assets, e, index);
    out += "end\n";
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
        // The name the import was given, when the file's stem alone would not give it again
        // (another file of that stem had it first), and the size it places at.
        if (const Model* model = assets.modelBySource(path)) {
            if (model->name != modelNameForFile(path)) {
                out += " as ";
                out += quoteString(model->name);
            }
            if (model->importScale != 1.0f) {
                out += " scale ";
                putFloat(out, model->importScale);
            }
        }
        out += '\n';
    }
    writeSettings(out, assets, sun, env);

    std::map<Entity, uint32_t> index;
    std::vector<Entity> order;
    orderEntities(scene, index, order);
    for (const Entity e : order) {
        const Name* name = scene.world.get<Name>(e);
        writeEntityBlock(out, scene, assets, e, name != nullptr ? name->value : std::string(), index);
    }
    return out;
}

std::string serializeRootEntity(Scene& scene, const Assets& assets, Entity e) {
    const Name* name = scene.world.get<Name>(e);
    if (name == nullptr) return {};
    const Transform* t = scene.world.get<Transform>(e);
    if (t != nullptr && t->parent != kNoEntity && scene.world.alive(t->parent)) return {};
    std::string out;
    writeEntityBlock(out, scene, assets, e, name->value, {});  // no parent to number
    return out;
}

std::string portableFilePath(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty() || path[0] != '/') return path;
    std::error_code ec;
    const fs::path file = fs::weakly_canonical(fs::path(path), ec);
    if (ec) return path;
    for (const fs::path& base : {fs::current_path(ec), fs::path(dataRoot())}) {
        if (base.empty()) continue;
        std::error_code ec2;
        const fs::path folder = fs::weakly_canonical(fs::absolute(base, ec2), ec2);
        if (ec2) continue;
        const fs::path relative = file.lexically_relative(folder);
        if (!relative.empty() && *relative.begin() != ".." && relative.is_relative()) return relative.generic_string();
    }
    return path;
}

bool saveLevel(const std::string& path, Scene& scene, const Assets& assets, const Sun& sun,
               const Environment& env, std::string* error) {
    std::string text = serializeLevel(scene, assets, sun, env);
    // A level travels (another machine, version control): every file it names is written
    // relative to the working folder or the data root, and one that cannot be is refused.
    std::map<std::string, std::string> renamed;
    for (const LevelFile& f : levelFiles(text)) {
        if (f.path.empty() || f.path[0] != '/') continue;
        const std::string relative = portableFilePath(f.path);
        if (relative == f.path) {
            if (error != nullptr)
                *error = "the " + std::string(levelFileKindName(f.kind)) + " " + printableText(f.path) +
                         " lies outside the project, and a level names its files relative to it (import it "
                         "again to copy it into content/models, or move it into the project)";
            return false;
        }
        renamed[f.path] = relative;
    }
    if (!renamed.empty()) text = renameLevelFiles(text, renamed);
    return writeFile(path, text.data(), text.size(), error);
}

}  // namespace velko
