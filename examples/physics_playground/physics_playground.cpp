// physics_playground: rigid bodies, a ray cast and a sound on impact. A tower of crates stands
// on a floor and a few balls fall beside it; Space (or a left click) casts a ray from the
// camera along its view and shoves whatever it hits; every contact that closes fast enough
// plays a knock where it happened, louder the harder it was.
//
//     physics_playground [--shoot N] [--quality low|medium|high|epic|cinematic|auto] [--headless]
//                        [--frames N] [--screenshot out.png] [--size WxH] [--help] [--version]
//
// --shoot N casts the ray by itself at frame N (for runs without a keyboard). Headless, the
// sound is mixed offline, and the program says at the end how many impacts it heard and how
// loud the mix got. Exit status 0, 1 when start-up or the screenshot fails, 2 for a refused
// option value.

#include "apps/shell/app.h"
#include "engine/content/synth.h"
#include "engine/core/log.h"
#include "engine/core/parse.h"
#include "engine/gpu/shapes.h"
#include "engine/render/settings.h"
#include "engine/platform/window.h"
#include "engine/world/assets.h"
#include "engine/world/components.h"
#include "engine/world/physics.h"
#include "engine/world/scene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kTowerHeight = 6;
constexpr float kShoveSpeed = 9.0f;    // m/s along the ray given to the body it hits
constexpr float kRayLength = 60.0f;    // metres
constexpr int kMixRate = 48000;        // the offline mixer's frames per second

constexpr velko::ProgramOption kOptions[] = {
    {"--quality", "WORD", "low, medium, high (the default), epic, cinematic or auto (measured on this machine)"},
    {"--shoot", "N", "cast the ray by itself at frame N (1 to 1000000)"},
};
constexpr velko::ProgramInfo kProgram{
    .name = "physics_playground",
    .summary = "knock over a tower of crates with a ray cast and hear the impacts",
    .usage = "[OPTION]...",
    .options = kOptions,
    .description = "Space or a left click casts a ray from the camera along its view and shoves what it hits.",
    .version = "1.0",
};

class Playground : public velko::App {
public:
    int shootAt = 0;  // frame of the automatic ray; 0 = none

    int quality = static_cast<int>(velko::Quality::High);

    bool init() override {
        velko::Material floorLook;
        floorLook.baseColor = {0.45f, 0.47f, 0.5f};
        floorLook.roughness = 0.8f;
        velko::MeshAsset* floor = assets.addMeshWithMaterial(
            "Playground Floor", velko::makePlane(30.0f, 30.0f, 1, 1, {1.0f, 1.0f, 1.0f}), floorLook, "Playground");
        addThing("Floor", floor, {0.0f, 0.0f, 0.0f}, nullptr);  // a visible mesh: a static collider

        velko::Material wood;
        wood.baseColor = {0.75f, 0.5f, 0.28f};
        velko::MeshAsset* crate = assets.addMeshWithMaterial(
            "Playground Crate", velko::makeBox({1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}), wood, "Playground");
        velko::RigidBody box;
        box.shape = velko::RigidBody::Shape::Box;
        box.mass = 8.0f;
        for (int i = 0; i < kTowerHeight; ++i)
            addThing("Crate " + std::to_string(i + 1), crate, {0.0f, 0.5f + static_cast<float>(i), 6.0f}, &box);

        velko::Material rubber;
        rubber.baseColor = {0.85f, 0.15f, 0.1f};
        rubber.roughness = 0.4f;
        velko::MeshAsset* ball = assets.addMeshWithMaterial(
            "Playground Ball", velko::makeSphere(0.3f, 24, 12, {1.0f, 1.0f, 1.0f}), rubber, "Playground");
        velko::RigidBody bouncy;
        bouncy.shape = velko::RigidBody::Shape::Sphere;
        bouncy.mass = 2.0f;
        bouncy.bounce = 0.6f;
        for (int i = 0; i < 4; ++i)
            addThing("Ball " + std::to_string(i + 1), ball,
                     {-2.5f + 1.6f * static_cast<float>(i), 1.0f + 0.4f * static_cast<float>(i), 4.5f}, &bouncy);

        mKnock = velko::synth::impact(3);
        camera.position = {0.0f, 2.5f, -2.0f};
        camera.target = {0.0f, 2.5f, 6.0f};
        // The quality asked for; auto is measured on the tower from this view.
        quality = applyQuality(quality, "physics_playground");
        return true;
    }

