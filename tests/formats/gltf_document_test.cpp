// The glTF document reader: container and JSON failures, the node tree's rules, buffers,
// URIs and base64, and accessor decoding with its bounds.
#include "engine/formats/gltf_internal.h"

#include "tests/formats/gltf_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

// Hands the string's bytes to parseMemory with an explicit size, so the length comes from the
// string and not from a terminator. Parsing alone opens no buffers, so tests that look at nodes,
// scenes or extensions can stop here, while accessor tests go on through load below.
gltf::Result parseText(const std::string& text, gltf::Document& doc) {
    return gltf::parseMemory(reinterpret_cast<const uint8_t*>(text.data()), text.size(), doc);
}

// Parses and loads the buffers of a text document.
gltf::Result load(const std::string& text, gltf::Document& doc) {
    // A failed parse is returned as it is and the buffers are not touched, so a test asserting
    // Success on load covers both steps.
    gltf::Result r = parseText(text, doc);
    // The model path is empty and no warning list is given, so this suits documents that carry
    // their bytes inside the text. Anything left out with a warning would go unnoticed here; tests
    // that care about warnings call loadBuffers themselves.
    if (r == gltf::Result::Success) r = gltf::loadBuffers(doc, "", nullptr, false);
    return r;
}

// Passes plain integers instead of enumerators, which pins the numeric value behind each name:
// reordering the Result codes breaks this test even if all callers still compile. The values 10
// and -1 show that a number with no name of its own gives the generic "error", not a read outside
// a table.
TEST(GltfReader, ResultNamesFollowTheCodes) {
    EXPECT_STREQ(gltf::resultName(0), "ok");
    EXPECT_STREQ(gltf::resultName(1), "data too short");
    EXPECT_STREQ(gltf::resultName(3), "invalid JSON");
    EXPECT_STREQ(gltf::resultName(4), "invalid glTF");
    EXPECT_STREQ(gltf::resultName(6), "file not found");
    EXPECT_STREQ(gltf::resultName(9), "legacy glTF 1.0");
    EXPECT_STREQ(gltf::resultName(10), "error");
    EXPECT_STREQ(gltf::resultName(-1), "error");
}

