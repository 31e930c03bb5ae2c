// The glTF importer's names and reports: unique names for its assets, the memory an import
// will take (checked before anything is decoded), the extensions read and the lines that say
// what an import left out.
//
// Sections: Names, Memory estimate, Reports.

#include "engine/formats/gltf_import_internal.h"
#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/core/files.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velko::gltf_import {

// --- Names --------------------------------------------------------------------------------

// Unique names for one kind of asset, in file order: the first of equal names keeps it, the
// later ones get " 2", " 3", ... (skipping names the file uses itself), so that every mesh
// and image keeps its own data and a level naming the plain name still finds the first.
std::vector<std::string> uniqueNames(const std::vector<std::string>& raw) {
    std::set<std::string> taken(raw.begin(), raw.end());
    std::set<std::string> given;
    std::vector<std::string> out;
    out.reserve(raw.size());
    for (const std::string& r : raw) {
        if (given.insert(r).second) {
            out.push_back(r);
            continue;
        }
        std::string candidate;
        for (int n = 2;; ++n) {
            candidate = r + " " + std::to_string(n);
            if (taken.insert(candidate).second) break;
        }
        out.push_back(candidate);
    }
    return out;
}

void Importer::nameAssets() {
    std::vector<std::string> raw;
    for (size_t i = 0; i < data.meshes.size(); ++i)
        raw.push_back(data.meshes[i].name ? *data.meshes[i].name : "Mesh " + std::to_string(i));
    meshNames = uniqueNames(raw);
    raw.clear();
    for (size_t i = 0; i < data.images.size(); ++i) {
        const gltf::Image& image = data.images[i];
        if (image.name)
            raw.push_back(*image.name);
        else if (image.uri && image.bufferView < 0 && image.uri->compare(0, 5, "data:") != 0)
            raw.push_back(gltf::cleanName(stem(*image.uri)));
        else
            raw.push_back("Image " + std::to_string(i));
    }
    imageNames = uniqueNames(raw);
}

// --- Memory estimate ----------------------------------------------------------------------

