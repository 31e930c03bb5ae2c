// KHR_draco_mesh_compression: each compressed primitive decoded with libdraco into buffer
// views and accessors of the document's own, which the primitive then reads like any other.
// libdraco is included here only.

#include "engine/formats/gltf_internal.h"

#include <draco/compression/decode.h>
#include <draco/core/decoder_buffer.h>
#include <draco/mesh/mesh.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace velko::gltf {

namespace {

// The accessor type of `components` values per element.
AccessorType typeOfCount(int components) {
    switch (components) {
        case 1: return AccessorType::Scalar;
        case 2: return AccessorType::Vec2;
        case 3: return AccessorType::Vec3;
        default: return AccessorType::Vec4;
    }
}

// Appends `bytes` to the decoded buffer as a new view, and an accessor over it; returns the
// accessor's index.
int addAccessor(Document& doc, int buffer, std::vector<uint8_t> bytes, int componentType, size_t count,
                AccessorType type) {
    Buffer& b = doc.buffers[static_cast<size_t>(buffer)];
    while (b.data.size() % 4 != 0) b.data.push_back(0);
    BufferView view;
    view.buffer = buffer;
    view.byteOffset = b.data.size();
    view.byteLength = bytes.size();
    b.data.insert(b.data.end(), bytes.begin(), bytes.end());
    b.byteLength = b.data.size();
    doc.bufferViews.push_back(view);
    Accessor a;
    a.bufferView = static_cast<int>(doc.bufferViews.size() - 1);
    a.componentType = componentType;
    a.type = type;
    a.count = count;
    doc.accessors.push_back(a);
    return static_cast<int>(doc.accessors.size() - 1);
}

// The largest value of an unsigned or signed integer component type, for normalised data
// Draco holds as plain integers.
float normalScale(int componentType) {
    switch (componentType) {
        case kByte: return 127.0f;
        case kUnsignedByte: return 255.0f;
        case kShort: return 32767.0f;
        case kUnsignedShort: return 65535.0f;
        default: return 1.0f;
    }
}

// Decodes one primitive; false with the reason in *why. `budget` is what the decoded arrays
// may still take, bytes; it shrinks by what they take.
bool decodePrimitive(Document& doc, Primitive& prim, int buffer, uint64_t& budget, std::string* why) {
    size_t size = 0;
    const uint8_t* bytes = bufferViewData(doc, prim.draco.bufferView, &size);
    if (bytes == nullptr || size == 0) {
        *why = "its bufferView holds no data";
        return false;
    }
    draco::DecoderBuffer in;
    in.Init(reinterpret_cast<const char*>(bytes), size);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&in);
    if (!decoded.ok() || decoded.value() == nullptr) {
        *why = "the Draco data does not decode (" +
               cleanName(decoded.ok() ? std::string("no mesh") : decoded.status().error_msg_string()).substr(0, 120) +
               ")";
        return false;
    }
    const draco::Mesh& mesh = *decoded.value();
    const size_t points = mesh.num_points();
    const size_t faces = mesh.num_faces();
    const uint64_t needed = (uint64_t(points) * 16 + uint64_t(faces) * 12) * (prim.draco.attributes.size() + 1);
    if (needed > budget) {
        *why = "it decodes to more than the import's memory budget allows";
        return false;
    }
    budget -= needed;