// Runs a table of documents through parsing and, if that succeeds, buffer loading, comparing both
// the result code and the whole message. The messages are matched to the last character, so
// rewording one in the reader, or the JSON parser's own wording that is passed through, means
// changing the table too.
TEST(GltfReader, RejectsBrokenDocumentsSayingWhereAndWhat) {
    // Each case: the result, and what the reader says (empty: nothing beyond the result's
    // name). Buffer failures come from loading the buffers, the rest from parsing.
    struct Case { const char* what; std::string text; gltf::Result result; std::string says; };
    // An unfinished object: it ends in a comma, so each case has to add at least one member and
    // the closing brace. It is 27 bytes long, which the byte positions depend on. In "not JSON
    // inside" the text "nodes":[{}, adds 12 more, so the stray ']' sits at offset 39, counted from
    // zero.
    const std::string v2 = "{\"asset\":{\"version\":\"2.0\"},";
    // A complete accessor without a buffer view, for cases that need a valid one ahead of the
    // fault. In "count a string" it takes index 0, so the message must name accessors[1]; in "a
    // channel without target" it lets the sampler's input and output resolve, so that the missing
    // target is what gets reported.
    const std::string accessor = "{\"componentType\":5126,\"count\":1,\"type\":\"VEC3\"}";
    // Each text keeps what surrounds its fault valid, so the expected message does not compete
    // with another. In "cycle", nodes 1, 2 and 3 form the ring 1 to 2 to 3 to 1 while node 0 stays
    // outside, and the report names nodes[1], the lowest index in the ring. In "short base64",
    // AAAA decodes to 3 bytes: enough for buffers[0], too few for the 6 of buffers[1], so the
    // message must carry index 1. Counts follow number: "1 scene", "no lights".
    const Case cases[] = {
        {"empty", "", gltf::Result::DataTooShort, "the file is empty"},
        {"not JSON", "{\"asset\":", gltf::Result::InvalidJson,
         "invalid JSON at byte 9: syntax error while parsing value - unexpected end of input; expected '[', '{', or "
         "a literal"},
        {"not JSON inside", v2 + "\"nodes\":[{},]}", gltf::Result::InvalidJson,
         "invalid JSON at byte 39: syntax error while parsing value - unexpected ']'; expected '[', '{', or a "
         "literal"},
        {"not an object", "[1,2]", gltf::Result::InvalidGltf, "expected a JSON object at the top, not an array"},
        {"version 1.0", "{\"asset\":{\"version\":\"1.0\"}}", gltf::Result::LegacyGltf, ""},
        {"1.0 object lists", v2 + "\"meshes\":{\"m\":{}}}", gltf::Result::LegacyGltf, ""},
        {"no version", "{\"asset\":{\"version\":\"abc\"}}", gltf::Result::InvalidGltf,
         "asset.version: \"abc\" is not a glTF version"},
        {"list of numbers", v2 + "\"nodes\":[1]}", gltf::Result::InvalidGltf, "nodes[0]: expected an object, not 1"},
        {"scenes not a list", v2 + "\"scenes\":5}", gltf::Result::InvalidGltf, "scenes: expected an array, not 5"},
        {"a scene of the wrong type", v2 + "\"scenes\":[[0]]}", gltf::Result::InvalidGltf,
         "scenes[0]: expected an object, not an array"},
        {"scene index a string", v2 + "\"scenes\":[{}],\"scene\":\"0\"}", gltf::Result::InvalidGltf,
         "scene: expected a whole number, not a string"},
        {"scene index out of range", v2 + "\"scenes\":[{}],\"scene\":2}", gltf::Result::InvalidGltf,
         "scene: scene 2 does not exist (the file has 1 scene)"},
        {"child out of range", v2 + "\"nodes\":[{\"children\":[5]}]}", gltf::Result::InvalidGltf,
         "nodes[0].children[0]: node 5 does not exist (the file has 1 node)"},
        {"negative index", v2 + "\"nodes\":[{\"mesh\":-1}]}", gltf::Result::InvalidGltf,
         "nodes[0].mesh: expected a whole number, not -1"},
        {"fractional index", v2 + "\"nodes\":[{\"children\":[0.5]}],\"scenes\":[]}", gltf::Result::InvalidGltf,
         "nodes[0].children[0]: expected a whole number, not 0.5"},
        {"two parents", v2 + "\"nodes\":[{\"children\":[2]},{\"children\":[2]},{}]}", gltf::Result::InvalidGltf,
         "nodes[2]: a child of both nodes[0] and nodes[1]"},
        {"child twice", v2 + "\"nodes\":[{\"children\":[1,1]},{}]}", gltf::Result::InvalidGltf,
         "nodes[0].children: lists node 1 twice"},
        {"own child", v2 + "\"nodes\":[{\"children\":[0]}]}", gltf::Result::InvalidGltf,
         "nodes[0]: a node is its own ancestor"},
        {"cycle", v2 + "\"nodes\":[{},{\"children\":[2]},{\"children\":[3]},{\"children\":[1]}]}",
         gltf::Result::InvalidGltf, "nodes[1]: a node is its own ancestor"},
        {"light of no kind",
         v2 + "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"area\"}]}}}",
         gltf::Result::InvalidGltf,
         "extensions.KHR_lights_punctual.lights[0].type: \"area\" is not a light type (directional, point or spot)"},
        {"node of a missing light", v2 + "\"nodes\":[{\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}]}",
         gltf::Result::InvalidGltf,
         "nodes[0].extensions.KHR_lights_punctual.light: light 0 does not exist (the file has no lights)"},
        {"instances from a missing accessor",
         v2 + "\"nodes\":[{\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":{\"SCALE\":3}}}}]}",
         gltf::Result::InvalidGltf,
         "nodes[0].extensions.EXT_mesh_gpu_instancing.attributes.SCALE: accessor 3 does not exist (the file has no "
         "accessors)"},
        {"Draco without a view",
         v2 + "\"meshes\":[{\"primitives\":[{\"extensions\":{\"KHR_draco_mesh_compression\":{\"attributes\":{}}}}]}]}",
         gltf::Result::InvalidGltf, "meshes[0].primitives[0].extensions.KHR_draco_mesh_compression.bufferView: missing"},
        {"morph target of a missing accessor",
         v2 + "\"meshes\":[{\"primitives\":[{\"targets\":[{\"POSITION\":2}]}]}]}", gltf::Result::InvalidGltf,
         "meshes[0].primitives[0].targets[0].POSITION: accessor 2 does not exist (the file has no accessors)"},
        {"weights not numbers", v2 + "\"meshes\":[{\"weights\":[0.5,\"x\"]}]}", gltf::Result::InvalidGltf,
         "meshes[0].weights[1]: expected a number, not a string"},
        {"variants not a list", v2 + "\"extensions\":{\"KHR_materials_variants\":{\"variants\":{}}}}",
         gltf::Result::InvalidGltf, "extensions.KHR_materials_variants.variants: expected an array, not an object"},
        {"a mapping to a missing variant",
         v2 + "\"materials\":[{}],\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"a\"}]}},"
              "\"meshes\":[{\"primitives\":[{\"extensions\":{\"KHR_materials_variants\":{\"mappings\":"
              "[{\"material\":0,\"variants\":[0,1]}]}}}]}]}",
         gltf::Result::InvalidGltf,
         "meshes[0].primitives[0].extensions.KHR_materials_variants.mappings[0].variants[1]: variant 1 does not exist "
         "(the file has 1 variant)"},
        {"a mapping to a missing material",
         v2 + "\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{}]}},\"meshes\":[{\"primitives\":"
              "[{\"extensions\":{\"KHR_materials_variants\":{\"mappings\":[{\"material\":0,\"variants\":[0]}]}}}]}]}",
         gltf::Result::InvalidGltf,
         "meshes[0].primitives[0].extensions.KHR_materials_variants.mappings[0].material: material 0 does not exist "
         "(the file has no materials)"},
        {"a mapping without variants",
         v2 + "\"materials\":[{}],\"meshes\":[{\"primitives\":[{\"extensions\":{\"KHR_materials_variants\":"
              "{\"mappings\":[{\"material\":0}]}}}]}]}",
         gltf::Result::InvalidGltf, "meshes[0].primitives[0].extensions.KHR_materials_variants.mappings[0].variants: missing"},
        {"meshopt mode of no kind",
         v2 + "\"buffers\":[{\"byteLength\":4}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":4,"
              "\"extensions\":{\"EXT_meshopt_compression\":{\"buffer\":0,\"byteLength\":4,\"byteStride\":4,"
              "\"count\":1,\"mode\":\"MESH\"}}}]}",
         gltf::Result::InvalidGltf,
         "bufferViews[0].extensions.EXT_meshopt_compression.mode: \"MESH\" is not a mode (ATTRIBUTES, TRIANGLES or "
         "INDICES)"},
        {"scene root twice", v2 + "\"nodes\":[{}],\"scenes\":[{\"nodes\":[0,0]}]}", gltf::Result::InvalidGltf,
         "scenes[0].nodes: lists node 0 twice"},
        {"count a string", v2 + "\"accessors\":[" + accessor + ",{\"componentType\":5126,\"count\":\"3\"}]}",
         gltf::Result::InvalidGltf, "accessors[1].count: expected a whole number, not a string"},
        {"count missing", v2 + "\"accessors\":[{\"componentType\":5126,\"type\":\"VEC3\"}]}",
         gltf::Result::InvalidGltf, "accessors[0].count: missing"},
        {"unknown component type", v2 + "\"accessors\":[{\"componentType\":5124,\"count\":1,\"type\":\"SCALAR\"}]}",
         gltf::Result::InvalidGltf,
         "accessors[0].componentType: 5124 is not a component type (5120, 5121, 5122, 5123, 5125 or 5126)"},
        {"unknown accessor type", v2 + "\"accessors\":[{\"componentType\":5126,\"count\":1,\"type\":\"VEC5\"}]}",
         gltf::Result::InvalidGltf,
         "accessors[0].type: \"VEC5\" is not an accessor type (SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3 or MAT4)"},
        {"sparse values missing", v2 + "\"bufferViews\":[],\"accessors\":[{\"componentType\":5126,\"count\":1,"
                                       "\"type\":\"SCALAR\",\"sparse\":{\"count\":1,\"indices\":{}}}]}",
         gltf::Result::InvalidGltf, "accessors[0].sparse.values: missing"},
        {"name not a string", v2 + "\"nodes\":[{\"name\":3}]}", gltf::Result::InvalidGltf,
         "nodes[0].name: expected a string, not 3"},
        {"an array where an object belongs", v2 + "\"materials\":[{},{\"pbrMetallicRoughness\":[]}]}",
         gltf::Result::InvalidGltf, "materials[1].pbrMetallicRoughness: expected an object, not an array"},
        {"a colour of three numbers", v2 + "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1]}}]}",
         gltf::Result::InvalidGltf, "materials[0].pbrMetallicRoughness.baseColorFactor: expected an array of 4 "
                                    "numbers, not 3"},
        {"a bad extension object", v2 + "\"materials\":[{\"extensions\":{\"KHR_materials_clearcoat\":[1]}}]}",
         gltf::Result::InvalidGltf, "materials[0].extensions.KHR_materials_clearcoat: expected an object, not an array"},
        {"a string inside an extension",
         v2 + "\"materials\":[{\"extensions\":{\"KHR_materials_emissive_strength\":{\"emissiveStrength\":\"x\"}}}]}",
         gltf::Result::InvalidGltf,
         "materials[0].extensions.KHR_materials_emissive_strength.emissiveStrength: expected a number, not a string"},
        {"a texture transform's offset",
         v2 + "\"textures\":[{}],\"materials\":[{\"normalTexture\":{\"index\":0,\"extensions\":"
              "{\"KHR_texture_transform\":{\"offset\":[1]}}}}]}",
         gltf::Result::InvalidGltf,
         "materials[0].normalTexture.extensions.KHR_texture_transform.offset: expected an array of 2 numbers, not 1"},
        {"an attribute's accessor", v2 + "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":4}}]}]}",
         gltf::Result::InvalidGltf,
         "meshes[0].primitives[0].attributes.POSITION: accessor 4 does not exist (the file has no accessors)"},
        {"a channel's sampler", v2 + "\"animations\":[{\"samplers\":[],\"channels\":[{\"sampler\":0,\"target\":{}}]}]}",
         gltf::Result::InvalidGltf,
         "animations[0].channels[0].sampler: sampler 0 does not exist (the animation has no samplers)"},
        {"a channel without target",
         v2 + "\"accessors\":[" + accessor + "],\"animations\":[{\"samplers\":[{\"input\":0,\"output\":0}],"
              "\"channels\":[{\"sampler\":0}]}]}",
         gltf::Result::InvalidGltf, "animations[0].channels[0].target: missing"},
        {"non-base64 buffer", v2 + "\"buffers\":[{\"byteLength\":4,\"uri\":\"data:text/plain,abcd\"}]}",
         gltf::Result::UnknownFormat, "buffers[0].uri: a data URI without \";base64,\""},
        {"remote buffer", v2 + "\"buffers\":[{\"byteLength\":4,\"uri\":\"http://example.org/a.bin\"}]}",
         gltf::Result::UnknownFormat, "buffers[0].uri: a web address (only files beside the model are read)"},
        {"bad base64", v2 + "\"buffers\":[{\"byteLength\":3,\"uri\":\"data:;base64,AB*D\"}]}", gltf::Result::IoError,
         "buffers[0].uri: the base64 data is broken or holds fewer than byteLength (3) bytes"},
        {"short base64",
         v2 + "\"buffers\":[{\"byteLength\":3,\"uri\":\"data:;base64,AAAA\"},{\"byteLength\":6,\"uri\":\"data:;base64,AAAA\"}]}",
         gltf::Result::IoError, "buffers[1].uri: the base64 data is broken or holds fewer than byteLength (6) bytes"},
    };
    // The document and the message are made anew for each case, so nothing left by one failure can
    // satisfy the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gltf::Document doc;
        std::string says;
        // Calls parseMemory directly because parseText does not pass on a message string.
        gltf::Result r = gltf::parseMemory(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), doc, &says);
        // Reached only by cases whose JSON and structure are acceptable, namely the buffer URI
        // ones at the end of the table. Both calls share the same message string, so whichever
        // step fails fills it.
        if (r == gltf::Result::Success) r = gltf::loadBuffers(doc, "", nullptr, false, &says);
        EXPECT_EQ(r, c.result);
        // For the legacy cases the expected text is empty, which checks that the reader leaves the
        // string untouched or clears it when the result's name already says it all.
        EXPECT_EQ(says, c.says);
    }
}

