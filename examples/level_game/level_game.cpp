// level_game: a level made in velko-editor, played. The level (lanterns.vlevel beside the
// program, made by make_level.script) is checked and read as the editor saved it: its sun,
// sky, floor, crates and lanterns. It is played as velko-editor's Play plays it, through the
// shell's play session: the mannequin walks from the level's Player Start (or the origin),
// followed by its camera, with the level's physics and sounds. The game adds rules of its
// own: the player picks up every lantern the level holds by walking into it; crates and
// barrels are in the way.
//
//     level_game [--level file.vlevel] [--walk] [--quality low|medium|high|epic|cinematic|auto]
//                [--headless] [--frames N] [--screenshot out.png] [--size WxH] [--help] [--version]
//
// Keys: W A S D or the arrows walk, Shift runs, Space jumps, the mouse looks, Escape quits.
// --walk holds W for the whole run. At the end it says how many lanterns were picked up. Exit
// status 0; 1 when the level, or a file it names, cannot be read (said in one line naming it
// before a window opens), start-up or the screenshot fails; 2 for a refused option value.

#include "apps/shell/app.h"
#include "engine/content/starter.h"
#include "engine/content/synth.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/formats/level.h"
#include "engine/game/game_level.h"
#include "engine/game/play.h"
#include "engine/render/settings.h"
#include "engine/platform/window.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/scene.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr float kPickupReach = 0.9f;  // metres, across the ground, from the player's axis

constexpr velko::ProgramOption kOptions[] = {
    {"--quality", "WORD", "low, medium, high (the default), epic, cinematic or auto (measured on this machine)"},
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

class LevelGame : public velko::App {
public:
    std::string levelPath;  // checked by checkGameLevel before the run
    bool autoWalk = false;

    int quality = static_cast<int>(velko::Quality::High);

    bool init() override {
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
        // Play begins with the mannequin at the level's player start, or at the origin facing +Z.
        if (!session.spawnPlayer()) session.spawnPlayerAt({0.0f, 0.0f, 0.0f}, 0.0f);
        session.mouseLook = !config.headless;
        window->setMouseCaptured(session.mouseLook);
        velko::applyPlayLens(camera);
        mChime = velko::synth::impact(7);
        velko::log(velko::LogLevel::Info, "level_game: %s, %zu lanterns to pick up", levelPath.c_str(),
                   mPickups.size());
        // The quality asked for; auto is measured on the level from the player's view.
        session.player.updateCamera(scene, physics, camera);
        quality = applyQuality(quality, "level_game");
        return true;
    }

    // The game's rules, before the session plays the frame: the input, then the pickups the
    // player reached in the last frame.
    void update(float) override {
        velko::Input& input = window->input;
        if (input.pressed[static_cast<int>(velko::Key::Escape)]) config.frames = renderedFrames() + 1;
        if (autoWalk) input.down[static_cast<int>(velko::Key::W)] = true;

        const velko::Vec3 feet = physics.characterPosition();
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
    }

    int picked() const { return mPicked; }
    size_t pickups() const { return mPickups.size(); }

private:
    std::vector<velko::Entity> mPickups;
    velko::Sound mChime;
    int mPicked = 0;
};

}  // namespace

int main(int argc, char** argv) {
    velko::AppConfig config;
    config.title = "Level Game";
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;

    config.play = true;  // the shell runs the level in play: the session's frame in place of its own

    auto game = std::make_unique<LevelGame>();
    std::string level = velko::executableDir() + "/lanterns.vlevel";
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--walk") game->autoWalk = true;
        if (word == "--level" && i + 1 < argc) level = argv[++i];
        if (word == "--quality" && i + 1 < argc) {
            game->quality = velko::qualityOptionFromWord(argv[++i]);
            if (game->quality == -1) return velko::reportUsageError("--quality takes " + velko::qualityOptionWordList());
        }
    }
    // The level and every file it names, before a window opens.
    velko::GameLevel found;
    std::string error;
    if (!velko::checkGameLevel(level, found, &error)) {
        velko::log(velko::LogLevel::Error, "level_game: %s", error.c_str());
        return 1;
    }
    game->levelPath = found.path;
    const int status = game->run(config);
    if (status == 0) velko::log(velko::LogLevel::Info, "level_game: %d of %zu lanterns", game->picked(), game->pickups());
    return status;
}