    // Indices: three per face.
    std::vector<uint8_t> indexBytes(faces * 3 * sizeof(uint32_t));
    for (size_t f = 0; f < faces; ++f) {
        const draco::Mesh::Face& face = mesh.face(draco::FaceIndex(static_cast<uint32_t>(f)));
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = face[k].value();
            std::memcpy(&indexBytes[(f * 3 + static_cast<size_t>(k)) * 4], &v, 4);
        }
    }
    prim.indices = addAccessor(doc, buffer, std::move(indexBytes), kUnsignedInt, faces * 3, AccessorType::Scalar);

    for (const auto& [attribute, id] : prim.draco.attributes) {
        const draco::PointAttribute* att = mesh.GetAttributeByUniqueId(static_cast<uint32_t>(id));
        if (att == nullptr) {
            *why = "it names Draco attribute " + std::to_string(id) + ", which the data does not hold";
            return false;
        }
        const int components = att->num_components();
        if (components < 1 || components > 4) {
            *why = "Draco attribute " + std::to_string(id) + " has " + std::to_string(components) + " components";
            return false;
        }
        // The accessor the primitive names for this attribute says how the values read: joints
        // as integers, normalised integers as 0..1 (Draco may hold them unnormalised).
        int glTFType = kFloat;
        bool normalized = false;
        for (const Attribute& a : prim.attributes)
            if (a.semantic == attribute.semantic && a.set == attribute.set) {
                const Accessor& acc = doc.accessors[static_cast<size_t>(a.accessor)];
                glTFType = acc.componentType;
                normalized = acc.normalized;
            }
        const bool integers = attribute.semantic == Semantic::Joints;
        const float scale = normalized && !att->normalized() ? normalScale(glTFType) : 1.0f;
        std::vector<uint8_t> values(points * static_cast<size_t>(components) * 4);
        for (size_t p = 0; p < points; ++p) {
            const draco::AttributeValueIndex v = att->mapped_index(draco::PointIndex(static_cast<uint32_t>(p)));
            uint8_t* dst = &values[p * static_cast<size_t>(components) * 4];
            bool read = false;
            if (integers) {
                uint32_t out[4] = {0, 0, 0, 0};
                read = att->ConvertValue<uint32_t>(v, static_cast<int8_t>(components), out);
                std::memcpy(dst, out, static_cast<size_t>(components) * 4);
            } else {
                float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                read = att->ConvertValue<float>(v, static_cast<int8_t>(components), out);
                for (float& c : out) c /= scale;
                std::memcpy(dst, out, static_cast<size_t>(components) * 4);
            }
            if (!read) {
                *why = "Draco attribute " + std::to_string(id) + " does not convert";
                return false;
            }
        }
        const int accessor = addAccessor(doc, buffer, std::move(values), integers ? kUnsignedInt : kFloat, points,
                                         typeOfCount(components));
        bool replaced = false;
        for (Attribute& a : prim.attributes)
            if (a.semantic == attribute.semantic && a.set == attribute.set && a.semantic != Semantic::Other) {
                a.accessor = accessor;
                replaced = true;
            }
        if (!replaced && attribute.semantic != Semantic::Other) {
            Attribute added = attribute;
            added.accessor = accessor;
            prim.attributes.push_back(added);
        }
    }
    return true;
}

}  // namespace

void decodeDracoPrimitives(Document& doc, uint64_t maxBytes, std::vector<std::string>& warnings) {
    int buffer = -1;  // the buffer that holds every decoded array, made with the first
    uint64_t budget = maxBytes;
    for (size_t m = 0; m < doc.meshes.size(); ++m) {
        for (size_t p = 0; p < doc.meshes[m].primitives.size(); ++p) {
            Primitive& prim = doc.meshes[m].primitives[p];
            if (prim.draco.bufferView < 0) continue;
            if (buffer < 0) {
                doc.buffers.emplace_back();
                buffer = static_cast<int>(doc.buffers.size() - 1);
            }
            std::string why;
            bool decoded = false;
            try {
                decoded = decodePrimitive(doc, prim, buffer, budget, &why);
            } catch (const std::bad_alloc&) {
                why = "the decoder ran out of memory";
            }
            prim.draco.bufferView = -1;
            if (decoded) continue;
            // Left out: the primitive reads nothing, so it gives no mesh.
            prim.attributes.clear();
            prim.indices = -1;
            warnings.push_back("meshes[" + std::to_string(m) + "].primitives[" + std::to_string(p) +
                               "].extensions.KHR_draco_mesh_compression: " + why + "; the primitive was left out");
        }
    }
}

}  // namespace velko::gltf