// Each broken container says which header field or chunk is wrong, what it should be and
// what it is, in the container's own words.
TEST(GltfReader, RejectsBrokenGlbContainersSayingWhereAndWhat) {
    // The length is not a multiple of four and the JSON chunk is written without padding, so the
    // byte counts in the table can be added up directly from the sizes here.
    const std::string json = "{\"asset\":{\"version\":\"2.0\"}}";  // 27 bytes
    const std::vector<uint8_t> bin(8, 0);
    // The 63 bytes are 12 of file header, 8 of JSON chunk header, 27 of JSON, 8 of BIN chunk
    // header and 8 of data. The third argument says whether a BIN chunk is written.
    const std::vector<uint8_t> whole = GltfFixture::glbBytes(json, bin, true);  // 63 bytes
    // Offset 47, where the BIN chunk's length field starts. Its type follows at 51 and its data at
    // 55.
    const size_t binHeader = 20 + json.size();
    // Returns a copy of the whole container with some bytes overwritten in place, so its size
    // stays 63 and only the patched field is wrong. The fields used are the total length at 8, the
    // JSON chunk's length at 12 and type at 16, and the same pair at binHeader. GLB numbers are
    // little-endian and these lengths are below 256, so changing the first byte is enough: 3F 00
    // 00 00 becomes 40 00 00 00, or 64. The patch must lie inside the container, since the copy
    // does not grow it.
    auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> out = whole;
        std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
        return out;
    };
    struct Case { const char* what; std::vector<uint8_t> bytes; gltf::Result result; std::string says; };
    // The expected numbers follow from the 63-byte layout. A JSON chunk claiming 255 bytes has 63
    // - 20 = 43 behind its header, and an empty one places the JSON error at offset 20, where its
    // data would begin. A chunk type made of printable characters is quoted as text ("XSON"),
    // while the bytes 1, 2, 3, 4 are shown as the little-endian number 0x04030201. Version 1
    // counts as legacy; any other version in the table is an unknown format.
    std::vector<Case> cases = {
        {"version 1", GltfFixture::glbBytes(json, bin, true, 1), gltf::Result::LegacyGltf, ""},
        {"version 3", GltfFixture::glbBytes(json, bin, true, 3), gltf::Result::UnknownFormat,
         "GLB version 3, only 2 is read"},
        {"version 0", GltfFixture::glbBytes(json, bin, true, 0), gltf::Result::UnknownFormat,
         "GLB version 0, only 2 is read"},
        {"version 0xffffffff", GltfFixture::glbBytes(json, bin, true, 0xFFFFFFFFu), gltf::Result::UnknownFormat,
         "GLB version 4294967295, only 2 is read"},
        {"cut short", std::vector<uint8_t>(whole.begin(), whole.end() - 1), gltf::Result::DataTooShort,
         "the GLB header says 63 bytes, the file has 62"},
        {"header cut", std::vector<uint8_t>(whole.begin(), whole.begin() + 8), gltf::Result::DataTooShort,
         "the GLB header needs 12 bytes, the file has 8"},
        {"whole, length one too many", with(8, {64}), gltf::Result::DataTooShort,
         "the GLB header says 64 bytes, the file has 63"},
        {"length below the chunk header", with(8, {16}), gltf::Result::DataTooShort,
         "the GLB header says 16 bytes, fewer than the 20 of the header and the JSON chunk's header"},
        {"first chunk BIN", with(16, {'B', 'I', 'N', 0}), gltf::Result::UnknownFormat, "chunk 0 must be JSON, found BIN"},
        {"first chunk junk", with(16, {'X', 'S', 'O', 'N'}), gltf::Result::UnknownFormat,
         "chunk 0 must be JSON, found \"XSON\""},
        {"second chunk JSON", with(binHeader + 4, {'J', 'S', 'O', 'N'}), gltf::Result::UnknownFormat,
         "chunk 1 must be BIN, found JSON"},
        {"second chunk binary junk", with(binHeader + 4, {1, 2, 3, 4}), gltf::Result::UnknownFormat,
         "chunk 1 must be BIN, found 0x04030201"},
        {"JSON chunk past the end", with(12, {0xFF}), gltf::Result::DataTooShort,
         "chunk 0 (JSON) says 255 bytes, only 43 follow its header"},
        {"JSON chunk empty", with(12, {0}), gltf::Result::InvalidJson,
         "chunk 0 (JSON) is empty: invalid JSON at byte 20: syntax error while parsing value - unexpected end of "
         "input; expected '[', '{', or a literal"},
        {"BIN chunk past the end", with(binHeader, {9}), gltf::Result::DataTooShort,
         "chunk 1 (BIN) says 9 bytes, only 8 follow its header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gltf::Document doc;
        std::string says;
        // Parsing alone has to find these faults: the header and chunk layout are checked before
        // any buffer is loaded.
        EXPECT_EQ(gltf::parseMemory(c.bytes.data(), c.bytes.size(), doc, &says), c.result);
        EXPECT_EQ(says, c.says);
    }
    gltf::Document good;
    // The unpatched container parses, which shows that the failures above come from the patched
    // bytes and not from the base. It also shows that a 27-byte JSON chunk is accepted without
    // padding, and so is a BIN chunk that no buffer refers to.
    EXPECT_EQ(gltf::parseMemory(whole.data(), whole.size(), good), gltf::Result::Success);

    // Broken JSON in the JSON chunk: the byte is counted from the start of the file, past the
    // 20 bytes of header and chunk header.
    const std::vector<uint8_t> brokenJson = GltfFixture::glbBytes("{\"asset\":}   ", bin, true);
    // In the text {"asset":} the closing brace is at offset 9, where a value was expected. Adding
    // the 20 bytes in front of the JSON gives the 29 looked for below.
    gltf::Document broken;
    std::string says;
    EXPECT_EQ(gltf::parseMemory(brokenJson.data(), brokenJson.size(), broken, &says), gltf::Result::InvalidJson);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The parser's explanation after the position is left open.
    EXPECT_EQ(says.rfind("chunk 0 (JSON): invalid JSON at byte 29: ", 0), 0u) << says;

    // The binary chunk must hold the first buffer's bytes; a buffer without a uri is one only
    // the BIN chunk can fill, in a .glb, as its first.
    const std::string oneBuffer = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":16}]}  ";
    // The first buffer asks for exactly the 8 bytes the BIN chunk has, so it loads and the failure
    // has to come from the second.
    const std::string twoBuffers =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":8},{\"byteLength\":8}]}";
    struct BufferCase {
        const char* what;
        std::vector<uint8_t> bytes;
        gltf::Result result;
        const char* says;
    };
    // The same lack of a uri gives different messages for a GLB without a BIN chunk and for a
    // plain .gltf. Since loadBuffers is given nothing but the document to tell them apart, parsing
    // must record which kind of container it read.
    const BufferCase bufferCases[] = {
        {"BIN chunk short of byteLength", GltfFixture::glbBytes(oneBuffer, bin, true), gltf::Result::DataTooShort,
         "buffers[0]: the binary chunk holds 8 bytes, byteLength says 16"},
        {"no BIN chunk", GltfFixture::glbBytes(oneBuffer, {}, false), gltf::Result::InvalidGltf,
         "buffers[0]: no uri, and the GLB has no BIN chunk to hold its bytes"},
        {"a second buffer without a uri", GltfFixture::glbBytes(twoBuffers, bin, true), gltf::Result::InvalidGltf,
         "buffers[1]: no uri (only buffers[0] may take the GLB's BIN chunk)"},
        {"a .gltf buffer without a uri", std::vector<uint8_t>(oneBuffer.begin(), oneBuffer.end()),
         gltf::Result::InvalidGltf, "buffers[0]: no uri (only the first buffer of a .glb may go without one)"},
    };
    for (const BufferCase& c : bufferCases) {
        SCOPED_TRACE(c.what);
        gltf::Document doc;
        std::string failure;
        // Parsing must succeed here, since what is missing or too short is checked against the
        // buffers only when they are loaded. ASSERT leaves the test at the first case that breaks
        // this, because a failed document would make the checks below meaningless.
        ASSERT_EQ(gltf::parseMemory(c.bytes.data(), c.bytes.size(), doc), gltf::Result::Success);
        EXPECT_EQ(gltf::loadBuffers(doc, "", nullptr, false, &failure), c.result);
        EXPECT_EQ(failure, c.says);
    }
}

