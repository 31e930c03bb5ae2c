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

bool saveLevel(const std::string& path, Scene& scene, const Assets& assets, const Sun& sun,
               const Environment& env, std::string* error) {
    const std::string text = serializeLevel(scene, assets, sun, env);
    return writeFile(path, text.data(), text.size(), error);
}

}  // namespace velko
