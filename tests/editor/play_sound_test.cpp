// A play session through the editor's real frame, headless, with the offline mixer: crates
// fall in a quiet yard while the mannequin stands, then it walks. The mix is written as a
// WAV file, read back and checked: silent until the first impact, the impacts and every
// footstep audible, nothing clipped; and after Stop every actor is where it was.

#include "editor/editor.h"

#include "engine/content/synth.h"
#include "engine/core/log.h"
#include "engine/world/sound.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace velko;

constexpr int kRate = 48000;
constexpr int kFrameSamples = kRate / 60;  // stereo frames mixed per editor frame

// Largest absolute sample of the stereo frames [from, to) of the editor frames.
float peakOfFrames(const std::vector<float>& mix, int from, int to) {
    float peak = 0.0f;
    const size_t a = static_cast<size_t>(from) * kFrameSamples * 2, b = static_cast<size_t>(to) * kFrameSamples * 2;
    for (size_t i = a; i < std::min(b, mix.size()); ++i) peak = std::max(peak, std::fabs(mix[i]));
    return peak;
}

TEST(PlaySound, PlaySessionMixHoldsImpactsAndFootstepsWithoutClipping) {
    test::TempDir dir;
    ASSERT_TRUE(dir.ok());
    Editor editor;
    editor.options.headless = true;
    editor.options.width = 400;  // the sound does not depend on the picture
    editor.options.height = 200;
    ASSERT_TRUE(editor.startUp());
    ASSERT_TRUE(editor.audio.init(false));
    // The built-in meshes and the island's two one-shot sounds the play steps look up.
    editor.assets.addBuiltins();
    editor.assets.addSound("Impact", synth::impact(5), "Island/Sounds");
    editor.assets.addSound("Footstep", synth::footstep(6), "Island/Sounds");
    editor.runCommand("quality low");

    // A yard without ambient sound: the floor of a new level, a player start facing +Z and
    // two 1 m crates that land 0.55 s and 0.7 s after the start, away from the walk.
    editor.createLevel();
    Transform start;
    const Entity startEntity = editor.scene.create("Player Start", start);
    editor.scene.world.pool<PlayerStart>().add(startEntity, PlayerStart{});
    const struct {
        const char* name;
        Vec3 at;
    } crates[] = {{"Crate A", {4, 2.0f, 3}}, {"Crate B", {-4, 2.9f, 6}}};
    for (const auto& c : crates) {
        Transform t;
        t.position = c.at;
        const Entity e = editor.scene.create(c.name, t);
        MeshRenderer r;
        r.mesh = editor.assets.mesh("Cube");
        ASSERT_NE(r.mesh, nullptr);
        editor.scene.world.pool<MeshRenderer>().add(e, r);
        RigidBody body;
        body.type = RigidBody::Type::Dynamic;
        body.shape = RigidBody::Shape::Box;
        editor.scene.world.pool<RigidBody>().add(e, body);
    }
    std::map<std::string, Vec3> before;
    editor.scene.world.each<Name>([&](Entity e, const Name& n) {
        before[n.value] = transformPoint(editor.scene.worldMatrix(e), {0, 0, 0});
    });

    editor.startPlay(false);
    ASSERT_TRUE(editor.session.walking());
    std::vector<float> mix;
    std::vector<float> block(static_cast<size_t>(kFrameSamples) * 2);
    std::vector<int> footsteps;
    const int standing = 60, walking = 120;
    for (int f = 0; f < standing + walking; ++f) {
        editor.window->input.down[static_cast<int>(Key::W)] = f >= standing;
        editor.frame(1.0f / 60.0f);
        if (editor.session.player.footstep) footsteps.push_back(f);
        editor.audio.mix(block.data(), kFrameSamples);
        mix.insert(mix.end(), block.begin(), block.end());
    }
    const Vec3 crateDuringPlay = transformPoint(editor.scene.worldMatrix(editor.scene.find("Crate A")), {0, 0, 0});
    editor.stopPlay();

    // The WAV holds the mix, to 16 bits.
    Sound sound;
    sound.samples = mix;
    sound.channels = 2;
    sound.sampleRate = kRate;
    const std::string wav = dir / "play_session.wav";
    ASSERT_TRUE(writeWavFile(wav, sound));
    Sound read;
    ASSERT_TRUE(loadSound(wav, read));
    ASSERT_EQ(read.channels, 2);
    ASSERT_EQ(read.sampleRate, kRate);
    ASSERT_EQ(read.samples.size(), mix.size());
    float quantisation = 0.0f;
    for (size_t i = 0; i < mix.size(); ++i)
        quantisation = std::max(quantisation, std::fabs(read.samples[i] - std::clamp(mix[i], -1.0f, 1.0f)));
    EXPECT_LE(quantisation, 1.0f / 32767.0f);
    const std::vector<float>& m = read.samples;

    // The mannequin's first contact with the ground is a landing: one step (0.22 s long).
    // Standing makes no other; walking makes one every 0.33 s, each one heard.
    ASSERT_GE(footsteps.size(), 6u);
    EXPECT_LE(footsteps[0], 2);
    EXPECT_GE(footsteps[1], standing);
    EXPECT_GT(peakOfFrames(m, footsteps[0] + 1, footsteps[0] + 6), 0.003f);
    // Then quiet until the first crate lands (a 1.5 m drop takes 0.55 s, 33 frames).
    EXPECT_LT(peakOfFrames(m, 16, 30), 1e-4f);
    EXPECT_GT(peakOfFrames(m, 30, 50), 0.01f);  // the impacts
    for (const int f : footsteps) EXPECT_GT(peakOfFrames(m, f + 1, f + 6), 0.003f) << "footstep at frame " << f;
    // Nothing clipped, and not just a click or two.
    float peak = 0.0f;
    double energy = 0.0;
    for (const float s : m) {
        peak = std::max(peak, std::fabs(s));
        energy += static_cast<double>(s) * s;
    }
    const double rms = std::sqrt(energy / static_cast<double>(m.size()));
    log(LogLevel::Info, "Play session mix: %.2f s, peak %.3f, rms %.4f, %zu footsteps",
        static_cast<double>(m.size() / 2) / kRate, static_cast<double>(peak), rms, footsteps.size());
    // The file stores 16 bits: a clipped sample reads back as 32767/32768.
    EXPECT_LT(peak, 0.99f);
    EXPECT_GT(rms, 1e-3);

    // The crate fell during Play; after Stop every actor is back.
    EXPECT_LT(crateDuringPlay.y, 1.0f);
    size_t actors = 0;
    editor.scene.world.each<Name>([&](Entity e, const Name& n) {
        ++actors;
        ASSERT_TRUE(before.count(n.value)) << n.value;
        EXPECT_EQ(transformPoint(editor.scene.worldMatrix(e), {0, 0, 0}), before[n.value]) << n.value;
    });
    EXPECT_EQ(actors, before.size());
}

}  // namespace