// Follows one model file through its possible file failures: the model itself absent, then its
// buffer absent, then its buffer present but too short.
TEST(GltfReader, FilesMissingOrBuffersMissing) {
    gltf::Document doc;
    EXPECT_EQ(gltf::parseFile("/nonexistent/velko/model.gltf", doc), gltf::Result::FileNotFound);

    test::TempDir dir;
    // Without a folder to write to the remaining steps would fail for unrelated reasons, so the
    // test stops here.
    ASSERT_TRUE(dir.ok());
    const std::string text = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4,\"uri\":\"gone.bin\"}]}";
    test::writeBytes(dir / "m.gltf", text);
    // Succeeds although gone.bin does not exist, because parsing records the uri without opening
    // it.
    ASSERT_EQ(gltf::parseFile(dir / "m.gltf", doc), gltf::Result::Success);
    // The model's path is passed so that the buffer's uri can be resolved against the folder it
    // lies in. A well-formed uri whose file is absent is a failure, unlike a uri that may not be
    // followed, which gives a warning in the tests below.
    EXPECT_EQ(gltf::loadBuffers(doc, dir / "m.gltf", nullptr), gltf::Result::FileNotFound);

    // A file shorter than its byteLength.
    test::writeBytes(dir / "gone.bin", std::string("ab"));
    // Parses again into the same document before retrying, so the second load starts from a fresh
    // description of the buffers. This time the file is there with 2 bytes against a byteLength of
    // 4.
    ASSERT_EQ(gltf::parseFile(dir / "m.gltf", doc), gltf::Result::Success);
    EXPECT_EQ(gltf::loadBuffers(doc, dir / "m.gltf", nullptr), gltf::Result::DataTooShort);
}

