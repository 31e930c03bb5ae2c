// The glTF importer's skins and clips: a skeleton per skin with the clips that move its
// joints (and morph weights), and a one-joint skin per node that animations move.
//
// Sections: Channels, Skins, Node animations.

#include "engine/formats/gltf_import_internal.h"
#include "engine/formats/gltf_internal.h"
#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/skin.h"
#include "engine/world/transform_math.h"
#include "engine/core/log.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velko::gltf_import {

// --- Channels -----------------------------------------------------------------------------

namespace {

// "animations[0].channels[2] (translation of nodes[5])": where a channel is, for a message.
std::string channelPlace(const gltf::Document& data, const gltf::Animation& anim, const gltf::AnimationChannel& ch) {
    static const char* const kPaths[] = {"translation", "rotation", "scale", "weights", "another property"};
    const size_t a = static_cast<size_t>(&anim - data.animations.data());
    const size_t c = static_cast<size_t>(&ch - anim.channels.data());
    return "animations[" + std::to_string(a) + "].channels[" + std::to_string(c) + "] (" +
           kPaths[static_cast<size_t>(ch.path)] + " of nodes[" + std::to_string(ch.node) + "])";
}

const char* interpolationName(gltf::Interpolation i) {
    return i == gltf::Interpolation::Step ? "STEP" : i == gltf::Interpolation::Linear ? "LINEAR" : "CUBICSPLINE";
}

}  // namespace

// Reads one animation channel's keys into `out` (its path, interpolation, times and values;
// morph weights, `weightCount` per key, for a weights channel). False when its keys cannot be
// read, are too few for its values or are not numbers: the channel is then dropped (times
// that are not finite or go backwards are counted for the report, anything else is named in
// it with the channel's place). Outputs past those its keys need are named and not used.
bool Importer::readChannel(const gltf::Animation& anim, const gltf::AnimationChannel& ch, size_t weightCount,
                           AnimationClip::Channel& out) {
    const gltf::AnimationSampler& sampler = anim.samplers[static_cast<size_t>(ch.sampler)];
    out.path = static_cast<int>(ch.path);
    out.interpolation = static_cast<int>(sampler.interpolation);
    const std::string input = "accessors[" + std::to_string(sampler.input) + "]";
    const std::string output = "accessors[" + std::to_string(sampler.output) + "]";
    auto dropped = [&](const std::string& why) {
        notUsed(channelPlace(data, anim, ch), why + " (the channel is dropped)");
        return false;
    };

    // Key data that cannot be read, or fewer outputs than keys need, would make the sampler
    // read past its values: such a channel is dropped.
    std::vector<float> times;
    int timeComps = 0;
    if (!gltf::readFloats(data, sampler.input, times, timeComps)) return dropped("its key times (" + input + ") cannot be read");
    if (timeComps != 1) return dropped("its key times (" + input + ") are not single numbers");
    if (times.empty()) return dropped(input + " holds no key times");
    // Sampling searches the times: they must be numbers, in order.
    bool ordered = true;
    for (size_t i = 0; i < times.size() && ordered; ++i)
        ordered = std::isfinite(times[i]) && (i == 0 || times[i] >= times[i - 1]);
    if (!ordered) {
        ++leftOut.badKeyTimes;
        return false;
    }
    std::vector<float> values;
    int valueComps = 0;
    const size_t perKey = sampler.interpolation == gltf::Interpolation::CubicSpline ? 3 : 1;
    const bool weights = ch.path == gltf::TargetPath::Weights;
    if (weights && weightCount == 0) return false;  // the callers name such a channel
    const int want = weights ? 1 : ch.path == gltf::TargetPath::Rotation ? 4 : 3;
    if (!gltf::readFloats(data, sampler.output, values, valueComps)) return dropped("its outputs (" + output + ") cannot be read");
    if (valueComps != want)
        return dropped("its outputs (" + output + ") have " + std::to_string(valueComps) + " components, not " +
                       std::to_string(want));
    // Outputs per key: one (three for a cubic spline) of one weight per target, or one value.
    const size_t each = weights ? weightCount : 1;
    const size_t outputs = values.size() / static_cast<size_t>(valueComps) / each;
    const size_t needed = times.size() * perKey;
    if (outputs != needed) {
        std::string what = output + " holds " + std::to_string(values.size() / static_cast<size_t>(valueComps)) +
                           (weights ? " weights" : " outputs") + " where " + std::to_string(times.size()) + " " +
                           interpolationName(sampler.interpolation) + (times.size() == 1 ? " key" : " keys");
        if (weights) what += " of " + std::to_string(weightCount) + (weightCount == 1 ? " target" : " targets");
        what += " need " + std::to_string(needed * each);
        if (outputs < needed) return dropped(what);
        notUsed(channelPlace(data, anim, ch), what + " (the rest is not used)");
        values.resize(needed * each * static_cast<size_t>(valueComps));
    }
    // An output that is not a number would place the node nowhere (or spread to every vertex
    // a weight moves).
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); }))
        return dropped("its outputs (" + output + ") are not all finite numbers");

    out.times = std::move(times);
    if (weights) {
        out.weights = std::move(values);
        out.weightCount = static_cast<int>(weightCount);
        return true;
    }
    out.values.assign(needed, Vec4{});
    for (size_t e = 0; e < needed; ++e) element(values, valueComps, e, &out.values[e].x, 4);
    return true;
}

