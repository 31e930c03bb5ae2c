// glTF files made to hurt: key times that are not numbers, and files that would decode to far
// more memory than their size could hold (meshes, morph targets, instances, animations).
#include "engine/formats/gltf.h"

#include "engine/world/model.h"
#include "engine/world/assets.h"
#include "engine/world/skin.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

void put24(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF chunk: its id, size and data, padded to an even length.
void putChunk(std::vector<uint8_t>& out, const char* id, const std::vector<uint8_t>& data) {
    out.insert(out.end(), id, id + 4);
    GltfFixture::put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) out.push_back(0);
}

std::vector<uint8_t> riffWebp(const std::vector<uint8_t>& chunks) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    GltfFixture::put32(out, static_cast<uint32_t>(chunks.size() + 4));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// A two-frame animated WebP of 2 x 2 texels, its first frame red.
std::vector<uint8_t> animatedWebp() {
    std::vector<uint8_t> chunks, vp8x = {0x02 | 0x10, 0, 0, 0}, anim(6, 0);
    put24(vp8x, 1);
    put24(vp8x, 1);
    putChunk(chunks, "VP8X", vp8x);
    putChunk(chunks, "ANIM", anim);
    for (uint8_t red : {255, 0}) {
        const uint8_t texels[16] = {red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255, red, 0, 0, 255};
        uint8_t* encoded = nullptr;
        const size_t size = WebPEncodeLosslessRGBA(texels, 2, 2, 8, &encoded);
        // The frame's data is the still image's VP8L chunk.
        std::vector<uint8_t> frame;
        for (uint32_t v : {0u, 0u, 1u, 1u, 100u}) put24(frame, v);
        frame.push_back(0);
        frame.insert(frame.end(), encoded + 12, encoded + size);
        WebPFree(encoded);
        putChunk(chunks, "ANMF", frame);
    }
    return riffWebp(chunks);
}

class HostileGltfGl : public GlFixture {
protected:
    test::TempDir dir;
    Assets assets;

    // Writes and imports `text`; the warnings and errors it logged go to *lines.
    Model* import(const std::string& file, const std::string& text, std::vector<std::string>* lines,
                  std::string* error = nullptr) {
        test::writeBytes(dir / file, text);
        const size_t mark = logHistory().size();
        Model* m = importGltf(dir / file, assets, error);
        lines->clear();
        for (size_t i = mark; i < logHistory().size(); ++i)
            if (logHistory()[i].level >= static_cast<int>(LogLevel::Warn)) lines->push_back(logHistory()[i].text);
        return m;
    }
};

// One joint (node 0) of one skin, and an animation whose channels all move it; each channel
// has its own key times.
TEST_F(HostileGltfGl, KeyTimesThatAreNotNumbersOrGoBackwardsDropTheirChannel) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const float nan = std::nanf(""), inf = INFINITY;
    const std::vector<std::vector<float>> keyTimes = {{0, 1}, {0, nan}, {0, inf}, {nan, 1}, {1, 0}, {0, 0.5f, 0.5f}};
    const int moves = f.floats({0, 0, 0, 1, 0, 0, 2, 0, 0}, 3, "VEC3");
    std::string samplers, channels;
    for (size_t i = 0; i < keyTimes.size(); ++i) {
        const int times = f.floats(keyTimes[i], 1, "SCALAR");
        samplers += std::string(i ? "," : "") + "{\"input\":" + std::to_string(times) +
                    ",\"output\":" + std::to_string(moves) + "}";
        channels += std::string(i ? "," : "") + "{\"sampler\":" + std::to_string(i) +
                    ",\"target\":{\"node\":0,\"path\":\"translation\"}}";
    }
    const std::string text = f.gltf("\"nodes\":[{\"name\":\"Bone\"}],\"skins\":[{\"joints\":[0]}],"
                                    "\"animations\":[{\"samplers\":[" + samplers + "],\"channels\":[" + channels + "]}]");
    std::vector<std::string> lines;
    Model* m = import("Keys.gltf", text, &lines);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->skins.size(), 1u);
    ASSERT_EQ(m->skins[0]->clips.size(), 1u);
    // The first and the last (equal neighbours are allowed) keep their channels.
    const AnimationClip& clip = m->skins[0]->clips[0];
    ASSERT_EQ(clip.channels.size(), 2u);
    EXPECT_EQ(clip.channels[0].times, keyTimes[0]);
    EXPECT_EQ(clip.channels[1].times, keyTimes[5]);
    EXPECT_FLOAT_EQ(clip.duration, 1.0f);
    const std::string dropped = "Import: " + (dir / "Keys.gltf") +
                                ": 4 animation channels dropped: key times that are not finite or not in order";
    EXPECT_NE(std::find(lines.begin(), lines.end(), dropped), lines.end()) << ::testing::PrintToString(lines);
}