TEST(GltfReader, BufferFilesArePercentDecodedAndKeptInTheFolder) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    test::writeBytes(dir / "my data.bin", std::string("\x01\x02\x03\x04", 4));
    // Three uris for three outcomes: "my%20data.bin" has to become "my data.bin" to match the file
    // written above, "..%2Fsecret.bin" becomes "../secret.bin" and leads out of the folder, and
    // the last is an absolute path. The second shows that the folder rule must be applied to the
    // decoded text, since as written it holds no slash.
    const std::string text =
        "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4,\"uri\":\"my%20data.bin\"},"
        "{\"byteLength\":4,\"uri\":\"..%2Fsecret.bin\"},{\"byteLength\":4,\"uri\":\"/etc/passwd\"}]}";
    test::writeBytes(dir / "m.gltf", text);
    gltf::Document doc;
    ASSERT_EQ(gltf::parseFile(dir / "m.gltf", doc), gltf::Result::Success);
    std::vector<std::string> warnings;
    // Loading succeeds even though two of the three buffers are refused: a uri that leads outside
    // the folder costs that buffer and a warning, not the whole model.
    ASSERT_EQ(gltf::loadBuffers(doc, dir / "m.gltf", &warnings), gltf::Result::Success);
    EXPECT_EQ(doc.buffers[0].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    // A refused buffer stays in the list with no data, so the indices that buffer views use do not
    // shift.
    EXPECT_TRUE(doc.buffers[1].data.empty());
    EXPECT_TRUE(doc.buffers[2].data.empty());
    // Must be an ASSERT, because the next line indexes the list.
    ASSERT_EQ(warnings.size(), 2u);
    // The warning quotes the uri as the file has it, still escaped, so that it can be found by
    // searching the model's text.
    EXPECT_NE(warnings[0].find("..%2Fsecret.bin"), std::string::npos) << warnings[0];
}