// A weights channel that is not played, named: its node's mesh has no morph targets, or the
// animation's clip plays an earlier weights channel for the same skin or node (a clip holds one).
void Importer::weightsNotPlayed(const gltf::Animation& anim, const gltf::AnimationChannel& ch, bool noTargets) {
    notUsed(channelPlace(data, anim, ch), noTargets ? "its node's mesh has no morph targets (the channel is dropped)"
                                                    : "the animation's weights for this node are played from an "
                                                      "earlier channel (the channel is dropped)");
}

// --- Skins --------------------------------------------------------------------------------

namespace {

// Entry and exit of every glTF node in a depth-first walk of the node forest, for ancestor
// tests: a is an ancestor of b when enter[a] < enter[b] and exit[b] <= exit[a]. The walk
// keeps its own stack (a deep chain stays off the call stack); the parser has made sure the
// parents form a forest.
struct NodeTour {
    std::vector<uint32_t> enter, exit;
    explicit NodeTour(const gltf::Document& data) {
        const size_t n = data.nodes.size();
        enter.assign(n, 0);
        exit.assign(n, 0);
        uint32_t clock = 0;
        std::vector<std::pair<size_t, size_t>> stack;  // (node, next child)
        for (size_t r = 0; r < n; ++r) {
            if (data.nodes[r].parent >= 0) continue;
            stack.emplace_back(r, 0);
            enter[r] = clock++;
            while (!stack.empty()) {
                auto& [node, next] = stack.back();
                const std::vector<int>& children = data.nodes[node].children;
                if (next < children.size()) {
                    const size_t c = static_cast<size_t>(children[next++]);
                    enter[c] = clock++;
                    stack.emplace_back(c, 0);
                } else {
                    exit[node] = clock++;
                    stack.pop_back();
                }
            }
        }
    }
    bool ancestor(size_t a, size_t b) const { return enter[a] < enter[b] && exit[b] <= exit[a]; }
};

// An empty clip named as animation `k` of the file is (its name, or "Clip k").
AnimationClip namedClip(const gltf::Animation& anim, size_t k) {
    AnimationClip clip;
    clip.name = anim.name ? *anim.name : "Clip " + std::to_string(k);
    return clip;
}

// Appends a joint to `sk` for `node`: its name, parent, rest pose (the node's transform) and
// inverse bind.
void addJoint(Skeleton& sk, const gltf::Node& node, std::string name, int parent, const Mat4& inverseBind) {
    sk.joints.push_back(std::move(name));
    sk.parents.push_back(parent);
    Vec3 t, s;
    Quat r;
    decomposeMatrix(gltf::localTransform(node), t, r, s);
    sk.rest.translations.push_back(t);
    sk.rest.rotations.push_back(r);
    sk.rest.scales.push_back(s);
    sk.inverseBind.push_back(inverseBind);
}

}  // namespace