// Bytes the meshes the nodes use, their instances and the skins' clips will take once decoded
// and placed, from the accessor counts alone (nothing is read). *largest names the part that
// asks for the most: a primitive with its accessor, an instanced node, a skin, or an
// animation with the skin that copies its keys.
uint64_t Importer::plannedBytes(std::string* largest) const {
    auto count = [&](int accessor) -> uint64_t {
        return accessor >= 0 && static_cast<size_t>(accessor) < data.accessors.size()
                   ? data.accessors[static_cast<size_t>(accessor)].count
                   : 0;
    };
    // Saturating sums: the counts come from the file.
    auto times = [](uint64_t n, uint64_t each) { return each != 0 && n > UINT64_MAX / each ? UINT64_MAX : n * each; };
    auto plus = [](uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; };
    uint64_t total = 0, most = 0;
    // One part's bytes; its name is made only when it is the largest so far.
    auto part = [&](uint64_t bytes, const auto& describe) {
        total = plus(total, bytes);
        if (bytes > most) {
            most = bytes;
            *largest = describe();
        }
    };
    auto mb = [](uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; };
    std::set<int> meshes;
    for (const gltf::Node& n : data.nodes)
        if (n.mesh >= 0) meshes.insert(n.mesh);
    for (int m : meshes) {
        const std::vector<gltf::Primitive>& prims = data.meshes[static_cast<size_t>(m)].primitives;
        for (size_t p = 0; p < prims.size(); ++p) {
            const gltf::Primitive& prim = prims[p];
            if (prim.mode < 0) continue;
            int position = -1;
            for (const gltf::Attribute& a : prim.attributes)
                if (a.semantic == gltf::Semantic::Position) position = a.accessor;
            const uint64_t vertices = count(position);
            // Strips and fans become lists of up to three indices per index.
            const uint64_t perIndex = prim.mode == gltf::kTriangleStrip || prim.mode == gltf::kTriangleFan ? 3 : 1;
            const uint64_t indices = times(prim.indices >= 0 ? count(prim.indices) : vertices, perIndex);
            // A morph target's three displacements per vertex, read and kept.
            const uint64_t morphs = times(times(vertices, prim.targets.size()), 3 * 12 * 2);
            const uint64_t bytes = plus(plus(times(vertices, kBytesPerVertex), times(indices, kBytesPerIndex)), morphs);
            part(bytes, [&] {
                std::string at = "meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) + "]: " +
                                 mb(bytes) + " for POSITION (accessors[" + std::to_string(position) + "], " +
                                 std::to_string(vertices) + " vertices)";
                if (prim.indices >= 0)
                    at += " and indices (accessors[" + std::to_string(prim.indices) + "], " + std::to_string(indices) + ")";
                if (!prim.targets.empty()) at += " with " + std::to_string(prim.targets.size()) + " morph targets";
                return at;
            });
        }
    }
    for (size_t n = 0; n < data.nodes.size(); ++n) {
        const gltf::Node& node = data.nodes[n];
        if (!node.instanced) continue;
        uint64_t places = 0;
        for (int a : {node.instanceTranslation, node.instanceRotation, node.instanceScale}) places = std::max(places, count(a));
        // Each instance places every primitive of the node's mesh (one, for a node without).
        const uint64_t meshes = std::max<uint64_t>(node.mesh >= 0 ? data.meshes[static_cast<size_t>(node.mesh)].primitives.size() : 0, 1);
        const uint64_t bytes = times(times(places, meshes), kBytesPerInstanceMesh);
        part(bytes, [&] {
            return "nodes[" + std::to_string(n) + "]: " + mb(bytes) + " for " + std::to_string(places) + " instances of " +
                   std::to_string(meshes) + (meshes == 1 ? " mesh" : " meshes");
        });
    }
    // Keys of an animation's channels on a node that `counts` takes.
    auto channelKeys = [&](const gltf::Animation& a, const auto& counts) {
        uint64_t keys = 0;
        for (const gltf::AnimationChannel& c : a.channels) {
            if (c.node < 0 || c.path == gltf::TargetPath::Other || !counts(c)) continue;
            const gltf::AnimationSampler& sm = a.samplers[static_cast<size_t>(c.sampler)];
            keys = plus(keys, std::max(count(sm.input), count(sm.output)));
        }
        return keys;
    };
    // Node animations copy the keys of the channels of unskinned nodes that are no joints once.
    std::set<int> anyJoint;
    for (const gltf::Skin& skin : data.skins) anyJoint.insert(skin.joints.begin(), skin.joints.end());
    for (size_t ai = 0; ai < data.animations.size(); ++ai) {
        const uint64_t keys = channelKeys(data.animations[ai], [&](const gltf::AnimationChannel& c) {
            return data.nodes[static_cast<size_t>(c.node)].skin < 0 && anyJoint.count(c.node) == 0;
        });
        const uint64_t bytes = times(keys, kBytesPerKey);
        part(bytes, [&] {
            return "animations[" + std::to_string(ai) + "]: " + mb(bytes) + " for " + std::to_string(keys) +
                   " keys of its node channels";
        });
    }
    for (size_t s = 0; s < data.skins.size(); ++s) {
        const gltf::Skin& skin = data.skins[s];
        const uint64_t own = plus(times(skin.joints.size(), kBytesPerJoint), times(count(skin.inverseBindMatrices), 64));
        part(own, [&] {
            return "skins[" + std::to_string(s) + "]: " + mb(own) + " for " + std::to_string(skin.joints.size()) +
                   " joints and accessors[" + std::to_string(skin.inverseBindMatrices) + "]";
        });
        const std::set<int> joints(skin.joints.begin(), skin.joints.end());
        // A skin whose joints hang under other nodes may take those nodes' channels too
        // (importSkins): every channel counts then.
        bool nested = false;
        for (int j : skin.joints) {
            const int up = data.nodes[static_cast<size_t>(j)].parent;
            nested = nested || (up >= 0 && joints.count(up) == 0);
        }
        for (size_t ai = 0; ai < data.animations.size(); ++ai) {
            const uint64_t keys = channelKeys(data.animations[ai], [&](const gltf::AnimationChannel& c) {
                const bool skinnedWeights = c.path == gltf::TargetPath::Weights &&
                                            data.nodes[static_cast<size_t>(c.node)].skin == static_cast<int>(s);
                return (joints.count(c.node) != 0 || skinnedWeights || nested) &&
                       (c.path != gltf::TargetPath::Weights || skinnedWeights);
            });
            const uint64_t bytes = times(keys, kBytesPerKey);
            part(bytes, [&] {
                return "animations[" + std::to_string(ai) + "]: " + mb(bytes) + " for " + std::to_string(keys) +
                       " keys of its channels, copied for skins[" + std::to_string(s) + "]";
            });
        }
    }
    return total;
}