// A buffer URI that names no file beside the model is left out with a warning that names the
// buffer and says why: empty, holding a NUL byte (escaped or raw), or leading out.
TEST(GltfReader, BufferUrisThatNameNoFileAreLeftOutSayingWhy) {
    const struct {
        const char* uri;  // as written in the JSON
        std::string warning;
    } cases[] = {
        {"", "buffers[0].uri is empty and was left out"},
        {"ok.bin%00.png", "buffers[0].uri \"ok.bin%00.png\" holds a NUL byte and was left out"},
        {"ok\\u0000.bin", "buffers[0].uri \"ok\\x00.bin\" holds a NUL byte and was left out"},
        {"../up.bin", "buffers[0].uri \"../up.bin\" lies outside the model's folder and was left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        gltf::Document doc;
        const std::string text =
            std::string("{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":4,\"uri\":\"") + c.uri + "\"}]}";
        ASSERT_EQ(parseText(text, doc), gltf::Result::Success);
        std::vector<std::string> warnings;
        // These uris give Success and a warning, whereas web addresses and data URIs without
        // base64 fail the load with UnknownFormat, as the table of broken documents expects.
        EXPECT_EQ(gltf::loadBuffers(doc, "", &warnings, false), gltf::Result::Success);
        // Compares the whole list, so a second warning about the same buffer would fail as well.
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        EXPECT_TRUE(doc.buffers[0].data.empty());
    }
}

TEST(GltfReader, UriAndBase64Rules) {
    // %20 becomes a blank and %2f, with a lower-case digit, a slash. %zz has no hex digits and %4
    // ends too early, so both stay as written instead of failing the decode.
    EXPECT_EQ(gltf::decodeUri("a%20b%2fc%zz%4"), "a b/c%zz%4");
    struct PathCase { const char* path; bool safe; };
    // Two dots matter only as a whole path part, so "a..b.png" passes. "sub\\..\\x" is refused
    // although it would end up inside the folder again, so the rule is stricter than resolving the
    // path and looking where it lands. Backslash forms and drive letters are refused on every
    // platform, which keeps the answer the same wherever a model is opened.
    const PathCase paths[] = {
        {"tex.png", true},  {"sub/tex.png", true},  {"a..b.png", true},    {"../tex.png", false},
        {"sub/../../x", false}, {"sub\\..\\x", false}, {"/etc/passwd", false}, {"\\\\server\\x", false},
        {"C:/x.png", false}, {"", false},
    };
    for (const PathCase& c : paths) EXPECT_EQ(gltf::isSafeRelativePath(c.path), c.safe) << c.path;
    // Built with an explicit length, because a plain literal would be cut at the NUL and arrive as
    // the acceptable path "a".
    EXPECT_FALSE(gltf::isSafeRelativePath(std::string("a\0b", 3)));

    std::vector<uint8_t> out;
    // The arguments are the text, its length, the number of bytes wanted and the output. Four
    // characters carry 4 * 6 = 24 bits, exactly the 3 bytes of "Man".
    ASSERT_TRUE(gltf::decodeBase64("TWFu", 4, 3, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "Man");
    // Two bytes are 16 bits and need three characters, so the decoder is done before it reaches
    // the '='. The caller's byte count, not the padding, decides where decoding ends.
    ASSERT_TRUE(gltf::decodeBase64("TWE=", 4, 2, out));  // padding is not read
    EXPECT_EQ(std::string(out.begin(), out.end()), "Ma");
    EXPECT_FALSE(gltf::decodeBase64("TW E", 4, 3, out));  // a blank is not in the alphabet
    // The same text as above with one more byte asked for: now the fourth character is needed, and
    // it is the '='.
    EXPECT_FALSE(gltf::decodeBase64("TWE=", 4, 3, out));  // '=' cannot stand for data
    // Two characters give 12 bits, too few for the 24 wanted. The shortage is reported as a
    // failure, not filled up with zeros.
    EXPECT_FALSE(gltf::decodeBase64("TW", 2, 3, out));
}

// A name that is absent and a name that is empty are different things to the reader: the first
// leaves the optional unset, the second sets it to an empty string. Code that falls back to a
// made-up name has to choose which of the two it means.
TEST(GltfReader, NamesKeepAbsenceAndLoseControlCharacters) {
    gltf::Document doc;
    ASSERT_EQ(parseText("{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"Arm\\nentity evil\\r\\t\"},"
                        "{},{\"name\":\"\"}]}",
                        doc),
              gltf::Result::Success);
    ASSERT_TRUE(doc.nodes[0].name.has_value());
    // Each control character turns into one blank, so the newline separates the words and the
    // final carriage return and tab leave two blanks at the end. They are neither merged nor
    // trimmed.
    EXPECT_EQ(*doc.nodes[0].name, "Arm entity evil  ");
    EXPECT_FALSE(doc.nodes[1].name.has_value());
    ASSERT_TRUE(doc.nodes[2].name.has_value());
    EXPECT_EQ(*doc.nodes[2].name, "");
}

// A scene may list a node that is another's child: it is read (the importer draws it once,
// as a root, and says so), and noted with its scene.
TEST(GltfReader, SceneRootsThatAreChildrenAreNoted) {
    gltf::Document doc;
    // There is no asset member here, and the text still parses: a missing version is let through,
    // while one that is not a version, such as "abc", is refused.
    ASSERT_EQ(parseText("{\"nodes\":[{\"children\":[1]},{},{}],\"scenes\":[{\"nodes\":[0]},{\"nodes\":[2,1]}]}", doc),
              gltf::Result::Success);
    // One entry is expected: scene 1 lists node 1, which is a child of node 0. Node 0 in scene 0
    // and node 2 in scene 1 have no parent, so they are not noted.
    EXPECT_EQ(doc.childRoots, (std::vector<std::pair<int, int>>{{1, 1}}));
}

// KHR_materials_variants: the variants' names (one without a name is numbered) and each
// primitive's material per variant, the later mapping winning for a variant named twice.
TEST(GltfReader, MaterialVariantsAndTheirMappings) {
    gltf::Document doc;
    // The first mapping gives material 1 to variants 2 and 0, then the second gives material 2 to
    // variant 0 and replaces the earlier choice.
    ASSERT_EQ(parseText("{\"extensions\":{\"KHR_materials_variants\":{\"variants\":[{\"name\":\"Red\"},{},"
                        "{\"name\":\"Blue\"}]}},\"materials\":[{},{},{}],\"meshes\":[{\"primitives\":["
                        "{\"material\":0,\"extensions\":{\"KHR_materials_variants\":{\"mappings\":["
                        "{\"material\":1,\"variants\":[2,0]},{\"material\":2,\"variants\":[0]}]}}},{}]}]}",
                        doc),
              gltf::Result::Success);
    // The number in a made-up name is the variant's index from zero, so the second entry becomes
    // "Variant 1".
    EXPECT_EQ(doc.variants, (std::vector<std::string>{"Red", "Variant 1", "Blue"}));
    // Pairs of variant and material, in variant order and not in the order of the file, which
    // listed 2 before 0. Variant 1 has no mapping and so no entry; the primitive's own material 0
    // is not entered for it.
    EXPECT_EQ(doc.meshes[0].primitives[0].variantMaterials, (std::vector<std::pair<int, int>>{{0, 2}, {2, 1}}));
    EXPECT_TRUE(doc.meshes[0].primitives[1].variantMaterials.empty());
}

// Every extension object is counted by its name and the kind of object it sits on, wherever
// it is (on the file, nested in another extension); what "extras" holds is not an
// extension, and nothing deeper than any glTF object is walked.
TEST(GltfReader, ExtensionsAreCountedWhereTheySit) {
    std::string deep = "{}";
    // Wraps the object 40 times, each layer holding the previous one under "a" beside an extension
    // of its own. That goes well past the depth limit, so the test can tell where the counting
    // stops.
    for (int i = 0; i < 40; ++i) deep = "{\"a\":" + deep + ",\"extensions\":{\"DEEP\":{}}}";
    gltf::Document doc;
    // The deep object is put in twice, under the asset's "extras" and under "x". If the first were
    // walked, entries with a kind under "asset" would turn up and the comparison at the end would
    // fail.
    ASSERT_EQ(parseText("{\"extensions\":{\"X_root\":{\"y\":{\"extensions\":{\"X_inner\":{}}}}},"
                        "\"nodes\":[{\"extensions\":{\"X_node\":{}}},{\"extensions\":{\"X_node\":{}}},"
                        "{\"extras\":{\"extensions\":{\"NOT_ONE\":{}}}}],"
                        "\"materials\":[{\"normalTexture\":{\"index\":0,\"extensions\":{\"X_map\":{}}}}],"
                        "\"textures\":[{}],\"asset\":{\"version\":\"2.0\",\"extras\":" + deep + "},\"x\":" + deep + "}",
                        doc),
              gltf::Result::Success);
    // The key is the extension's name and the path to the object it sits on, with array indices
    // dropped. That is why X_node on two different nodes is one entry counted twice, and why the
    // file itself has the empty path.
    std::map<std::pair<std::string, std::string>, size_t> expected = {
        {{"X_root", ""}, 1},
        {{"X_inner", "extensions.X_root.y"}, 1},
        {{"X_node", "nodes"}, 2},
        {{"X_map", "materials.normalTexture"}, 1},
    };
    // The 40 deep objects outside "extras", down to the walk's limit of 16 levels.
    std::string kind = "x";
    // The file's own object is level 0 and "x" is level 1, so levels 1 to 15 are counted: 15
    // entries, from "x" to "x" followed by fourteen ".a".
    for (int level = 1; level < 16; ++level) {
        expected[{"DEEP", kind}] = 1;
        kind += ".a";
    }
    // The maps must be equal, so an unexpected entry, such as NOT_ONE or a sixteenth DEEP, fails
    // the test just as a missing one does.
    EXPECT_EQ(doc.extensionPlaces, expected);
}

TEST(GltfReader, NodeTransformsAndParents) {
    gltf::Document doc;
    // The matrix is written column by column, as glTF stores it, so the translation 5, 6, 7 is in
    // elements 12 to 14. The second node gives its transform as separate parts instead, and both
    // forms have to come out of localTransform.
    ASSERT_EQ(parseText("{\"nodes\":[{\"children\":[1],\"matrix\":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]},"
                        "{\"translation\":[1,2,3],\"rotation\":[0,0,0,2],\"scale\":[2,2,2]}]}",
                        doc),
              gltf::Result::Success);
    // The file lists only children; the parent index is worked out from those lists while parsing,
    // and -1 stands for a node that nobody lists.
    EXPECT_EQ(doc.nodes[1].parent, 0);
    EXPECT_EQ(doc.nodes[0].parent, -1);
    EXPECT_EQ(gltf::localTransform(doc.nodes[0]).translationPart(), (Vec3{5, 6, 7}));
    // T * R * S with the quaternion as written: (0,0,0,2) is not normalised.
    const Mat4 expected = Mat4::compose({1, 2, 3}, Quat{0, 0, 0, 2}, {2, 2, 2});
    EXPECT_EQ(gltf::localTransform(doc.nodes[1]), expected);
}

// Reads one element of each integer component type and checks the scale: a normalised value is
// divided by the largest value of its type, such as 127 for signed and 255 for unsigned bytes.
TEST(GltfReader, AccessorNormalisationTable) {
    GltfFixture f;
    const int8_t i8[] = {-128, 127, 0, 0};
    const uint8_t u8[] = {255, 0, 0, 0};
    const int16_t i16[] = {-32767, 0};
    const uint16_t u16[] = {65535, 0};
    const uint32_t u32[] = {7};
    struct Case { int view; int type; bool normalized; float expected; };
    const Case cases[] = {
        {f.view(i8, 4), 5120, true, -128.0f / 127.0f},  // unclamped: -1.0079
        {f.view(i8, 4), 5120, false, -128.0f},
        {f.view(u8, 4), 5121, true, 1.0f},
        {f.view(i16, 4), 5122, true, -1.0f},
        {f.view(u16, 4), 5123, true, 1.0f},
        {f.view(u32, 4), 5125, true, 0.0f},  // no normalised form for 32 bits
        {f.view(u32, 4), 5125, false, 7.0f},
    };
    // Adds the accessors in table order, so accessor i belongs to case i. The loop below and the
    // fixed index 6 at the end rely on this; a row inserted before the last one moves it.
    for (const Case& c : cases)
        f.accessor(c.view, c.type, 1, "SCALAR", c.normalized ? ",\"normalized\":true" : "");
    gltf::Document doc;
    ASSERT_EQ(load(f.gltf(""), doc), gltf::Result::Success);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::vector<float> out;
        int comps = 0;
        ASSERT_TRUE(gltf::readFloats(doc, static_cast<int>(i), out, comps));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_FLOAT_EQ(out[0], cases[i].expected);
    }
    // Floats read as integers give 0; integers keep their value.
    std::vector<uint32_t> ints;
    int comps = 0;
    // Accessor 6 is the last row, the 32-bit value read without normalising.
    ASSERT_TRUE(gltf::readUints(doc, 6, ints, comps));
    EXPECT_EQ(ints[0], 7u);
}

TEST(GltfReader, AccessorStrideMatrixPaddingAndZeros) {
    GltfFixture f;
    // Two VEC2 floats 16 bytes apart.
    const float strided[] = {1, 2, 99, 99, 3, 4, 99, 99};
    // With a stride of 16 the second element starts at float 4, so the values read are 1, 2 and
    // then 3, 4. A reader that ignored the stride would return 99s for the second element.
    const int sv = f.view(strided, sizeof strided, 16);
    f.accessor(sv, 5126, 2, "VEC2");
    // MAT2 of unsigned bytes: each 2-byte column padded to 4.
    const uint8_t mat2[] = {1, 2, 0xEE, 0xEE, 3, 4, 0xEE, 0xEE};
    // The second column begins at byte 4 and not at byte 2. Read as tightly packed, the matrix
    // would pick up the 0xEE filler, which is 238 as a float.
    f.accessor(f.view(mat2, sizeof mat2), 5121, 1, "MAT2");
    f.accessor(-1, 5126, 3, "VEC3");  // no view: zeros
    gltf::Document doc;
    ASSERT_EQ(load(f.gltf(""), doc), gltf::Result::Success);
    std::vector<float> out;
    int comps = 0;
    // The same vector is used for all three reads and must be replaced each time, not appended to:
    // the last comparison expects exactly nine zeros after two reads of four values.
    ASSERT_TRUE(gltf::readFloats(doc, 0, out, comps));
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
    ASSERT_TRUE(gltf::readFloats(doc, 1, out, comps));
    EXPECT_EQ(comps, 4);
    EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4}));
    ASSERT_TRUE(gltf::readFloats(doc, 2, out, comps));
    EXPECT_EQ(out, std::vector<float>(9, 0.0f));
}

