// hello_velko: a small game on Velko Engine. A player walks the starter island (or a level
// file) with the keyboard, followed by a camera; it is built against an installed engine
// with nothing but find_package(Velko) (see CMakeLists.txt beside it), and installing it
// packages it for Linux with its level (levels/hello_velko.vlevel), which the packaged
// program plays.
//
//     hello_velko [--level file.vlevel] [--quality low|medium|high|epic|cinematic|auto] [--walk]
//                 [--headless] [--frames N] [--screenshot out.png] [--size WxH] [--time T]
//                 [--help] [--version]
//
// Keys: W / S or Up / Down walk forward and back, A / D or Left / Right turn, Shift runs,
// Space jumps, Escape quits. --walk holds W for the whole run, so a headless run with a
// screenshot shows a player who has walked (tests and CI run it so). At the end the program
// says how far the player got. In a window the game plays at the quality it measured on the
// machine at its first start (kept in $XDG_CONFIG_HOME/hello_velko/settings.prefs), as
// --quality auto does in any run; a run no one watches plays at High. Exit status 0; 1 when
// the level, or a file it names, cannot be read (said in one line naming it before a window
// opens), start-up or the screenshot fails; 2 for a bad command line.

#include "apps/shell/app.h"
#include "engine/content/starter.h"
#include "engine/core/files.h"
#include "engine/core/log.h"
#include "engine/core/math.h"
#include "engine/formats/level.h"
#include "engine/game/game_level.h"
#include "engine/game/package.h"
#include "engine/gpu/shapes.h"
#include "engine/platform/window.h"
#include "engine/render/settings.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr float kPlayerHeight = 1.8f;  // metres
constexpr float kPlayerRadius = 0.3f;
constexpr float kWalkSpeed = 4.0f;     // metres per second
constexpr float kRunSpeed = 8.0f;
constexpr float kJumpSpeed = 5.0f;
constexpr float kTurnSpeed = 2.5f;     // radians per second
constexpr float kCameraDistance = 6.0f;
constexpr float kCameraHeight = 2.5f;

bool held(const velko::Input& input, velko::Key a, velko::Key b) {
    return input.down[static_cast<int>(a)] || input.down[static_cast<int>(b)];
}

class HelloVelko : public velko::App {
public:
    std::string levelPath;  // empty: the starter island
    int quality = static_cast<int>(velko::Quality::High);  // or velko::kQualityAuto
    bool autoWalk = false;

    bool init() override {
        // The engine's basic shapes and the island's meshes and sounds: the starter level uses
        // them, and a level file may name them too.
        assets.addBuiltins();
        velko::installStarterAssets(assets);
        if (levelPath.empty()) {
            velko::buildStarterLevel(scene, assets, sun, environment, false);
        } else {
            std::string error;
            if (!velko::loadLevel(levelPath, scene, assets, sun, environment, &error)) {
                velko::log(velko::LogLevel::Error, "hello_velko: could not open %s: %s", levelPath.c_str(),
                           error.c_str());
                return false;
            }
        }

        // The player starts at the level's first player start, facing its way; else at the origin.
        scene.world.each<velko::PlayerStart>([&](velko::Entity e, const velko::PlayerStart&) {
            if (mStartFound) return;
            if (const velko::Transform* t = scene.world.get<velko::Transform>(e)) {
                mStart = t->position;
                const velko::Vec3 ahead = velko::rotate(t->rotation, {0.0f, 0.0f, 1.0f});
                mHeading = std::atan2(ahead.x, ahead.z);
                mStartFound = true;
            }
        });

        // The player's body: a cylinder standing on its base, which is where the physics keeps
        // the character's feet. It is no collider of its own: the character is.
        velko::Material look;
        look.baseColor = {0.95f, 0.45f, 0.1f};
        look.roughness = 0.4f;
        velko::MeshAsset* body = assets.addMeshWithMaterial(
            "Hello Player", velko::makeCylinder(kPlayerRadius, kPlayerRadius, kPlayerHeight, 24, {1.0f, 1.0f, 1.0f}),
            look, "Hello");
        velko::Transform place;
        place.position = mStart;
        mPlayer = scene.create("Player", place);
        velko::MeshRenderer mr;
        mr.mesh = body->mesh.get();
        mr.material = body->material;
        mr.collision = false;
        scene.world.pool<velko::MeshRenderer>().add(mPlayer, mr);

        camera.fovY = 1.0f;
        placeCamera();
        // The quality asked for; an automatic one is measured on the level from this view.
        quality = applyQuality(quality, "hello_velko");
        velko::log(velko::LogLevel::Info, "hello_velko: %s, %s",
                   levelPath.empty() ? "the starter island" : levelPath.c_str(),
                   autoWalk ? "walking ahead" : "W A S D to walk, Space to jump, Escape to quit");
        return true;
    }