// --- Reports ------------------------------------------------------------------------------

// "KHR_draco_mesh_compression, KHR_materials_sheen": the extensions the file lists as used (or
// required) that the importer reads, in kExtensionsRead's order; empty for none.
std::string Importer::extensionsRead() const {
    std::string out;
    for (const char* ext : kExtensionsRead) {
        const auto listed = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), ext) != names.end();
        };
        if (!listed(data.extensionsUsed) && !listed(data.extensionsRequired)) continue;
        if (!out.empty()) out += ", ";
        out += ext;
    }
    return out;
}

namespace {

// "3 nodes", "the file", "2 maps": `count` objects of the kind Document::extensionPlaces
// names by its path of member names.
std::string placesText(const std::string& kind, size_t count) {
    if (kind.empty()) return "the file";
    if (kind == "asset") return "the asset";
    static const struct {
        const char* kind;
        const char* one;
        const char* many;
    } kKinds[] = {
        {"scenes", "scene", "scenes"},
        {"nodes", "node", "nodes"},
        {"meshes", "mesh", "meshes"},
        {"meshes.primitives", "primitive", "primitives"},
        {"materials", "material", "materials"},
        {"textures", "texture", "textures"},
        {"images", "image", "images"},
        {"samplers", "sampler", "samplers"},
        {"accessors", "accessor", "accessors"},
        {"accessors.sparse", "sparse accessor", "sparse accessors"},
        {"bufferViews", "buffer view", "buffer views"},
        {"buffers", "buffer", "buffers"},
        {"skins", "skin", "skins"},
        {"cameras", "camera", "cameras"},
        {"animations", "animation", "animations"},
        {"animations.channels", "animation channel", "animation channels"},
        {"animations.channels.target", "animation channel target", "animation channel targets"},
        {"animations.samplers", "animation sampler", "animation samplers"},
        {"extensions.KHR_lights_punctual.lights", "light", "lights"},
    };
    const std::string n = std::to_string(count) + " ";
    for (const auto& k : kKinds)
        if (kind == k.kind) return n + (count == 1 ? k.one : k.many);
    // A texture reference (a material's "normalTexture", an extension's "sheenColorTexture").
    const size_t dot = kind.rfind('.');
    const std::string last = dot == std::string::npos ? kind : kind.substr(dot + 1);
    if (last.size() > 7 && last.compare(last.size() - 7, 7, "Texture") == 0) return n + (count == 1 ? "map" : "maps");
    return n + "at " + kind;
}

// True when any node record draws a mesh (triangles, lines or points).
bool hasMeshes(const Model& model) {
    return std::any_of(model.nodes.begin(), model.nodes.end(), [](const Model::Node& n) { return !n.meshes.empty(); });
}

}  // namespace