void Importer::importSkins(Model& model, const std::vector<Mat4>& globals) {
    const NodeTour tour(data);
    // Nodes whose place can change: joints of any skin, and nodes a clip moves.
    std::set<int> anyJoint, animatedNodes;
    for (const gltf::Skin& skin : data.skins) anyJoint.insert(skin.joints.begin(), skin.joints.end());
    for (const gltf::Animation& anim : data.animations)
        for (const gltf::AnimationChannel& ch : anim.channels)
            if (ch.node >= 0 && ch.path != gltf::TargetPath::Weights && ch.path != gltf::TargetPath::Other)
                animatedNodes.insert(ch.node);
    // The model-space matrix of a glTF node the walk placed (the identity for one it did not).
    auto globalOf = [&](int node) {
        const auto it = nodeIndex.find(node);
        return it != nodeIndex.end() ? globals[static_cast<size_t>(it->second)] : Mat4::identity();
    };
    for (size_t si = 0; si < data.skins.size(); ++si) {
        const gltf::Skin& g = data.skins[si];
        auto skin = std::make_unique<Skin>();
        skin->name = name + "/" + (g.name ? *g.name : "Skin " + std::to_string(si));
        skin->source = group;
        Skeleton& sk = skin->skeleton;
        sk.root = Mat4::identity();

        std::map<int, int> jointOf;  // glTF node -> joint index (a node listed twice: the later)
        for (size_t j = 0; j < g.joints.size(); ++j) jointOf[g.joints[j]] = static_cast<int>(j);

        std::vector<float> inverseBinds;
        int ibComps = 0;
        bool haveInverseBinds = g.inverseBindMatrices >= 0 &&
                                gltf::readFloats(data, g.inverseBindMatrices, inverseBinds, ibComps) && ibComps == 16;
        const size_t inverseBindCount = haveInverseBinds ? inverseBinds.size() / 16 : 0;

        // Each joint's parent is its nearest ancestor in the node tree that is a joint of this
        // skin (plain nodes may lie between): the joints in the tree's order, on a stack of
        // the ones whose subtree the walk is in.
        const size_t jointCount = g.joints.size();
        std::vector<int> nearest(jointCount, -1);
        {
            std::vector<size_t> byTour;
            for (const auto& [node, j] : jointOf) byTour.push_back(static_cast<size_t>(node));
            std::sort(byTour.begin(), byTour.end(),
                      [&](size_t a, size_t b) { return tour.enter[a] < tour.enter[b]; });
            std::vector<size_t> open;
            std::map<int, int> nearestNode;  // glTF node -> its nearest joint ancestor's node
            for (size_t node : byTour) {
                while (!open.empty() && !tour.ancestor(open.back(), node)) open.pop_back();
                nearestNode[static_cast<int>(node)] = open.empty() ? -1 : static_cast<int>(open.back());
                open.push_back(node);
            }
            for (size_t j = 0; j < jointCount; ++j) {
                const int up = nearestNode[g.joints[j]];
                if (up >= 0) nearest[j] = jointOf[up];
            }
        }

        for (size_t j = 0; j < jointCount; ++j) {
            const gltf::Node& node = data.nodes[static_cast<size_t>(g.joints[j])];
            // Fewer inverse binds than joints: the joints past the end keep the identity.
            Mat4 ib;
            if (j < inverseBindCount)
                for (int k = 0; k < 16; ++k) ib.m[k] = inverseBinds[j * 16 + static_cast<size_t>(k)];
            addJoint(sk, node, node.name ? *node.name : "Joint " + std::to_string(j), nearest[j], ib);
            if (auto it = nodeIndex.find(g.joints[j]); it != nodeIndex.end())
                model.nodes[static_cast<size_t>(it->second)].joint = true;
        }

        // Parents first, in passes; joints in a parent cycle are never taken.
        std::vector<bool> taken(jointCount, false);
        for (bool progress = true; progress && sk.order.size() < jointCount;) {
            progress = false;
            for (size_t j = 0; j < jointCount; ++j) {
                if (taken[j]) continue;
                const int p = sk.parents[j];
                if (p == -1 || taken[static_cast<size_t>(p)]) {
                    taken[j] = true;
                    sk.order.push_back(static_cast<int>(j));
                    progress = true;
                }
            }
        }

        int rootParent = -1;  // the glTF node above the first parentless joint that has one
        for (size_t j = 0; j < jointCount; ++j) {
            if (sk.parents[j] != -1) continue;
            const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
            if (parentNode < 0) continue;
            if (auto it = nodeIndex.find(parentNode); it != nodeIndex.end()) {
                sk.root = globals[static_cast<size_t>(it->second)];
                rootParent = parentNode;
            }
            break;
        }
        // Every joint placed by its own place in the tree, when the joints hang under more
        // than that one node or plain nodes lie between joints (face and eye rigs).
        bool oneRoot = true;
        for (size_t j = 0; j < jointCount && oneRoot; ++j) {
            const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
            if (sk.parents[j] >= 0)
                oneRoot = parentNode == g.joints[static_cast<size_t>(sk.parents[j])];
            else
                oneRoot = parentNode < 0 || parentNode == rootParent || nodeIndex.count(parentNode) == 0;
        }
        if (!oneRoot) {
            sk.above.resize(jointCount);
            for (size_t j = 0; j < jointCount; ++j) {
                const int parentNode = data.nodes[static_cast<size_t>(g.joints[j])].parent;
                if (sk.parents[j] < 0) {
                    sk.above[j] = parentNode >= 0 ? globalOf(parentNode) : Mat4::identity();
                    continue;
                }
                const int jointNode = g.joints[static_cast<size_t>(sk.parents[j])];
                if (parentNode != jointNode) sk.above[j] = inverse(globalOf(jointNode)) * globalOf(parentNode);
            }
        }

        // A joint hanging under a node that moves (a joint of another skin, as in nested rigs,
        // or a node some clip moves, as an animated armature) must follow it. Then every node
        // above and between the skin's joints joins the skeleton as a joint of its own, after
        // the skin's (inverse bind identity, no vertex of the skin's): the skin's clips move
        // them as the other animators do theirs, and the whole chain is placed from the
        // model's root.
        bool follows = false;
        for (size_t j = 0; j < jointCount && !follows; ++j)
            for (int up = data.nodes[static_cast<size_t>(g.joints[j])].parent; up >= 0 && !follows;
                 up = data.nodes[static_cast<size_t>(up)].parent)
                follows = jointOf.count(up) == 0 && (anyJoint.count(up) != 0 || animatedNodes.count(up) != 0);
        if (follows) {
            std::vector<int> added;
            std::set<int> seen;
            for (size_t j = 0; j < jointCount; ++j)
                for (int up = data.nodes[static_cast<size_t>(g.joints[j])].parent; up >= 0;
                     up = data.nodes[static_cast<size_t>(up)].parent) {
                    if (jointOf.count(up) != 0 || !seen.insert(up).second) break;
                    added.push_back(up);
                }
            // Parents first: an ancestor enters the node tree's walk before its descendants.
            std::sort(added.begin(), added.end(), [&](int a, int b) {
                return tour.enter[static_cast<size_t>(a)] < tour.enter[static_cast<size_t>(b)];
            });
            for (int node : added) {
                const gltf::Node& n = data.nodes[static_cast<size_t>(node)];
                jointOf[node] = static_cast<int>(sk.joints.size());
                addJoint(sk, n, n.name ? *n.name : "Node " + std::to_string(node), -1, Mat4::identity());
            }
            // Every joint's parent is now its node's own parent (or none at the top).
            for (size_t j = 0; j < sk.joints.size(); ++j) {
                const int node = j < jointCount ? g.joints[j] : added[j - jointCount];
                const int up = data.nodes[static_cast<size_t>(node)].parent;
                const auto it = up >= 0 ? jointOf.find(up) : jointOf.end();
                sk.parents[j] = it != jointOf.end() ? it->second : -1;
            }
            sk.root = Mat4::identity();
            sk.above.clear();
            sk.order.clear();
            std::vector<bool> placed(sk.joints.size(), false);
            for (bool progress = true; progress && sk.order.size() < sk.joints.size();) {
                progress = false;
                for (size_t j = 0; j < sk.joints.size(); ++j) {
                    const int p = sk.parents[j];
                    if (placed[j] || (p != -1 && !placed[static_cast<size_t>(p)])) continue;
                    placed[j] = true;
                    sk.order.push_back(static_cast<int>(j));
                    progress = true;
                }
            }
        }

        // Morph weights of a skinned node with morph targets play with its skin's clips.
        auto weightsOf = [&](int node) -> size_t {
            if (node < 0) return 0;
            const gltf::Node& n = data.nodes[static_cast<size_t>(node)];
            if (n.skin != static_cast<int>(si) || n.mesh < 0) return 0;
            size_t count = 0;
            for (const gltf::Primitive& p : data.meshes[static_cast<size_t>(n.mesh)].primitives)
                count = std::max(count, p.targets.size());
            return count;
        };
        for (size_t k = 0; k < data.animations.size(); ++k) {
            const gltf::Animation& anim = data.animations[k];
            AnimationClip clip = namedClip(anim, k);
            bool weightsRead = false;
            for (const gltf::AnimationChannel& ch : anim.channels) {
                if (ch.node < 0) continue;
                AnimationClip::Channel c;
                if (ch.path == gltf::TargetPath::Weights) {
                    // Another skin's node, or an unskinned one (whose node animation plays it).
                    if (data.nodes[static_cast<size_t>(ch.node)].skin != static_cast<int>(si)) continue;
                    const size_t count = weightsOf(ch.node);
                    if (count == 0 || weightsRead) {
                        weightsNotPlayed(anim, ch, count == 0);
                        continue;
                    }
                    if (!readChannel(anim, ch, count, c)) continue;
                    weightsRead = true;
                    c.joint = -1;
                } else {
                    auto joint = jointOf.find(ch.node);
                    if (joint == jointOf.end()) continue;
                    if (ch.path != gltf::TargetPath::Translation && ch.path != gltf::TargetPath::Rotation &&
                        ch.path != gltf::TargetPath::Scale)
                        continue;
                    c.joint = joint->second;
                    if (!readChannel(anim, ch, 0, c)) continue;
                }
                if (!c.times.empty()) clip.duration = std::fmax(clip.duration, c.times.back());
                clip.channels.push_back(std::move(c));
            }
            if (!clip.channels.empty()) skin->clips.push_back(std::move(clip));
        }

        log(LogLevel::Info, "Imported skin %s: %zu joints, %zu clips", skin->name.c_str(), sk.joints.size(),
            skin->clips.size());
        assets.skins.push_back(std::move(skin));
        model.skins.push_back(assets.skins.back().get());
    }
}

