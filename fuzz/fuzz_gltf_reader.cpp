// libFuzzer entry point: arbitrary bytes through the glTF document reader, as GLB or JSON by
// their first four bytes, then through everything the importer asks of a parsed document:
// buffer loading ("data:" URIs only; file buffers are left out so no input reads the disk),
// every accessor as floats and as integers, node transforms, buffer views of images and the
// URI rules. Crashes, leaks, undefined behaviour or oversized allocations are findings.

#include "engine/formats/gltf_internal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
        if (image.bufferView >= 0) gltf::bufferViewData(doc, image.bufferView, &bytes);
        if (image.uri) gltf::isSafeRelativePath(gltf::decodeUri(*image.uri));
    }
    return 0;
}
