// glTF files made to hurt: key times that are not numbers, and files that would decode to far
// more memory than their size could hold.
#include "engine/formats/gltf.h"

#include "engine/formats/model.h"
#include "engine/world/assets.h"
#include "engine/world/skin.h"
#include "engine/core/log.h"
#include "tests/formats/gltf_fixture.h"
#include "tests/support/gl_fixture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace velko {
namespace {

using test::GltfFixture;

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

}  // namespace
}  // namespace velko