TEST(GltfReader, SparseAccessorReplacesElements) {
    GltfFixture f;
    const std::vector<float> base = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    const int bv = f.view(base);
    const std::vector<uint16_t> indices = {2, 0};
    const int iv = f.view(indices);
    const std::vector<float> values = {9, 9, 9, 7, 7, 7};
    const int vv = f.view(values);
    // Values are paired with indices by position: element 2 receives 9, 9, 9 and element 0
    // receives 7, 7, 7. The indices are not in rising order, and the reader accepts that.
    const std::string sparse = ",\"sparse\":{\"count\":2,\"indices\":{\"bufferView\":" + std::to_string(iv) +
                               ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(vv) + "}}";
    f.accessor(bv, 5126, 3, "VEC3", sparse);
    f.accessor(-1, 5126, 3, "VEC3", sparse);  // on zeros
    // A sparse index past the element count breaks the accessor.
    const std::vector<uint16_t> badIndices = {3, 0};
    const int biv = f.view(badIndices);
    f.accessor(bv, 5126, 3, "VEC3",
               ",\"sparse\":{\"count\":2,\"indices\":{\"bufferView\":" + std::to_string(biv) +
                   ",\"componentType\":5123},\"values\":{\"bufferView\":" + std::to_string(vv) + "}}");
    gltf::Document doc;
    ASSERT_EQ(load(f.gltf(""), doc), gltf::Result::Success);
    std::vector<float> out;
    int comps = 0;
    ASSERT_TRUE(gltf::readFloats(doc, 0, out, comps));
    // Element 1 is not in the index list and keeps its 1, 1, 1 from the base view. In the accessor
    // without a view it keeps zeros.
    EXPECT_EQ(out, (std::vector<float>{7, 7, 7, 1, 1, 1, 9, 9, 9}));
    ASSERT_TRUE(gltf::readFloats(doc, 1, out, comps));
    EXPECT_EQ(out, (std::vector<float>{7, 7, 7, 0, 0, 0, 9, 9, 9}));
    EXPECT_FALSE(gltf::readFloats(doc, 2, out, comps));
    // The vector still held nine values from the previous read, so the failed read has to clear
    // it. A caller gets either the complete data or an empty vector, not a half-patched one.
    EXPECT_TRUE(out.empty());
}