// A few kilobytes that would decode to gigabytes: accessors without data may have any count,
// and nothing stops many primitives from reading one, or many skins from copying the keys of
// every animation. Such a file is refused before anything is decoded; its message says why.
TEST_F(HostileGltfGl, FilesThatWouldDecodeToFarMoreThanTheirSizeAreRefused) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string big = std::to_string(f.accessor(-1, gltf::kFloat, 20000000, "VEC3"));
    const std::string keys = std::to_string(f.accessor(-1, gltf::kFloat, 20000000, "SCALAR"));
    const std::string small = std::to_string(f.accessor(-1, gltf::kFloat, 300000, "VEC3"));
    const std::string tri = std::to_string(f.accessor(-1, gltf::kFloat, 3, "VEC3"));
    const std::string million = std::to_string(f.accessor(-1, gltf::kFloat, 1000000, "VEC3"));
    const std::string fourTriangles = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + tri + "}},{\"attributes\":{\"POSITION\":" + tri +
                                      "}},{\"attributes\":{\"POSITION\":" + tri + "}},{\"attributes\":{\"POSITION\":" + tri + "}}]}";
    std::string prims, skins, channels, samplers, targets;
    for (int i = 0; i < 100; ++i) {
        const std::string k = std::to_string(i);
        prims += std::string(i ? "," : "") + "{\"attributes\":{\"POSITION\":" + big + "}}";
        targets += std::string(i ? "," : "") + "{\"POSITION\":" + small + ",\"NORMAL\":" + small + "}";
        skins += std::string(i ? "," : "") + "{\"joints\":[0]}";
        samplers += std::string(i ? "," : "") + "{\"input\":" + keys + ",\"output\":" + big + "}";
        channels += std::string(i ? "," : "") + "{\"sampler\":" + k + ",\"target\":{\"node\":0,\"path\":\"scale\"}}";
    }
    struct Case {
        const char* what;
        std::string members;
        std::string largest;
    };
    const Case cases[] = {
        {"100 primitives on one accessor without data",
         "\"meshes\":[{\"primitives\":[" + prims + "]}],\"nodes\":[{\"mesh\":0}]",
         "; the most asks meshes[0].primitives[0]: 5187 MB for POSITION (accessors[" + big + "], 20000000 vertices)"},
        {"100 skins x 100 channels",
         "\"nodes\":[{}],\"skins\":[" + skins + "],\"animations\":[{\"samplers\":[" + samplers +
             "],\"channels\":[" + channels + "]}]",
         "; the most asks animations[0]: 91552 MB for 2000000000 keys of its channels, copied for skins[0]"},
        {"100 morph targets of one accessor without data",
         "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + small + "},\"targets\":[" + targets +
             "]}]}],\"nodes\":[{\"mesh\":0}]",
         "; the most asks meshes[0].primitives[0]: 2137 MB for POSITION (accessors[" + small +
             "], 300000 vertices) with 100 morph targets"},
        {"20 million instances of an accessor without data",
         "\"nodes\":[{\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":{\"TRANSLATION\":" + big + "}}}}]",
         "; the most asks nodes[0]: 39062 MB for 20000000 instances of 1 mesh"},
        {"a million instances of a mesh of four primitives (each instance places all four)",
         "\"meshes\":[" + fourTriangles + "],\"nodes\":[{\"mesh\":0,\"extensions\":{\"EXT_mesh_gpu_instancing\":"
         "{\"attributes\":{\"TRANSLATION\":" + million + "}}}}]",
         "; the most asks nodes[0]: 7812 MB for 1000000 instances of 4 meshes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = f.gltf(c.members);
        std::vector<std::string> lines;
        std::string error;
        EXPECT_EQ(import("Huge.gltf", text, &lines, &error), nullptr);
        const std::string start = "cannot read " + (dir / "Huge.gltf") + ": its meshes, instances and animations would take more than ";
        EXPECT_EQ(error.rfind(start, 0), 0u) << error;
        EXPECT_NE(error.find(" MB of memory, more than a file of " + std::to_string(text.size()) + " bytes can need (at most 512 MB)"),
                  std::string::npos)
            << error;
        // And which part asks for the most.
        EXPECT_NE(error.find(c.largest), std::string::npos) << error;
        EXPECT_EQ(lines, std::vector<std::string>{"Import: " + error});
    }
    EXPECT_TRUE(assets.meshes.empty());
    EXPECT_TRUE(assets.skins.empty());
}