    void update(float dt) override {
        const velko::Input& input = window->input;
        if (input.pressed[static_cast<int>(velko::Key::Escape)]) config.frames = renderedFrames() + 1;
        if (input.pressed[static_cast<int>(velko::Key::Space)] || input.mousePressed[0] ||
            renderedFrames() + 1 == shootAt)
            shoot();

        for (const velko::Impact& impact : physics.takeImpacts()) {
            velko::PlayParams knock;
            knock.volume = std::min(impact.speed / 6.0f, 1.0f);
            knock.spatial = true;
            knock.position = impact.point;
            audio.play(mKnock, knock);
            ++mImpacts;
            mHardest = std::max(mHardest, impact.speed);
        }
        // Without a sound device the mixer runs offline: pull this frame's share of it.
        if (audio.ready() && !audio.playsOnDevice()) {
            std::vector<float> block(static_cast<size_t>(std::lround(dt * kMixRate)) * 2);
            audio.mix(block.data(), static_cast<int>(block.size() / 2));
            for (float s : block) mPeak = std::max(mPeak, std::fabs(s));
        }
    }

    int impacts() const { return mImpacts; }
    float hardest() const { return mHardest; }
    float peak() const { return mPeak; }

private:
    void addThing(const std::string& name, velko::MeshAsset* mesh, velko::Vec3 at, const velko::RigidBody* body) {
        velko::Transform place;
        place.position = at;
        const velko::Entity e = scene.create(name, place);
        velko::MeshRenderer mr;
        mr.mesh = mesh->mesh.get();
        mr.material = mesh->material;
        scene.world.pool<velko::MeshRenderer>().add(e, mr);
        if (body != nullptr) scene.world.pool<velko::RigidBody>().add(e, *body);
    }

    // The ray from the camera along its view: the body it hits is shoved along it.
    void shoot() {
        const velko::Vec3 along = camera.target - camera.position;
        const velko::RayHit hit = physics.raycast(camera.position, along, kRayLength);
        if (hit.entity == velko::kNoEntity) {
            velko::log(velko::LogLevel::Info, "physics_playground: the ray hit nothing");
            return;
        }
        const velko::Name* name = scene.world.get<velko::Name>(hit.entity);
        velko::log(velko::LogLevel::Info, "physics_playground: the ray hit %s at %.1f m",
                   name != nullptr ? name->value.c_str() : "?", static_cast<double>(hit.distance));
        const float length = std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
        physics.setVelocity(hit.entity, along * (kShoveSpeed / length));
    }

    velko::Sound mKnock;
    int mImpacts = 0;
    float mHardest = 0.0f;  // m/s
    float mPeak = 0.0f;     // of the offline mix
};

}  // namespace

int main(int argc, char** argv) {
    velko::AppConfig config;
    config.title = "Physics Playground";
    if (const std::optional<int> status = velko::parseAppArgs(config, kProgram, argc, argv)) return *status;

    auto game = std::make_unique<Playground>();
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string word = argv[i];
        std::string error;
        if (word == "--shoot" && !velko::parseInt(argv[i + 1], 1, 1000000, &game->shootAt, &error))
            return velko::reportUsageError("--shoot: " + error);
        if (word == "--quality" && (game->quality = velko::qualityOptionFromWord(argv[i + 1])) == -1)
            return velko::reportUsageError("--quality takes " + velko::qualityOptionWordList());
    }
    const int status = game->run(config);
    if (status == 0)
        velko::log(velko::LogLevel::Info, "physics_playground: %d impacts heard, the hardest at %.1f m/s, mix peak %.2f",
                   game->impacts(), static_cast<double>(game->hardest()), static_cast<double>(game->peak()));
    return status;
}