    void update(float dt) override {
        // The shell starts the physics after init(), so the character is made on the first frame.
        if (!physics.hasCharacter()) {
            physics.createCharacter(mStart, kPlayerHeight, kPlayerRadius);
            if (!physics.hasCharacter()) return;
        }
        const velko::Input& input = window->input;
        // Escape makes this frame the last.
        if (input.pressed[static_cast<int>(velko::Key::Escape)]) config.frames = renderedFrames() + 1;

        if (held(input, velko::Key::A, velko::Key::Left)) mHeading += kTurnSpeed * dt;
        if (held(input, velko::Key::D, velko::Key::Right)) mHeading -= kTurnSpeed * dt;
        const velko::Vec3 ahead{std::sin(mHeading), 0.0f, std::cos(mHeading)};
        float along = 0.0f;
        if (autoWalk || held(input, velko::Key::W, velko::Key::Up)) along += 1.0f;
        if (held(input, velko::Key::S, velko::Key::Down)) along -= 1.0f;
        const float speed = input.down[static_cast<int>(velko::Key::Shift)] ? kRunSpeed : kWalkSpeed;
        physics.driveCharacter(ahead * (along * speed), input.pressed[static_cast<int>(velko::Key::Space)], kJumpSpeed);

        if (velko::Transform* t = scene.world.get<velko::Transform>(mPlayer)) {
            t->position = physics.characterPosition();
            t->rotation = velko::Quat::fromAxisAngle({0.0f, 1.0f, 0.0f}, mHeading);
        }
        placeCamera();
    }

    // How far the player stands from where it started, metres, along the ground.
    float walked() {
        const velko::Transform* t = scene.world.get<velko::Transform>(mPlayer);
        if (t == nullptr) return 0.0f;
        const velko::Vec3 d = t->position - mStart;
        return std::sqrt(d.x * d.x + d.z * d.z);
    }

private:
    void placeCamera() {
        const velko::Transform* t = scene.world.get<velko::Transform>(mPlayer);
        const velko::Vec3 feet = t != nullptr ? t->position : mStart;
        const velko::Vec3 ahead{std::sin(mHeading), 0.0f, std::cos(mHeading)};
        camera.target = feet + velko::Vec3{0.0f, 1.2f, 0.0f};
        camera.position = feet - ahead * kCameraDistance + velko::Vec3{0.0f, kCameraHeight, 0.0f};
    }

    velko::Entity mPlayer = velko::kNoEntity;
    velko::Vec3 mStart{0.0f, 0.0f, 0.0f};
    float mHeading = 0.0f;  // radians about +Y; 0 faces +Z
    bool mStartFound = false;
};

constexpr velko::ProgramOption kOptions[] = {
    {"--level", "FILE", "walk a level file instead of the starter island"},
    {"--quality", "WORD", "low, medium, high, epic, cinematic or auto (the default in a window: the quality measured "
                          "at the first start)"},
    {"--walk", nullptr, "walk ahead for the whole run"},
};
constexpr velko::ProgramInfo kProgram{
    .name = "hello_velko",
    .summary = "walk the starter island of Velko Engine",
    .usage = "[OPTION]...",
    .options = kOptions,
    .version = "1.0",
};

}  // namespace

int main(int argc, char** argv) {
    velko::AppConfig config;
    config.title = "Hello Velko";
    // --help, --version, the shell's options, a warning for each option it does not know.
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;

    auto game = std::make_unique<HelloVelko>();
    // In a window the game plays at the machine's quality; a run no one watches at High.
    if (!config.unattended()) game->quality = velko::kQualityAuto;
    // Run from its package, the game plays the level packaged with it, its folder the data root.
    if (const std::string packaged = velko::packagedLevel(); !packaged.empty()) {
        velko::setDataRoot(velko::parentPath(velko::executablePath()) + "/..");
        game->levelPath = packaged;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--walk") {
            game->autoWalk = true;
        } else if (word == "--level") {
            if (i + 1 >= argc) return velko::reportUsageError("--level needs a level file");
            game->levelPath = argv[++i];
        } else if (word == "--quality") {
            game->quality = velko::qualityOptionFromWord(i + 1 < argc ? argv[++i] : "");
            if (game->quality == -1) return velko::reportUsageError("--quality takes " + velko::qualityOptionWordList());
        }
    }
    // A level file, and every file it names, is checked before a window opens.
    if (!game->levelPath.empty()) {
        velko::GameLevel found;
        std::string error;
        if (!velko::checkGameLevel(game->levelPath, found, &error)) {
            velko::log(velko::LogLevel::Error, "hello_velko: %s", error.c_str());
            return 1;
        }
    }
    const int status = game->run(config);
    if (status == 0) velko::log(velko::LogLevel::Info, "hello_velko: the player walked %.1f m", game->walked());
    return status;
}