// Images that cannot be read are left out, each in one warning, with where (images[i] and its
// field) and why; they used to say only "an image in X could not be loaded", and a URI holding
// a NUL byte or nothing at all was said to lie outside the model's folder. A KTX2 image says
// what it is, the list of formats read names WebP, a WebP over the texel limit says so with
// its count, and an animated WebP is drawn as its first frame.
TEST_F(HostileGltfGl, ImagesThatCannotBeReadSayWhichAndWhy) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string pos = std::to_string(f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3"));
    f.views.push_back("{\"buffer\":0,\"byteOffset\":0,\"byteLength\":100000}");  // past the buffer's end
    const std::string pastTheBuffer = std::to_string(f.views.size() - 1);
    std::vector<std::string> images = {
        "{\"uri\":\"\"}",
        "{\"uri\":\"a%00.png\"}",
        "{\"uri\":\"a\\u0000.png\"}",
        "{\"uri\":\"data:image/png;base64,@@@@\"}",
        "{\"uri\":\"data:image/png;base64,\"}",
        "{\"bufferView\":" + pastTheBuffer + ",\"mimeType\":\"image/png\"}",
    };
    // Kinds of image the importer does not read, and a lossless WebP header of 16383 x 16383
    // texels (within the driver's 16384 a side, not within the decoders' 2^26 texels).
    const std::vector<uint8_t> ktx2 = {0xAB, 'K', 'T', 'X', ' ', '2', '0', 0xBB, '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    std::vector<uint8_t> vp8l;
    putChunk(vp8l, "VP8L", {0x2F, 0xFE, 0xBF, 0xFF, 0x0F, 0, 0, 0});
    const std::vector<uint8_t> hugeWebp = riffWebp(vp8l);
    for (const std::vector<uint8_t>* bytes : {&ktx2, &gif, &hugeWebp})
        images.push_back("{\"bufferView\":" + std::to_string(f.view(*bytes)) + ",\"mimeType\":\"image/png\"}");
    // An animation is drawn as its first frame, said in the "left out" line.
    images.push_back("{\"bufferView\":" + std::to_string(f.view(animatedWebp())) + ",\"mimeType\":\"image/webp\"}");
    std::string list[5];  // images, textures, materials, meshes, nodes
    for (size_t i = 0; i < std::size(images); ++i) {
        const std::string k = std::to_string(i), comma = i ? "," : "";
        list[0] += comma + images[i];
        list[1] += comma + "{\"source\":" + k + "}";
        list[2] += comma + "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + k + "}}}";
        list[3] += comma + "{\"primitives\":[{\"attributes\":{\"POSITION\":" + pos + "},\"material\":" + k + "}]}";
        list[4] += comma + "{\"mesh\":" + k + "}";
    }
    const std::string text = f.gltf("\"images\":[" + list[0] + "],\"textures\":[" + list[1] + "],\"materials\":[" +
                                    list[2] + "],\"meshes\":[" + list[3] + "],\"nodes\":[" + list[4] + "]");
    std::vector<std::string> lines;
    Model* m = import("Images.gltf", text, &lines);
    ASSERT_NE(m, nullptr);
    const std::string at = "Import: " + (dir / "Images.gltf") + ": ";
    const std::string failed = "Import: an image in " + (dir / "Images.gltf") + " could not be loaded: ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         at + "images[0].uri is empty and was left out",
                         at + "images[1].uri \"a%00.png\" holds a NUL byte and was left out",
                         at + "images[2].uri \"a\\x00.png\" holds a NUL byte and was left out",
                         failed + "images[3].uri: the data URI's base64 text is broken",
                         failed + "images[4].uri: the data URI holds no data",
                         failed + "images[5].bufferView: bufferViews[" + pastTheBuffer + "] lies outside its buffer's data",
                         failed + "images[6]: KTX2 (KHR_texture_basisu), which Velko Engine does not read",
                         failed + "images[7]: GIF images are not supported (PNG, JPEG, WebP, TGA or BMP only)",
                         failed + "images[8]: image size 16383 x 16383 (268402689 texels) exceeds the limit of "
                                  "67108864 texels",
                         at + "left out: WebP animations (their first frame is drawn) (1 image)",
                     }));
    const Texture* animated = m->nodes.at(9).meshes.at(0)->material.baseColorMap;
    ASSERT_NE(animated, nullptr);
    const std::vector<uint8_t> red = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    EXPECT_EQ(animated->preview, red);  // the first frame
}