// --- Node animations ----------------------------------------------------------------------

// Node animations: every node the file animates (translation, rotation, scale, and morph
// weights of an unskinned morphed mesh) that is no skin's joint gets a skin of its own, one
// joint (the node), with a clip per animation that moves it. A skinned node's transform does
// not place its mesh (its joints do), so its channels are not played.
void Importer::importNodeAnimations(Model& model, const std::vector<Mat4>& globals) {
    std::set<int> moved;  // unskinned glTF nodes some channel moves
    for (const gltf::Animation& anim : data.animations)
        for (const gltf::AnimationChannel& ch : anim.channels)
            if (ch.node >= 0 && ch.path != gltf::TargetPath::Other && data.nodes[static_cast<size_t>(ch.node)].skin < 0)
                moved.insert(ch.node);
    if (moved.empty()) return;
    std::map<size_t, int> fileNodeOf;  // record -> glTF node
    for (const auto& [fileNode, record] : nodeIndex) fileNodeOf[static_cast<size_t>(record)] = fileNode;
    std::vector<std::string> rawNames;
    std::vector<size_t> animated;  // records that some channel moves, in record order
    for (const auto& [record, fileNode] : fileNodeOf) {
        if (model.nodes[record].joint || moved.count(fileNode) == 0) continue;
        animated.push_back(record);
        rawNames.push_back(model.nodes[record].name);
    }
    if (animated.empty()) return;
    const std::vector<std::string> names = uniqueNames(rawNames);
    for (size_t a = 0; a < animated.size(); ++a) {
        const size_t i = animated[a];
        Model::Node& rec = model.nodes[i];
        const int fileNode = fileNodeOf[i];
        const gltf::Node& node = data.nodes[static_cast<size_t>(fileNode)];
        size_t weightCount = 0;
        if (node.mesh >= 0)
            for (const gltf::Primitive& p : data.meshes[static_cast<size_t>(node.mesh)].primitives)
                weightCount = std::max(weightCount, p.targets.size());

        auto skin = std::make_unique<Skin>();
        skin->name = name + "/" + names[a] + " (node)";
        skin->source = group;
        skin->node = true;
        Skeleton& sk = skin->skeleton;
        sk.joints = {rec.name};
        sk.parents = {-1};
        sk.order = {0};
        sk.inverseBind = {Mat4::identity()};
        sk.rest.translations = {rec.position};
        sk.rest.rotations = {rec.rotation};
        sk.rest.scales = {rec.scale};
        // The node's entity hangs from its nearest ancestor that has one (a bare joint has
        // none): what lies between that entity and the node's parent goes in front.
        sk.root = Mat4::identity();
        int32_t up = rec.parent;
        while (up >= 0 && model.nodes[static_cast<size_t>(up)].joint && model.nodes[static_cast<size_t>(up)].meshes.empty())
            up = model.nodes[static_cast<size_t>(up)].parent;
        if (up != rec.parent) {
            const Mat4 parentGlobal = rec.parent >= 0 ? globals[static_cast<size_t>(rec.parent)] : Mat4::identity();
            sk.root = up >= 0 ? inverse(globals[static_cast<size_t>(up)]) * parentGlobal : parentGlobal;
        }

        for (size_t k = 0; k < data.animations.size(); ++k) {
            const gltf::Animation& anim = data.animations[k];
            AnimationClip clip = namedClip(anim, k);
            bool weightsRead = false;
            for (const gltf::AnimationChannel& ch : anim.channels) {
                if (ch.node != fileNode || ch.path == gltf::TargetPath::Other) continue;
                const bool weights = ch.path == gltf::TargetPath::Weights;
                if (weights && (weightsRead || weightCount == 0)) {
                    weightsNotPlayed(anim, ch, weightCount == 0);
                    continue;
                }
                if (weights && node.skin >= 0) continue;
                if (!weights && node.skin >= 0) continue;
                AnimationClip::Channel c;
                c.joint = weights ? -1 : 0;
                if (!readChannel(anim, ch, weights ? weightCount : 0, c)) continue;
                weightsRead = weightsRead || weights;
                if (!c.times.empty()) clip.duration = std::fmax(clip.duration, c.times.back());
                clip.channels.push_back(std::move(c));
            }
            if (!clip.channels.empty()) skin->clips.push_back(std::move(clip));
        }
        if (skin->clips.empty()) continue;  // every channel was dropped
        // The weights alone, for the node's meshes on entities of their own.
        std::unique_ptr<Skin> weightsOnly;
        if (rec.meshes.size() > 1 || !rec.instances.empty()) {
            for (const AnimationClip& clip : skin->clips) {
                if (!clip.hasWeights()) continue;
                if (weightsOnly == nullptr) {
                    weightsOnly = std::make_unique<Skin>();
                    weightsOnly->name = name + "/" + names[a] + " (weights)";
                    weightsOnly->source = group;
                    weightsOnly->node = true;
                }
                AnimationClip copy;
                copy.name = clip.name;
                copy.duration = clip.duration;
                for (const AnimationClip::Channel& c : clip.channels)
                    if (c.path == 3) copy.channels.push_back(c);
                weightsOnly->clips.push_back(std::move(copy));
            }
        }
        log(LogLevel::Info, "Imported node animation %s: %zu clips", skin->name.c_str(), skin->clips.size());
        assets.skins.push_back(std::move(skin));
        rec.animation = assets.skins.back().get();
        if (weightsOnly != nullptr) {
            assets.skins.push_back(std::move(weightsOnly));
            rec.weightsAnimation = assets.skins.back().get();
        }
    }
}

}  // namespace velko::gltf_import
