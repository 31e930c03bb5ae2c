// libFuzzer entry point: arbitrary bytes through the glTF document reader, as GLB or JSON by
// their first four bytes, then through everything the importer asks of a parsed document:
// buffer loading ("data:" URIs only; file buffers are left out so no input reads the disk),
// the compressed data's decoders (meshopt views, Draco primitives, WebP images) within a
// budget, every accessor (morph targets' and decoded ones included) as floats and as
// integers, node transforms, light and instancing fields, buffer views of images and the URI
// rules. Crashes, leaks, undefined behaviour, oversized allocations or a decoder taking more
// than its budget are findings.

#include "engine/formats/gltf_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// What the decoders may make, over the whole input (the importer's budget is larger; this
// keeps a run within the fuzzer's memory limit).
constexpr uint64_t kDecodeBudget = uint64_t(64) << 20;
// The largest WebP side decoded (the importer asks the driver's).
constexpr int kMaxWebpSide = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velko;
    gltf::Document doc;
    std::string why;
    const gltf::Result parsed = gltf::parseMemory(data, size, doc, &why);
    // A refusal of the JSON or of the document's structure says where and what.
    if ((parsed == gltf::Result::InvalidJson || parsed == gltf::Result::InvalidGltf) && why.empty()) __builtin_trap();
    if (parsed != gltf::Result::Success) return 0;
    std::vector<std::string> warnings;
    if (gltf::loadBuffers(doc, "", &warnings, false, &why) != gltf::Result::Success) return 0;

    // The decoders run as the importer runs them: meshopt views first (a Draco buffer view
    // may be one), then Draco primitives, each within the budget.
    gltf::decodeMeshoptViews(doc, kDecodeBudget, warnings);
    uint64_t decoded = 0;
    for (const gltf::BufferView& view : doc.bufferViews) decoded += view.decoded.size();
    if (decoded > kDecodeBudget) __builtin_trap();
    const size_t buffersBefore = doc.buffers.size();
    gltf::decodeDracoPrimitives(doc, kDecodeBudget, warnings);
    decoded = 0;
    for (size_t b = buffersBefore; b < doc.buffers.size(); ++b) decoded += doc.buffers[b].data.size();
    if (decoded > kDecodeBudget) __builtin_trap();

    std::vector<float> floats;
    std::vector<uint32_t> uints;
    int components = 0;
    for (size_t i = 0; i < doc.accessors.size(); ++i) {
        const int index = static_cast<int>(i);
        if (gltf::readFloats(doc, index, floats, components)) {
            // A successful read holds whole elements.
            if (components < 1 || floats.size() % static_cast<size_t>(components) != 0) __builtin_trap();
        } else if (!floats.empty()) {
            __builtin_trap();  // a failed read returns nothing
        }
        if (gltf::readUints(doc, index, uints, components)) {
            if (components < 1 || uints.size() % static_cast<size_t>(components) != 0) __builtin_trap();
        } else if (!uints.empty()) {
            __builtin_trap();
        }
    }
    for (const gltf::Node& node : doc.nodes) {
        const Mat4 m = gltf::localTransform(node);
        (void)m;
        // A node's light names one of the file's lights, its instances' fields accessors.
        if (node.light >= static_cast<int>(doc.lights.size())) __builtin_trap();
        for (int a : {node.instanceTranslation, node.instanceRotation, node.instanceScale})
            if (a >= static_cast<int>(doc.accessors.size())) __builtin_trap();
        // Parents come from the children lists: every link must point back.
        if (node.parent >= 0) {
            bool found = false;
            for (int c : doc.nodes[static_cast<size_t>(node.parent)].children)
                if (&doc.nodes[static_cast<size_t>(c)] == &node) found = true;
            if (!found) __builtin_trap();
        }
    }
    for (const gltf::Image& image : doc.images) {
        size_t bytes = 0;
        const uint8_t* pixels = image.bufferView >= 0 ? gltf::bufferViewData(doc, image.bufferView, &bytes) : nullptr;
        if (pixels != nullptr && gltf::isWebp(pixels, bytes)) {
            gltf::DecodedWebp webp;
            if (gltf::decodeWebp(pixels, bytes, kMaxWebpSide, webp)) {
                if (webp.width < 1 || webp.height < 1 || webp.width > kMaxWebpSide || webp.height > kMaxWebpSide ||
                    webp.pixels.size() != static_cast<size_t>(webp.width) * static_cast<size_t>(webp.height) * 4)
                    __builtin_trap();
            } else if (webp.error.empty()) {
                __builtin_trap();  // a refusal says why
            }
        }
        if (image.uri) gltf::isSafeRelativePath(gltf::decodeUri(*image.uri));
    }
    return 0;
}