// One line for everything the import left out, and one warning when nothing can be drawn.
void Importer::reportLeftOut(const Model& model) {
    std::string list;
    auto item = [&](int count, const char* kind, const char* one, const char* many) {
        if (count == 0) return;
        if (!list.empty()) list += ", ";
        list += std::string(kind) + " (" + std::to_string(count) + " " + (count == 1 ? one : many) + ")";
    };
    item(leftOut.laterUvSets, "maps on a third or later uv set", "map", "maps");
    item(leftOut.basisuMaps, "KHR_texture_basisu images", "map", "maps");
    item(static_cast<int>(leftOut.animatedWebp.size()), "WebP animations (their first frame is drawn)", "image",
         "images");
    if (leftOut.badIndices > 0 && hasMeshes(model)) {
        // Once for the whole file, however many primitives: where the first one is. (When
        // nothing is left to draw, the line that says so gives the reason.)
        if (!list.empty()) list += ", ";
        list += "triangles with an index past their vertices (" + std::to_string(leftOut.badIndices) +
                (leftOut.badIndices == 1 ? " triangle" : " triangles") + ", the first in " + leftOut.firstBadIndices +
                ")";
    }
    item(leftOut.blendedTransmission, "KHR_materials_transmission on blended materials (drawn without it)",
         "material", "materials");
    // Every extension not read, by name, with the objects that carry it; a file with a great
    // many names gets the first few.
    constexpr int kNamedExtensions = 8;
    int named = 0;
    for (auto it = data.extensionPlaces.begin(); it != data.extensionPlaces.end();) {
        const std::string& ext = it->first.first;
        std::string places;
        for (; it != data.extensionPlaces.end() && it->first.first == ext; ++it) {
            // A texture with a KHR_texture_basisu image and another draws the other; without
            // one its maps are counted above.
            if (it->first.second == "textures" && ext == "KHR_texture_basisu") continue;
            places += (places.empty() ? "" : ", ") + placesText(it->first.second, it->second);
        }
        if (readExtension(ext) || places.empty() || named++ >= kNamedExtensions) continue;
        if (!list.empty()) list += ", ";
        list += ext + " (" + places + ")";
    }
    if (named > kNamedExtensions) list += ", " + std::to_string(named - kNamedExtensions) + " more extensions";
    if (!list.empty()) log(LogLevel::Warn, "Import: %s: left out: %s", path.c_str(), list.c_str());
    if (leftOut.overBudget > 0)
        log(LogLevel::Warn, "Import: %s: %d image%s left out: the import's memory budget of %llu MB is spent",
            path.c_str(), leftOut.overBudget, leftOut.overBudget == 1 ? "" : "s",
            static_cast<unsigned long long>(budget >> 20));
    if (leftOut.badKeyTimes > 0)
        log(LogLevel::Warn, "Import: %s: %d animation channel%s dropped: key times that are not finite or not in order",
            path.c_str(), leftOut.badKeyTimes, leftOut.badKeyTimes == 1 ? "" : "s");
    // The data not used, each in a warning of its own with its place and why; a file with a
    // great many gets the first few and their count.
    constexpr size_t kNamedData = 16;
    for (size_t i = 0; i < leftOut.notUsed.size() && i < kNamedData; ++i)
        log(LogLevel::Warn, "Import: %s: not used: %s", path.c_str(), leftOut.notUsed[i].c_str());
    if (leftOut.notUsed.size() > kNamedData)
        log(LogLevel::Warn, "Import: %s: %zu more data not used", path.c_str(), leftOut.notUsed.size() - kNamedData);

    if (hasMeshes(model)) return;
    const char* why = nullptr;
    if (data.meshes.empty())
        why = "the file has no meshes";
    else if (data.nodes.empty())
        why = "the file has no nodes";
    else if (std::none_of(nodeIndex.begin(), nodeIndex.end(),
                          [&](const auto& n) { return data.nodes[static_cast<size_t>(n.first)].mesh >= 0; }))
        why = "no node of its scene has a mesh";
    if (why != nullptr) {
        log(LogLevel::Warn, "Import: %s has nothing to draw: %s", path.c_str(), why);
        return;
    }
    // Every primitive the scene reaches was dropped: say why, reason by reason.
    static const char* const kReasons[] = {
        "",
        "of an unknown mode",
        "without POSITION",
        "whose POSITION cannot be read",
        "with no vertices",
        "whose indices cannot be read",
        "with fewer than three indices",
        "whose indices are out of range",
        "whose positions are not finite",
    };
    static_assert(std::size(kReasons) == static_cast<size_t>(gltf::NoMesh::Count));
    std::string reasons;
    for (size_t r = 1; r < leftOut.noMesh.size(); ++r) {
        const int count = leftOut.noMesh[r];
        if (count == 0) continue;
        if (!reasons.empty()) reasons += ", ";
        reasons += std::to_string(count) + (count == 1 ? " primitive " : " primitives ") + kReasons[r];
    }
    if (reasons.empty()) reasons = "its meshes have no primitives";
    log(LogLevel::Warn, "Import: %s has nothing to draw: no triangle survived (%s)", path.c_str(), reasons.c_str());
}

}  // namespace velko::gltf_import
