// level_game: a level made in velko-editor, played. The level (lanterns.vlevel beside the
// program, made by make_level.script) is read as the editor saved it: its sun, sky, floor,
// crates and lanterns. The game gives it rules of its own: the player walks from the level's
// Player Start (or the origin) and picks up every lantern the level holds by walking into it;
// crates and barrels are in the way.
//
//     level_game [--level file.vlevel] [--walk] [--quality low|medium|high|epic|cinematic]
//                [--headless] [--frames N] [--screenshot out.png] [--size WxH] [--help] [--version]
//
// Keys: W A S D or the arrows walk (the camera looks along +Z), Escape quits. --walk holds W
// for the whole run. At the end it says how many lanterns were picked up. Exit status 0, 1
// when start-up, the level or the screenshot fails, 2 for a refused option value.

#include "apps/shell/app.h"
#include "engine/content/starter.h"
#include "engine/content/synth.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"
#include "engine/render/settings.h"
#include "engine/platform/window.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kPlayerHeight = 1.8f;  // metres
constexpr float kPlayerRadius = 0.3f;
constexpr float kWalkSpeed = 4.0f;     // metres per second
constexpr float kPickupReach = 0.9f;   // metres, across the ground, from the player's axis
const velko::Vec3 kCameraOffset{0.0f, 7.0f, -8.0f};

constexpr velko::ProgramOption kOptions[] = {
    {"--quality", "WORD", "low, medium, high (the default), epic or cinematic"},
    {"--level", "FILE", "the level to play (default: lanterns.vlevel beside the program)"},
    {"--walk", nullptr, "walk ahead for the whole run"},
};
constexpr velko::ProgramInfo kProgram{
    .name = "level_game",
    .summary = "walk a level made in velko-editor and pick up its lanterns",
    .usage = "[OPTION]...",
    .options = kOptions,
    .version = "1.0",
};

bool held(const velko::Input& input, velko::Key a, velko::Key b) {
    return input.down[static_cast<int>(a)] || input.down[static_cast<int>(b)];
}

class LevelGame : public velko::App {
public:
    std::string levelPath = velko::executableDir() + "/lanterns.vlevel";
    bool autoWalk = false;

    int quality = static_cast<int>(velko::Quality::High);

    bool init() override {
        renderer.applySettings(velko::RendererSettings::forQuality(quality));
        // The meshes a level names: the engine's basic shapes and the starter content.
        assets.addBuiltins();
        velko::installStarterAssets(assets);
        std::string error;
        if (!velko::loadLevel(levelPath, scene, assets, sun, environment, &error)) {
            velko::log(velko::LogLevel::Error, "level_game: could not open %s: %s", levelPath.c_str(), error.c_str());
            return false;
        }
        // The rules: every lantern of the level is a pickup, which the player walks through
        // (no collider of its own).
        const velko::Mesh* lantern = assets.mesh("Lantern");
        scene.world.each<velko::MeshRenderer>([&](velko::Entity e, velko::MeshRenderer& mr) {
            if (lantern == nullptr || mr.mesh != lantern) return;
            mr.collision = false;
            mPickups.push_back(e);
        });
        scene.world.each<velko::PlayerStart>([&](velko::Entity e, const velko::PlayerStart&) {
            if (const velko::Transform* t = scene.world.get<velko::Transform>(e)) mStart = t->position;
        });
        // The player: the engine's unit cylinder, stretched to its size (no collider: the
        // physics character is its body).
        velko::Transform body;
        body.scale = {2.0f * kPlayerRadius, kPlayerHeight, 2.0f * kPlayerRadius};
        mPlayer = scene.create("Player", body);
        velko::MeshRenderer look;
        look.mesh = assets.mesh("Cylinder");
        look.material.baseColor = {0.2f, 0.45f, 0.95f};
        look.collision = false;
        scene.world.pool<velko::MeshRenderer>().add(mPlayer, look);
        mChime = velko::synth::impact(7);
        velko::log(velko::LogLevel::Info, "level_game: %s, %zu lanterns to pick up", levelPath.c_str(),
                   mPickups.size());
        placeCamera(mStart);
        return true;
    }

    void update(float) override {
        // The shell starts the physics after init(), so the character is made on the first frame.
        if (!physics.hasCharacter()) {
            physics.createCharacter(mStart, kPlayerHeight, kPlayerRadius);
            if (!physics.hasCharacter()) return;
        }
        const velko::Input& input = window->input;
        if (input.pressed[static_cast<int>(velko::Key::Escape)]) config.frames = renderedFrames() + 1;

        velko::Vec3 walk{0.0f, 0.0f, 0.0f};
        if (autoWalk || held(input, velko::Key::W, velko::Key::Up)) walk.z += 1.0f;
        if (held(input, velko::Key::S, velko::Key::Down)) walk.z -= 1.0f;
        if (held(input, velko::Key::A, velko::Key::Left)) walk.x += 1.0f;
        if (held(input, velko::Key::D, velko::Key::Right)) walk.x -= 1.0f;
        physics.driveCharacter(walk * kWalkSpeed, false, 0.0f);

        const velko::Vec3 feet = physics.characterPosition();
        if (velko::Transform* t = scene.world.get<velko::Transform>(mPlayer))
            t->position = feet + velko::Vec3{0.0f, 0.5f * kPlayerHeight, 0.0f};
        for (velko::Entity e : mPickups) {
            velko::MeshRenderer* mr = scene.world.get<velko::MeshRenderer>(e);
            const velko::Transform* t = scene.world.get<velko::Transform>(e);
            if (mr == nullptr || t == nullptr || !mr->visible) continue;
            const float dx = t->position.x - feet.x, dz = t->position.z - feet.z;
            if (dx * dx + dz * dz > kPickupReach * kPickupReach) continue;
            mr->visible = false;
            ++mPicked;
            velko::PlayParams chime;
            chime.pitch = 2.0f;
            chime.spatial = true;
            chime.position = t->position;
            audio.play(mChime, chime);
            const velko::Name* name = scene.world.get<velko::Name>(e);
            velko::log(velko::LogLevel::Info, "level_game: picked up %s (%d of %zu)",
                       name != nullptr ? name->value.c_str() : "a lantern", mPicked, mPickups.size());
        }
        placeCamera(feet);
    }

    int picked() const { return mPicked; }
    size_t pickups() const { return mPickups.size(); }

private:
    void placeCamera(velko::Vec3 feet) {
        camera.target = feet + velko::Vec3{0.0f, 1.0f, 2.0f};
        camera.position = feet + kCameraOffset;
    }

    std::vector<velko::Entity> mPickups;
    velko::Entity mPlayer = velko::kNoEntity;
    velko::Vec3 mStart{0.0f, 0.0f, 0.0f};
    velko::Sound mChime;
    int mPicked = 0;
};

}  // namespace

int main(int argc, char** argv) {
    velko::AppConfig config;
    config.title = "Level Game";
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;

    auto game = std::make_unique<LevelGame>();
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--walk") game->autoWalk = true;
        if (word == "--level" && i + 1 < argc) game->levelPath = argv[++i];
        if (word == "--quality" && i + 1 < argc) {
            game->quality = velko::qualityFromWord(argv[++i]);
            if (game->quality < 0) return velko::reportUsageError("--quality takes " + velko::qualityWordList(" or "));
        }
    }
    const int status = game->run(config);
    if (status == 0) velko::log(velko::LogLevel::Info, "level_game: %d of %zu lanterns", game->picked(), game->pickups());
    return status;
}