// Every datum of the file the import does not use is named in a warning of its own, with its
// place and why: one small file per family. Morph targets whose displacements have another count
// than the vertices, mesh and node weights of another count than the targets, animation
// channels with no keys, outputs of another count than their keys (and interpolation) need,
// outputs that are not numbers, weights for a mesh without targets.
TEST_F(HostileGltfGl, DataNotUsedIsNamedWithItsPlaceAndReason) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    auto at = [](int accessor) { return std::to_string(accessor); };
    const std::string pos = at(f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3"));
    const std::string two = at(f.floats({0, 0, 0, 1, 0, 0}, 3, "VEC3"));
    const std::string noKeys = at(f.accessor(-1, gltf::kFloat, 0, "SCALAR"));
    const std::string keys = at(f.floats({0, 1}, 1, "SCALAR"));
    const std::string moves = at(f.floats({0, 0, 0, 1, 0, 0}, 3, "VEC3"));
    const std::string notFinite = at(f.floats({0, 0, 0, INFINITY, 0, 0}, 3, "VEC3"));
    const std::string threeWeights = at(f.floats({0, 1, 0.5f}, 1, "SCALAR"));
    // A triangle with two morph targets, the first moving its vertices by `target`.
    auto morphed = [&](const std::string& target, const std::string& meshWeights) {
        return "{" + meshWeights + "\"primitives\":[{\"attributes\":{\"POSITION\":" + pos +
               "},\"targets\":[{\"POSITION\":" + target + "},{\"POSITION\":" + pos + "}]}]}";
    };
    const std::string plain = "{\"primitives\":[{\"attributes\":{\"POSITION\":" + pos + "}}]}";
    // One animation of channels (input, output, interpolation, node, path).
    using Channel = std::array<std::string, 5>;
    auto animation = [](const std::vector<Channel>& channels) {
        std::string s, c;
        for (size_t k = 0; k < channels.size(); ++k) {
            const Channel& ch = channels[k];
            s += (k ? "," : "") + std::string("{\"input\":") + ch[0] + ",\"output\":" + ch[1] +
                 ",\"interpolation\":\"" + ch[2] + "\"}";
            c += (k ? "," : "") + std::string("{\"sampler\":") + std::to_string(k) + ",\"target\":{\"node\":" + ch[3] +
                 ",\"path\":\"" + ch[4] + "\"}}";
        }
        return ",\"animations\":[{\"samplers\":[" + s + "],\"channels\":[" + c + "]}]";
    };
    struct Case {
        const char* family;
        std::string members;
        std::vector<std::string> said;  // each after "not used: "
    };
    const Case cases[] = {
        {"morph target counts", "\"meshes\":[" + morphed(two, "") + "],\"nodes\":[{\"mesh\":0}]",
         {"meshes[0].primitives[0].targets[0].POSITION: accessors[" + two + "] holds 2 displacements for the "
          "primitive's 3 vertices (not used)"}},
        {"weights counts",
         "\"meshes\":[" + morphed(pos, "\"weights\":[0.5,0.5,1],") +
             "],\"nodes\":[{\"mesh\":0,\"weights\":[1]},{\"weights\":[1]}]",
         {"meshes[0].weights: 3 weights for 2 morph targets (the last 1 is not used)",
          "nodes[0].weights: 1 weight for 2 morph targets (the last 1 target takes 0)",
          "nodes[1].weights: 1 weight for a node without a mesh (the last 1 is not used)"}},
        {"sampler key counts",
         "\"meshes\":[" + plain + "],\"nodes\":[{\"mesh\":0}]" + animation({{noKeys, moves, "LINEAR", "0", "translation"}}),
         {"animations[0].channels[0] (translation of nodes[0]): accessors[" + noKeys +
          "] holds no key times (the channel is dropped)"}},
        {"interpolation output counts",
         "\"meshes\":[" + plain + "],\"nodes\":[{\"mesh\":0}]" +
             animation({{keys, moves, "CUBICSPLINE", "0", "translation"}, {keys, pos, "LINEAR", "0", "scale"}}),
         {"animations[0].channels[0] (translation of nodes[0]): accessors[" + moves + "] holds 2 outputs where 2 "
          "CUBICSPLINE keys need 6 (the channel is dropped)",
          "animations[0].channels[1] (scale of nodes[0]): accessors[" + pos + "] holds 3 outputs where 2 LINEAR keys "
          "need 2 (the rest is not used)"}},
        {"non-finite outputs",
         "\"meshes\":[" + plain + "],\"nodes\":[{\"mesh\":0}]" + animation({{keys, notFinite, "LINEAR", "0", "translation"}}),
         {"animations[0].channels[0] (translation of nodes[0]): its outputs (accessors[" + notFinite +
          "]) are not all finite numbers (the channel is dropped)"}},
        {"weights outputs",
         "\"meshes\":[" + morphed(pos, "") + "," + plain + "],\"nodes\":[{\"mesh\":0},{\"mesh\":1}]" +
             animation({{keys, threeWeights, "LINEAR", "0", "weights"}, {keys, threeWeights, "LINEAR", "1", "weights"}}),
         {"animations[0].channels[0] (weights of nodes[0]): accessors[" + threeWeights + "] holds 3 weights where 2 "
          "LINEAR keys of 2 targets need 4 (the channel is dropped)",
          "animations[0].channels[1] (weights of nodes[1]): its node's mesh has no morph targets (the channel is "
          "dropped)"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        const std::string file = "Unused" + std::to_string(n++) + ".gltf";
        std::vector<std::string> lines;
        ASSERT_NE(import(file, f.gltf(c.members), &lines), nullptr);
        std::vector<std::string> said;
        for (const std::string& s : c.said) said.push_back("Import: " + (dir / file) + ": not used: " + s);
        EXPECT_EQ(lines, said);
    }
}

// Triangles naming a vertex past the end of their positions are dropped; the import says how
// many, once, in its "left out" line, with the primitive of the first. A primitive that loses
// all its triangles counts too (the rest of the model is still drawn), and a mesh used by two
// nodes is counted once.
TEST_F(HostileGltfGl, TrianglesNamingMissingVerticesAreCountedInTheLeftOutLine) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string pos = std::to_string(f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3"));
    const std::vector<uint16_t> someBad = {0, 1, 2, 0, 1, 9}, allBad = {7, 8, 9};
    const std::string some = std::to_string(f.accessor(f.view(someBad), gltf::kUnsignedShort, 6, "SCALAR"));
    const std::string all = std::to_string(f.accessor(f.view(allBad), gltf::kUnsignedShort, 3, "SCALAR"));
    auto prim = [&](const std::string& indices) {
        return "{\"attributes\":{\"POSITION\":" + pos + "},\"indices\":" + indices + "}";
    };
    const std::string text = f.gltf("\"meshes\":[{\"primitives\":[" + prim(some) + "," + prim(all) +
                                    "]}],\"nodes\":[{\"mesh\":0},{\"mesh\":0}]");
    std::vector<std::string> lines;
    Model* m = import("Indices.gltf", text, &lines);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->triangles, 2u);
    EXPECT_EQ(lines, std::vector<std::string>{"Import: " + (dir / "Indices.gltf") +
                                              ": left out: triangles with an index past their vertices (2 triangles, "
                                              "the first in meshes[0].primitives[0])"});
}

// Instance fields that cannot be placed (counts that differ, a rotation of three numbers, a
// position that is not a number) leave their node drawn once, said with the attribute, its
// accessor and why in a warning of the data not used; light fields out of range (a colour or
// intensity too large for a float, a negative range)
// give a light that is a number everywhere, said in one warning naming the light; so does an
// emissive strength past what the lighting holds, with its material.
TEST_F(HostileGltfGl, InstancesAndLightsOutOfRangeStayNumbers) {
    ASSERT_TRUE(dir.ok());
    GltfFixture f;
    const std::string tri = std::to_string(f.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, "VEC3"));
    const std::string two = std::to_string(f.floats({0, 0, 0, 1, 0, 0}, 3, "VEC3"));
    const std::string three = std::to_string(f.floats({0, 0, 0, 1, 0, 0, 2, 0, 0}, 3, "VEC3"));
    const std::string notNumbers = std::to_string(f.floats({0, 0, 0, std::nanf(""), 0, 0}, 3, "VEC3"));
    auto instanced = [&](const std::string& attributes) {
        return "{\"mesh\":0,\"extensions\":{\"EXT_mesh_gpu_instancing\":{\"attributes\":{" + attributes + "}}}}";
    };
    const std::string text = f.gltf(
        "\"extensionsUsed\":[\"EXT_mesh_gpu_instancing\",\"KHR_lights_punctual\"],"
        "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"point\",\"color\":[1e39,-1,0.5],"
        "\"intensity\":1e39,\"range\":-2}]}},"
        "\"materials\":[{\"name\":\"Glow\",\"emissiveFactor\":[1,0.5,-1],\"extensions\":"
        "{\"KHR_materials_emissive_strength\":{\"emissiveStrength\":1e30}}}],"
        "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":" + tri + "},\"material\":0}]}],\"nodes\":[" +
        instanced("\"TRANSLATION\":" + two + ",\"SCALE\":" + three) + "," + instanced("\"ROTATION\":" + three) + "," +
        instanced("\"TRANSLATION\":" + notNumbers) + "," + instanced("\"TRANSLATION\":" + three) +
        ",{\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}}]");
    std::vector<std::string> lines;
    Model* m = import("Places.gltf", text, &lines);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->nodes.size(), 5u);
    for (size_t n = 0; n < 3; ++n) EXPECT_TRUE(m->nodes[n].instances.empty()) << n;
    EXPECT_EQ(m->nodes[3].instances.size(), 3u);  // the one that reads
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Import: " + (dir / "Places.gltf") + ": material \"Glow\": emissive strength 1e+30 taken as "
                        "10000; emissive blue -10000 taken as 0 (the lighting takes no more)");
    EXPECT_EQ(m->nodes[0].meshes[0]->material.emissive, (Vec3{10000.0f, 5000.0f, 0.0f}));
    EXPECT_EQ(lines[1], "Import: " + (dir / "Places.gltf") + ": light \"Light 0\" (lights[0]): colour red inf taken "
                        "as 1; colour green -1 taken as 0; intensity inf taken as 1e+09; range -2 taken as 0 (the "
                        "lighting takes intensities up to 1e+09 and ranges up to 1e+06)");
    const std::string unused = "Import: " + (dir / "Places.gltf") + ": not used: nodes[";
    const std::string once = " (the node is drawn once)";
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
              (std::vector<std::string>{
                  unused + "0].extensions.EXT_mesh_gpu_instancing.attributes.SCALE: accessors[2] holds 3 instances "
                           "where TRANSLATION holds 2" + once,
                  unused + "1].extensions.EXT_mesh_gpu_instancing.attributes.ROTATION: accessors[2] has 3 components, "
                           "not 4" + once,
                  unused + "2].extensions.EXT_mesh_gpu_instancing.attributes.TRANSLATION: accessors[3] holds values "
                           "that are not finite numbers" + once,
              }));
    ASSERT_EQ(m->lights.size(), 1u);
    const Model::Light& light = m->lights[0];
    for (float v : {light.color.x, light.color.y, light.color.z, light.intensity, light.range})
        EXPECT_TRUE(std::isfinite(v) && v >= 0.0f) << v;
    EXPECT_FLOAT_EQ(light.color.x, 1.0f);  // too large: the brightest a colour can be
    EXPECT_FLOAT_EQ(light.color.y, 0.0f);
    EXPECT_GT(light.intensity, 0.0f);       // too large for a float: the most the lighting takes, exposed
    EXPECT_GE(light.range, 1.0f);           // a range of its own, not the negative one given
}

}  // namespace
}  // namespace velko