TEST(GltfReader, AccessorsOutsideTheirDataFail) {
    GltfFixture f;
    const std::vector<float> data = {1, 2, 3, 4, 5, 6};
    const int v = f.view(data);
    // An accessor is measured as offset plus elements against its view. Six floats make a 24-byte
    // view, so two VEC3 of 12 bytes each fill it exactly and a third does not fit.
    f.accessor(v, 5126, 3, "VEC3");                  // 36 bytes from a 24-byte view
    f.accessor(v, 5126, 1, "VEC3", "", 16);          // offset 16 + 12 > 24
    f.accessor(v, 5126, 2, "VEC3");                  // fits exactly
    f.accessor(v, 5126, 9007199254740991ull, "VEC3");  // count that overflows any product
    f.accessor(-1, 5126, 9007199254740991ull, "MAT4");  // zeros no buffer could back
    // A view that runs past the end of its buffer.
    f.views.push_back("{\"buffer\":0,\"byteOffset\":8,\"byteLength\":100}");
    f.accessor(static_cast<int>(f.views.size() - 1), 5126, 1, "SCALAR");
    gltf::Document doc;
    // Loading accepts the document with all these faults in it: ranges are checked when an
    // accessor is read, so one bad accessor does not keep the others from being used.
    ASSERT_EQ(load(f.gltf(""), doc), gltf::Result::Success);
    std::vector<float> out;
    int comps = 0;
    EXPECT_FALSE(gltf::readFloats(doc, 0, out, comps));
    EXPECT_FALSE(gltf::readFloats(doc, 1, out, comps));
    // Succeeds between failing reads through the same vector, so a failure leaves nothing behind
    // that spoils the next read.
    EXPECT_TRUE(gltf::readFloats(doc, 2, out, comps));
    EXPECT_FALSE(gltf::readFloats(doc, 3, out, comps));
    EXPECT_FALSE(gltf::readFloats(doc, 4, out, comps));
    EXPECT_FALSE(gltf::readFloats(doc, 5, out, comps));
    // The last accessor is number 5. An index past the end gives false, like the other failures,
    // and does not reach into the list.
    EXPECT_FALSE(gltf::readFloats(doc, 99, out, comps));
}

}  // namespace
}  // namespace velko
