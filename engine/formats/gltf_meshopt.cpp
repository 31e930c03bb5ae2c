// EXT_meshopt_compression: buffer views whose bytes are stored compressed, decoded with
// meshoptimizer's decoders (its vertex, index and index-sequence codecs and its filters)
// into bytes of the view's own. meshoptimizer is included here only, and only its decoders
// are used.

#include "engine/formats/gltf_internal.h"

#include <meshoptimizer.h>

#include <limits>
#include <new>
#include <string>
#include <vector>

namespace velko::gltf {

namespace {

// Why the view's compressed data cannot be decoded as it says, or empty. Checked before the
// decoders run: they take their sizes on trust.
std::string meshoptProblem(const MeshoptView& m, size_t viewLength) {
    if (m.count == 0 || m.byteStride == 0) return "count and byteStride must be above 0";
    // The division comes first so the product cannot wrap, and the zero test above keeps it from
    // dividing by zero. A count of 100 with a stride of 12 passes only for a view of exactly 1200
    // bytes.
    if (m.count > std::numeric_limits<size_t>::max() / m.byteStride || m.count * m.byteStride != viewLength)
        return "count (" + std::to_string(m.count) + ") x byteStride (" + std::to_string(m.byteStride) +
               ") is not the view's byteLength (" + std::to_string(viewLength) + ")";
    if (m.mode == 0 && (m.byteStride % 4 != 0 || m.byteStride > 256))
        return "ATTRIBUTES needs a byteStride that is a multiple of 4 up to 256, not " + std::to_string(m.byteStride);
    // Any mode other than 0 or 1 ends up at the index sequence decoder, so both index codecs share
    // this rule.
    if (m.mode != 0 && m.byteStride != 2 && m.byteStride != 4)
        return "indices need a byteStride of 2 or 4, not " + std::to_string(m.byteStride);
    if (m.mode == 1 && m.count % 3 != 0) return "TRIANGLES needs a count that is a multiple of 3";
    if (m.filter != 0 && m.mode != 0) return "a filter applies to ATTRIBUTES only";
    if (m.filter == 1 && m.byteStride != 4 && m.byteStride != 8) return "OCTAHEDRAL needs a byteStride of 4 or 8";
    // Filter 3 has no test of its own: the ATTRIBUTES rule has already made its stride a multiple
    // of 4.
    if (m.filter == 2 && m.byteStride != 8) return "QUATERNION needs a byteStride of 8";
    return {};
}

}  // namespace

// Views are handled in file order and fail one by one: a view that cannot be decoded adds a
// warning, keeps its decoded fields as they were and costs no budget, and the loop goes on.
void decodeMeshoptViews(Document& doc, uint64_t maxBytes, std::vector<std::string>& warnings) {
    uint64_t budget = maxBytes;
    for (size_t i = 0; i < doc.bufferViews.size(); ++i) {
        BufferView& view = doc.bufferViews[i];
        const MeshoptView& m = view.meshopt;
        if (m.buffer < 0) continue;
        auto leaveOut = [&](const std::string& why) {
            warnings.push_back("bufferViews[" + std::to_string(i) + "].extensions.EXT_meshopt_compression: " + why +
                               "; the data it holds was left out");
        };
        // Two lengths are in play: view.byteLength is the decoded size, m.byteLength the
        // compressed one.
        std::string problem = meshoptProblem(m, view.byteLength);
        if (!problem.empty()) {
            leaveOut(problem);
            continue;
        }
        const std::vector<uint8_t>& source = doc.buffers[static_cast<size_t>(m.buffer)].data;
        // Subtracting after the first test avoids a sum that could wrap: with 100 source bytes and
        // an offset of 40, up to 60 bytes may be read.
        if (m.byteOffset > source.size() || m.byteLength > source.size() - m.byteOffset) {
            leaveOut("its compressed range lies outside buffers[" + std::to_string(m.buffer) + "]");
            continue;
        }
        if (view.byteLength > budget) {
            leaveOut("it decodes to more than the import's memory budget allows");
            continue;
        }
        // Decoding goes into a local buffer, so a decoder error halfway leaves nothing in the
        // view.
        std::vector<uint8_t> out;
        try {
            out.resize(view.byteLength);
        } catch (const std::bad_alloc&) {
            leaveOut("there is no memory for its " + std::to_string(view.byteLength) + " bytes");
            continue;
        }
        const unsigned char* in = source.data() + m.byteOffset;
        int result = -1;
        if (m.mode == 0)
            result = meshopt_decodeVertexBuffer(out.data(), m.count, m.byteStride, in, m.byteLength);
        else if (m.mode == 1)
            result = meshopt_decodeIndexBuffer(out.data(), m.count, m.byteStride, in, m.byteLength);
        else
            result = meshopt_decodeIndexSequence(out.data(), m.count, m.byteStride, in, m.byteLength);
        if (result != 0) {
            leaveOut("the compressed data is broken (decoder error " + std::to_string(result) + ")");
            continue;
        }
        // Filters rewrite the decoded bytes in place, so they must follow the decoder; 0 leaves
        // the bytes as they are.
        if (m.filter == 1) meshopt_decodeFilterOct(out.data(), m.count, m.byteStride);
        if (m.filter == 2) meshopt_decodeFilterQuat(out.data(), m.count, m.byteStride);
        if (m.filter == 3) meshopt_decodeFilterExp(out.data(), m.count, m.byteStride);
        // Cannot go below zero, since larger views were turned away above. With a budget of 1000,
        // views of 600, 500 and 300 bytes leave 400, skip the second, then leave 100.
        budget -= view.byteLength;
        view.decoded = std::move(out);
        view.hasDecoded = true;
    }
}

}  // namespace velko::gltf
